// The console font of a native program: a Linux console font file, plain or
// gzip-compressed, and the system's font, looked for where Debian and other
// systems keep it.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "host/common/font.h"

namespace host {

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
