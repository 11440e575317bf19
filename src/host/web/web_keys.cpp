#include "host/web/web_keys.h"

#include <optional>

#include "host/keys.h"

namespace host::web {
namespace {

// The one character of `key`, when it names a character rather than a key
// ("a", "\u00fc", but not "Enter" or "ArrowUp").
std::optional<char32_t> single_char(std::string_view key) {
    if (key.empty()) return std::nullopt;
    const auto b = [&](size_t i) { return char32_t(uint8_t(key[i])); };
    const size_t len = b(0) < 0x80 ? 1 : (b(0) & 0xE0) == 0xC0 ? 2 : (b(0) & 0xF0) == 0xE0 ? 3 : 4;
    if (key.size() != len) return std::nullopt;
    char32_t c = len == 1 ? b(0) : b(0) & (0x7F >> len);
    for (size_t i = 1; i < len; ++i) {
        if ((b(i) & 0xC0) != 0x80) return std::nullopt;
        c = c << 6 | (b(i) & 0x3F);
    }
    return c;
}

}  // namespace

uint16_t key_word(const KeyPress& p) {
    const uint8_t scan = scan_code_of_key_name(p.code);
    const Mods mods{p.shift, p.ctrl, p.alt};
    const auto ch = single_char(p.key);
    // The keypad's digits type digits only with Num Lock: the browser says
    // which by the key's meaning.
    const bool keypad_digit = p.code.size() == 7 && p.code.substr(0, 6) == "Numpad" && ch;
    if (p.ctrl || p.alt) {
        if (is_typing_key(scan)) return layout_key_word(scan, mods, ch.value_or(0));
        return bios_key_word(scan, mods);
    }
    // A key the PC keyboard lacks types its character without a scan code.
    if (ch && (is_typing_key(scan) || keypad_digit || scan == 0)) return typed_key_word(scan, *ch);
    return bios_key_word(scan, mods);
}

}  // namespace host::web
