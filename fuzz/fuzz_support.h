// What the harnesses share: a scratch directory of their own as the current
// directory (the game reads and writes its files there), and a check that
// aborts, so that the fuzzer records the input, when a property breaks.
// The same harnesses replay the kept findings in the test suite, without the
// fuzzer: there a broken property throws instead.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace fuzz {

// Creates a fresh directory under $TMPDIR (or /tmp), makes it the current
// directory, and removes it again when the process exits normally.
inline void EnterScratchDir(const char* harness) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base && *base ? base : "/tmp") + "/serpent-" + harness + "-XXXXXX";
    char* dir = mkdtemp(pattern.data());
    if (!dir || chdir(dir) != 0) {
        std::perror("fuzz: cannot make a scratch directory (set TMPDIR to a writable place)");
        std::abort();
    }
    static std::string path;
    path = dir;
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    });
}

// Writes `size` bytes as the file `name` in the current directory.
inline void WriteFile(const char* name, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(name, "wb");
    if (!f || (size && std::fwrite(data, 1, size, f) != size) || std::fclose(f) != 0) {
        std::perror(name);
        std::abort();
    }
}

#ifdef SERPENT_FUZZ_REPLAY
// The suite's replay of the kept findings (tests/fuzz_regressions.cpp): a
// broken property fails the one input's test and names it.
struct PropertyBroken : std::runtime_error {
    using std::runtime_error::runtime_error;
};
[[noreturn]] inline void Fail(const char* what, const char* file, int line) {
    throw PropertyBroken(std::string(file) + ":" + std::to_string(line) +
                         ": property broken: " + what);
}
#else
[[noreturn]] inline void Fail(const char* what, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: property broken: %s\n", file, line, what);
    std::abort();
}
#endif

}  // namespace fuzz

#define FUZZ_CHECK(cond)                                      \
    do {                                                      \
        if (!(cond)) ::fuzz::Fail(#cond, __FILE__, __LINE__); \
    } while (0)
