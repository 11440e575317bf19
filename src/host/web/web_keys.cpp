#include "host/web/web_keys.h"

#include "host/common/keys.h"
#include "host/common/utf8.h"

namespace host::web {
namespace {

// The one character of `key`, when it names a character rather than a key
// ("a", "\u00fc", but not "Enter" or "ArrowUp"); 0 otherwise.
char32_t single_char(std::string_view key) {
    if (key.empty()) return 0;
    size_t at = 0;
    const auto c = utf8::next(key, &at);
    return c && at == key.size() ? *c : 0;
}

}  // namespace

uint16_t key_word(const KeyPress& p) {
    const uint8_t scan = scan_code_of_key_name(p.code);
    const Mods mods{p.shift, p.ctrl, p.alt};
    const char32_t ch = single_char(p.key);
    if (p.ctrl || p.alt) return key_press_word(scan, mods, ch);
    // The keypad's digits type digits only with Num Lock: the browser says
    // which by the key's meaning. A key the PC keyboard lacks types its
    // character without a scan code.
    const bool keypad_digit = p.code.size() == 7 && p.code.substr(0, 6) == "Numpad" && ch;
    if (ch && (is_typing_key(scan) || keypad_digit || scan == 0))
        return key_press_word(scan, mods, ch);
    // No text follows a key event on the page: a typing key whose character
    // the browser does not say (a dead key) types the US keyboard's, and
    // every other key gives its word from the table.
    return bios_key_word(scan, mods);
}

}  // namespace host::web
