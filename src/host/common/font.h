// The character generator of the window and the page: 256 glyphs of 8x16
// dots in code page 437 order, taken from a Linux console font (PSF1 or
// PSF2). Fonts with a Unicode table are remapped to code page 437 through
// it, so a font in any glyph order shows the PC's characters.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <cstddef>
#include <string>

namespace host {

struct Font {
    static constexpr int kWidth = 8;
    static constexpr int kHeight = 16;
    // glyph[code][line]: bit 7 is the leftmost dot.
    std::array<std::array<uint8_t, kHeight>, 256> glyph{};
    // Codes the font has no glyph for; they show as blank cells. The PC's
    // blank codes (00h, 20h, FFh) need none and are not counted.
    int missing = 0;
    int first_missing = -1;  // the lowest of them, -1 for none
};

// Console fonts are a few kilobytes; anything much larger is not one.
constexpr size_t kMaxFontBytes = 4u << 20;

// Decodes an unpacked PSF1 or PSF2 font. Only 8x16 fonts fit the 9x16
// character cell. On failure returns nothing and says why. (A native
// program reads the system's compressed fonts with console_font.h.)
std::optional<Font> decode_psf(std::span<const uint8_t> data, std::string* error);

}  // namespace host
