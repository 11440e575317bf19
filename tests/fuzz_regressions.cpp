// Every input a fuzzer ever found, kept in fuzz/regressions/HARNESS/, goes
// through that harness's own entry point once more. This file is built once
// per harness with the harness's source (fuzz/HARNESS_fuzz.cpp), without the
// fuzzer; each kept file is a test of its own, named after the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
// Only some harnesses set something up first.
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace {

namespace fs = std::filesystem;

const fs::path kFolder =
    fs::path(SERPENT_SOURCE_DIR) / "fuzz" / "regressions" / SERPENT_FUZZ_HARNESS;

// The names of the files in the harness's folder.
std::vector<std::string> KeptInputs() {
    std::vector<std::string> files;
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(kFolder, ec))
        if (e.is_regular_file()) files.push_back(e.path().filename().string());
    std::sort(files.begin(), files.end());
    return files;
}

// A test name from a file name: letters, digits and '_'.
std::string TestName(std::string name) {
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

class Replay : public testing::TestWithParam<std::string> {
  protected:
    static void SetUpTestSuite() {
        if (LLVMFuzzerInitialize) {
            int argc = 1;
            char name[] = "replay";
            char* args[] = {name, nullptr};
            char** argv = args;
            LLVMFuzzerInitialize(&argc, &argv);
        }
    }
};

TEST_P(Replay, KeepsItsProperties) {
    const fs::path file = kFolder / GetParam();
    std::ifstream in(file, std::ios::binary);
    ASSERT_TRUE(in) << file;
    const std::vector<uint8_t> data{std::istreambuf_iterator<char>(in),
                                    std::istreambuf_iterator<char>()};
    // As the fuzzer does, an empty input too comes at a valid address.
    static const uint8_t kNothing = 0;
    try {
        LLVMFuzzerTestOneInput(data.empty() ? &kNothing : data.data(), data.size());
    } catch (const fuzz::PropertyBroken& e) {
        FAIL() << file << ": " << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(Kept, Replay, testing::ValuesIn(KeptInputs()),
                         [](const testing::TestParamInfo<std::string>& info) {
                             return TestName(info.param);
                         });

// The folder exists and holds something: a harness keeps what it found.
TEST(Kept, FolderHoldsInputs) {
    const std::vector<std::string> files = KeptInputs();
    EXPECT_FALSE(files.empty()) << "no inputs in " << kFolder;
    std::vector<std::string> names;
    for (const std::string& f : files) names.push_back(TestName(f));
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::adjacent_find(names.begin(), names.end()), names.end())
        << "two files in " << kFolder << " make the same test name";
}

}  // namespace
