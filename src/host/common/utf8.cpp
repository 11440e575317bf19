/*
 * Converts between UTF-8 and code points one character at a time. decode() repeats next() and
 * stops at the first malformed sequence, while a direct caller of next() may carry on; append() is
 * the way back.
 */
#include "host/common/utf8.h"

namespace host::utf8 {

std::optional<char32_t> next(std::string_view s, size_t* at) {
    const size_t i = *at;
    const auto b = static_cast<unsigned char>(s[i]);
    ++*at;  // where a malformed sequence leaves it
    if (b < 0x80) return b;
    int extra;
    char32_t c;
    if ((b & 0xE0) == 0xC0) {
        extra = 1;
        c = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
        extra = 2;
        c = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
        extra = 3;
        c = b & 0x07;
    } else {
        return std::nullopt;  // a continuation byte, or F8h..FFh
    }
    // The bytes left include the lead byte, so a three-byte form with two left is refused (2 <= 2)
    // before s[i + k] could pass the end.
    if (s.size() - i <= size_t(extra)) return std::nullopt;
    for (int k = 1; k <= extra; ++k) {
        const auto cb = static_cast<unsigned char>(s[i + k]);
        if ((cb & 0xC0) != 0x80) return std::nullopt;
        // Six bits a byte: E2 82 AC gives 2h, 82h, then 20ACh.
        c = c << 6 | (cb & 0x3F);
    }
    static constexpr char32_t kMin[4] = {0, 0x80, 0x800, 0x10000};
    // kMin holds the least value needing that many extra bytes: C0 80 gives 0, below 80h, and is
    // refused.
    if (c < kMin[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return std::nullopt;
    *at = i + 1 + extra;
    return c;
}

bool decode(std::string_view s, std::u32string* out) {
    out->clear();
    for (size_t i = 0; i < s.size();) {
        const auto c = next(s, &i);
        // The characters decoded so far stay in `out`.
        if (!c) return false;
        out->push_back(*c);
    }
    return true;
}

void append(std::string* out, char32_t c) {
    if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = 0xFFFD;
    if (c < 0x80) {
        out->push_back(char(c));
    } else if (c < 0x800) {
        out->push_back(char(0xC0 | (c >> 6)));
        out->push_back(char(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out->push_back(char(0xE0 | (c >> 12)));
        out->push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(char(0x80 | (c & 0x3F)));
    } else {
        out->push_back(char(0xF0 | (c >> 18)));
        out->push_back(char(0x80 | ((c >> 12) & 0x3F)));
        out->push_back(char(0x80 | ((c >> 6) & 0x3F)));
        out->push_back(char(0x80 | (c & 0x3F)));
    }
}

}  // namespace host::utf8
