#include "host/common/cp437.h"

#include <algorithm>
#include <utility>

#include "host/common/utf8.h"

namespace host::cp437 {

// clang-format off
const std::array<char32_t, 256> kToUnicode = {
    // 00h..1Fh: the graphic glyphs the character generator has in place of
    // control characters.
    U' ', U'☺', U'☻', U'♥', U'♦', U'♣', U'♠', U'•', U'◘', U'○', U'◙', U'♂', U'♀', U'♪', U'♫', U'☼',
    U'►', U'◄', U'↕', U'‼', U'¶', U'§', U'▬', U'↨', U'↑', U'↓', U'→', U'←', U'∟', U'↔', U'▲', U'▼',
    // 20h..7Fh: ASCII, with the house at 7Fh.
    U' ', U'!', U'"', U'#', U'$', U'%', U'&', U'\'', U'(', U')', U'*', U'+', U',', U'-', U'.', U'/',
    U'0', U'1', U'2', U'3', U'4', U'5', U'6', U'7', U'8', U'9', U':', U';', U'<', U'=', U'>', U'?',
    U'@', U'A', U'B', U'C', U'D', U'E', U'F', U'G', U'H', U'I', U'J', U'K', U'L', U'M', U'N', U'O',
    U'P', U'Q', U'R', U'S', U'T', U'U', U'V', U'W', U'X', U'Y', U'Z', U'[', U'\\', U']', U'^', U'_',
    U'`', U'a', U'b', U'c', U'd', U'e', U'f', U'g', U'h', U'i', U'j', U'k', U'l', U'm', U'n', U'o',
    U'p', U'q', U'r', U's', U't', U'u', U'v', U'w', U'x', U'y', U'z', U'{', U'|', U'}', U'~', U'⌂',
    // 80h..FFh: accented letters, box drawing, blocks, Greek and mathematics.
    U'Ç', U'ü', U'é', U'â', U'ä', U'à', U'å', U'ç', U'ê', U'ë', U'è', U'ï', U'î', U'ì', U'Ä', U'Å',
    U'É', U'æ', U'Æ', U'ô', U'ö', U'ò', U'û', U'ù', U'ÿ', U'Ö', U'Ü', U'¢', U'£', U'¥', U'₧', U'ƒ',
    U'á', U'í', U'ó', U'ú', U'ñ', U'Ñ', U'ª', U'º', U'¿', U'⌐', U'¬', U'½', U'¼', U'¡', U'«', U'»',
    U'░', U'▒', U'▓', U'│', U'┤', U'╡', U'╢', U'╖', U'╕', U'╣', U'║', U'╗', U'╝', U'╜', U'╛', U'┐',
    U'└', U'┴', U'┬', U'├', U'─', U'┼', U'╞', U'╟', U'╚', U'╔', U'╩', U'╦', U'╠', U'═', U'╬', U'╧',
    U'╨', U'╤', U'╥', U'╙', U'╘', U'╒', U'╓', U'╫', U'╪', U'┘', U'┌', U'█', U'▄', U'▌', U'▐', U'▀',
    U'α', U'ß', U'Γ', U'π', U'Σ', U'σ', U'µ', U'τ', U'Φ', U'Θ', U'Ω', U'δ', U'∞', U'φ', U'ε', U'∩',
    U'≡', U'±', U'≥', U'≤', U'⌠', U'⌡', U'÷', U'≈', U'°', U'∙', U'·', U'√', U'ⁿ', U'²', U'■', U' ',
};
// clang-format on

namespace {

struct Entry {
    char32_t u;
    uint8_t code;
};

// Sorted by code point for a binary search; built once from the table.
struct Reverse {
    std::array<Entry, 256 + 8> entries{};
    size_t size = 0;

    Reverse() {
        for (int c = 0x01; c <= 0xFE; ++c) add(kToUnicode[c], uint8_t(c));
        // Characters that stand in for the PC's glyphs in other character sets.
        add(U'\u00A0', 0xFF);  // no-break space: the PC's blank at FFh
        add(U'\u03B2', 0xE1);  // Greek small beta, often typed for sharp s
        add(U'\u2126', 0xEA);  // ohm sign
        add(U'\u03BC', 0xE6);  // Greek small mu
        add(U'\u2205', 0xED);  // empty set, drawn like the PC's phi
        add(U'\u2208', 0xEE);  // element of, drawn like the PC's epsilon
        add(U'\u00F8', 0xED);  // o with stroke, likewise
        std::sort(entries.begin(), entries.begin() + size,
                  [](const Entry& a, const Entry& b) { return a.u < b.u; });
    }
    void add(char32_t u, uint8_t code) { entries[size++] = {u, code}; }
};

const Reverse& reverse() {
    static const Reverse r;
    return r;
}

}  // namespace

std::optional<uint8_t> from_unicode(char32_t u) {
    if (u < 0x20 || u == 0x7F) return std::nullopt;  // control characters, not glyphs
    if (u < 0x7F) return uint8_t(u);
    const Reverse& r = reverse();
    auto end = r.entries.begin() + r.size;
    auto it = std::lower_bound(r.entries.begin(), end, u,
                               [](const Entry& e, char32_t v) { return e.u < v; });
    if (it == end || it->u != u) return std::nullopt;
    return it->code;
}

std::string to_utf8(uint8_t code) {
    std::string s;
    utf8::append(&s, kToUnicode[code]);
    return s;
}

}  // namespace host::cp437
