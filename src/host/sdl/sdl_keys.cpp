#ifdef SERPENT_HAVE_SDL2
#include "host/sdl/sdl_keys.h"

#include <string_view>

#include "host/common/keys.h"
#include "host/common/utf8.h"

namespace host {
namespace {

bool is_keypad_digit(SDL_Scancode sc) {
    return (sc >= SDL_SCANCODE_KP_1 && sc <= SDL_SCANCODE_KP_0) || sc == SDL_SCANCODE_KP_PERIOD;
}

// Keys whose character comes from the layout, by way of SDL's text input:
// the typing keys, and the keypad's digits while Num Lock is on.
bool is_text_key(SDL_Scancode sc, Uint16 mod) {
    if (is_keypad_digit(sc)) return mod & KMOD_NUM;
    return is_typing_key(pc_scan_code(sc));
}

}  // namespace

uint8_t pc_scan_code(SDL_Scancode sc) {
    if (sc >= SDL_SCANCODE_A && sc <= SDL_SCANCODE_Z)
        return scan_code_of(char32_t('a' + (sc - SDL_SCANCODE_A)));
    if (sc >= SDL_SCANCODE_1 && sc <= SDL_SCANCODE_0) return uint8_t(0x02 + (sc - SDL_SCANCODE_1));
    if (sc >= SDL_SCANCODE_F1 && sc <= SDL_SCANCODE_F12)
        return function_key_scan(1 + (sc - SDL_SCANCODE_F1));
    switch (sc) {
        case SDL_SCANCODE_ESCAPE:
            return scan::kEsc;
        case SDL_SCANCODE_MINUS:
            return 0x0C;
        case SDL_SCANCODE_EQUALS:
            return 0x0D;
        case SDL_SCANCODE_BACKSPACE:
            return scan::kBackspace;
        case SDL_SCANCODE_TAB:
            return scan::kTab;
        case SDL_SCANCODE_LEFTBRACKET:
            return 0x1A;
        case SDL_SCANCODE_RIGHTBRACKET:
            return 0x1B;
        case SDL_SCANCODE_RETURN:
        case SDL_SCANCODE_KP_ENTER:
            return scan::kEnter;
        case SDL_SCANCODE_SEMICOLON:
            return 0x27;
        case SDL_SCANCODE_APOSTROPHE:
            return 0x28;
        case SDL_SCANCODE_GRAVE:
            return 0x29;
        case SDL_SCANCODE_BACKSLASH:
        case SDL_SCANCODE_NONUSHASH:
            return 0x2B;
        case SDL_SCANCODE_COMMA:
            return 0x33;
        case SDL_SCANCODE_PERIOD:
            return 0x34;
        case SDL_SCANCODE_SLASH:
        case SDL_SCANCODE_KP_DIVIDE:
            return 0x35;
        case SDL_SCANCODE_KP_MULTIPLY:
            return 0x37;
        case SDL_SCANCODE_SPACE:
            return scan::kSpace;
        case SDL_SCANCODE_KP_7:
        case SDL_SCANCODE_HOME:
            return scan::kHome;
        case SDL_SCANCODE_KP_8:
        case SDL_SCANCODE_UP:
            return scan::kUp;
        case SDL_SCANCODE_KP_9:
        case SDL_SCANCODE_PAGEUP:
            return scan::kPageUp;
        case SDL_SCANCODE_KP_MINUS:
            return 0x4A;
        case SDL_SCANCODE_KP_4:
        case SDL_SCANCODE_LEFT:
            return scan::kLeft;
        case SDL_SCANCODE_KP_5:
            return scan::kPad5;
        case SDL_SCANCODE_KP_6:
        case SDL_SCANCODE_RIGHT:
            return scan::kRight;
        case SDL_SCANCODE_KP_PLUS:
            return 0x4E;
        case SDL_SCANCODE_KP_1:
        case SDL_SCANCODE_END:
            return scan::kEnd;
        case SDL_SCANCODE_KP_2:
        case SDL_SCANCODE_DOWN:
            return scan::kDown;
        case SDL_SCANCODE_KP_3:
        case SDL_SCANCODE_PAGEDOWN:
            return scan::kPageDown;
        case SDL_SCANCODE_KP_0:
        case SDL_SCANCODE_INSERT:
            return scan::kInsert;
        case SDL_SCANCODE_KP_PERIOD:
        case SDL_SCANCODE_DELETE:
            return scan::kDelete;
        case SDL_SCANCODE_NONUSBACKSLASH:
            return 0x56;
        default:
            return 0;
    }
}

void SdlKeyTranslator::key_down(const SDL_KeyboardEvent& e) {
    const SDL_Scancode sc = e.keysym.scancode;
    const Uint16 mod = e.keysym.mod;
    // Only the left Alt is Alt: the right one is AltGr on many layouts, and
    // types characters.
    const Mods mods{.shift = (mod & KMOD_SHIFT) != 0,
                    .ctrl = (mod & KMOD_CTRL) != 0,
                    .alt = (mod & KMOD_LALT) != 0};
    if (mods.alt && !mods.ctrl && is_keypad_digit(sc) && sc != SDL_SCANCODE_KP_PERIOD) {
        // Alt with the keypad's digits types the character of that code when
        // Alt is let go, as the PC's keyboard handler does.
        const int digit = sc == SDL_SCANCODE_KP_0 ? 0 : sc - SDL_SCANCODE_KP_1 + 1;
        alt_code_ = (alt_code_ * 10 + digit) % 256;  // kept in a byte
        alt_composing_ = true;
        handled_elsewhere();
        return;
    }
    const uint8_t scan = pc_scan_code(sc);
    const bool text_key = is_text_key(sc, mod);
    if ((text_key && !mods.ctrl && !mods.alt) || scan == 0) {
        // A key the PC keyboard lacks (or the modifier keys themselves):
        // whatever text it types comes without a scan code.
        text_scan_ = scan;
        swallow_text_ = false;
        return;
    }
    // With Ctrl, the layout's key (its keycode) says which control character.
    const char32_t layout_char = e.keysym.sym > 0 && e.keysym.sym < 0x80 ? e.keysym.sym : U'\0';
    if (text_key)
        push(layout_char || !mods.ctrl ? layout_key_word(scan, mods, layout_char) : 0);
    else
        push(bios_key_word(scan, mods));
    handled_elsewhere();
}

void SdlKeyTranslator::text(const char* chars) {
    if (swallow_text_) return;
    const std::string_view s(chars);
    for (size_t i = 0; i < s.size();) {
        const auto c = utf8::next(s, &i);
        const uint16_t w = c ? typed_key_word(uint8_t(text_scan_), *c) : 0;
        if (!w) continue;
        push(w);
        text_scan_ = 0;
    }
}

void SdlKeyTranslator::handled_elsewhere() {
    text_scan_ = 0;
    swallow_text_ = true;
}

void SdlKeyTranslator::key_up(const SDL_KeyboardEvent& e) {
    // Text that comes after a key is let go is no longer that key's: an input
    // method's, typed without a key of the PC.
    text_scan_ = 0;
    swallow_text_ = false;
    if (e.keysym.scancode != SDL_SCANCODE_LALT || !alt_composing_) return;
    if (alt_code_) push(uint16_t(alt_code_));
    alt_code_ = 0;
    alt_composing_ = false;
}

void SdlKeyTranslator::reset() {
    text_scan_ = 0;
    swallow_text_ = false;
    alt_code_ = 0;
    alt_composing_ = false;
}

}  // namespace host
#endif  // SERPENT_HAVE_SDL2
