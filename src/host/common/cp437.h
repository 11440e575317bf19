// The PC's character set, code page 437, as Unicode: what each character code
// of the text page looks like on a screen that speaks Unicode, and back.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace host::cp437 {

// The glyph the VGA's character generator draws for each code. 01h..1Fh and
// 7Fh are the IBM graphic glyphs (smileys, card suits, arrows, the house),
// not control characters; 00h and FFh draw nothing and come out as a space.
extern const std::array<char32_t, 256> kToUnicode;

inline char32_t to_unicode(uint8_t code) {
    return kToUnicode[code];
}

// The code whose glyph is `u`, if the PC has one. A space gives 20h, the
// no-break space FFh; a few look-alikes that keyboards and fonts use in
// place of the PC's letters (Greek small beta for sharp s, the ohm sign for
// capital omega...) give the PC's letter. Control characters give nothing.
std::optional<uint8_t> from_unicode(char32_t u);

// The glyph of `code` in UTF-8.
std::string to_utf8(uint8_t code);

}  // namespace host::cp437
