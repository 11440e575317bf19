// The text form of levels: any text compiles or is refused with a message
// that points into it; a level that compiles decompiles, and its text
// compiles to the same image again.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "tools/level_format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    level::Image img{};
    std::vector<level::Diagnostic> errors;
    if (!level::ParseText(text, &img, &errors)) {
        FUZZ_CHECK(!errors.empty());
        for (const level::Diagnostic& d : errors) {
            FUZZ_CHECK(d.line >= 0 && d.column >= 0 && !d.message.empty());
            FUZZ_CHECK(!level::FormatDiagnostic("fuzz.txt", d).empty());
        }
        return 0;
    }
    // Bytes the game never reads come out as 0.
    FUZZ_CHECK(img == level::Canonical(img));

    std::string back, error;
    FUZZ_CHECK(level::WriteText(img, "fuzz.txt", &back, &error));
    level::Image again{};
    errors.clear();
    FUZZ_CHECK(level::ParseText(back, &again, &errors));
    FUZZ_CHECK(again == img);
    // The decompiled text is a fixed point: its own decompile is the same.
    std::string third;
    FUZZ_CHECK(level::WriteText(again, "fuzz.txt", &third, &error));
    FUZZ_CHECK(third == back);
    return 0;
}
