// The character generator of the window: 256 glyphs of 8x16 dots in code
// page 437 order, taken from a Linux console font (PSF1 or PSF2, plain or
// gzip-compressed). Fonts with a Unicode table are remapped to code page 437
// through it, so a font in any glyph order shows the PC's characters.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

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

// Decodes a PSF1 or PSF2 font, gzip-compressed or not. Only 8x16 fonts fit
// the 9x16 character cell. On failure returns nothing and says why.
std::optional<Font> parse_psf(std::span<const uint8_t> data, std::string* error);
std::optional<Font> load_psf_file(const std::string& path, std::string* error);

// Where the console font is looked for, best first.
const std::vector<std::string>& console_font_paths();
// The font file that this environment variable names, when it is set, is
// used instead of the system's.
constexpr const char* kFontVariable = "SERPENT_FONT";
// The font that kFontVariable names, or else the first of
// console_font_paths() that has every glyph of the code page (the first
// that loads when none has them all); otherwise a message that names the
// package to install. A font that kFontVariable names must have them all.
std::optional<Font> load_console_font(std::string* error);

}  // namespace host
