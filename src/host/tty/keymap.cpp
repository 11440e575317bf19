#include "host/tty/keymap.h"

// After the project's headers: curses defines many short macro names.
#include <curses.h>

namespace host {
namespace {

KeyWords one(uint16_t w) {
    return w ? KeyWords{{w, 0}, 1} : KeyWords{};
}

const uint16_t kEscWord = bios_key_word(scan::kEsc, Mods{});

// The key and modifiers a named key of the terminal stands for.
PcKey named_pc_key(int code) {
    if (code >= KEY_F(1) && code <= KEY_F(60)) {
        // The library numbers Shift+F1 as F13, Ctrl+F1 as F25, Alt+F1 as
        // F49; Ctrl+Shift (F37..F48) has no word.
        const int n = code - KEY_F(1);
        const uint8_t f = function_key_scan(n % 12 + 1);
        switch (n / 12) {
            case 0:
                return PcKey{f, Mods{}};
            case 1:
                return PcKey{f, Mods{.shift = true}};
            case 2:
                return PcKey{f, Mods{.ctrl = true}};
            case 4:
                return PcKey{f, Mods{.alt = true}};
            default:
                return PcKey{};
        }
    }
    // Shifted cursor keys give the same words as plain ones.
    switch (code) {
        case KEY_UP:
        case KEY_SR:  // Shift+Up
            return PcKey{scan::kUp, {}};
        case KEY_DOWN:
        case KEY_SF:  // Shift+Down
            return PcKey{scan::kDown, {}};
        case KEY_LEFT:
        case KEY_SLEFT:
            return PcKey{scan::kLeft, {}};
        case KEY_RIGHT:
        case KEY_SRIGHT:
            return PcKey{scan::kRight, {}};
        case KEY_HOME:
        case KEY_SHOME:
        case KEY_A1:
            return PcKey{scan::kHome, {}};
        case KEY_END:
        case KEY_SEND:
        case KEY_C1:
            return PcKey{scan::kEnd, {}};
        case KEY_PPAGE:
        case KEY_A3:
            return PcKey{scan::kPageUp, {}};
        case KEY_NPAGE:
        case KEY_C3:
            return PcKey{scan::kPageDown, {}};
        case KEY_B2:
            return PcKey{scan::kPad5, {}};
        case KEY_IC:
        case KEY_SIC:
            return PcKey{scan::kInsert, {}};
        case KEY_DC:
        case KEY_SDC:
            return PcKey{scan::kDelete, {}};
        case KEY_ENTER:
            return PcKey{scan::kEnter, {}};
        case KEY_BACKSPACE:
            return PcKey{scan::kBackspace, {}};
        case KEY_BTAB:
            return PcKey{scan::kTab, Mods{.shift = true}};
        default:
            return PcKey{};
    }
}

// The key a character from the terminal stands for. Terminals send Enter as
// CR (or the driver makes it LF), Backspace as BS or DEL.
PcKey char_pc_key(char32_t c) {
    if (c == '\n' || c == '\r') return PcKey{scan::kEnter, {}};
    if (c == 0x08 || c == 0x7F) return PcKey{scan::kBackspace, {}};
    return key_of_char(c);
}

// A named key of the terminal without Alt.
KeyWords named_key(int code) {
    const PcKey k = named_pc_key(code);
    return one(bios_key_word(k.scan, k.mods));
}

// A character typed without Alt.
KeyWords character(char32_t c) {
    const PcKey k = char_pc_key(c);
    if (k.scan) return one(bios_key_word(k.scan, k.mods));
    // Text beyond ASCII: the PC's character, as typed on a keypad with Alt
    // (no scan code), where code page 437 has it.
    if (c >= 0x80) return one(typed_key_word(0, c));
    return KeyWords{};
}

KeyWords with_esc_before(KeyWords k) {
    if (k.count == 0) return one(kEscWord);
    return KeyWords{{kEscWord, k.word[0]}, 2};
}

// An ESC prefix with a character: the key's Alt word where the PC has one,
// else Esc and then the character.
KeyWords alt_character(char32_t c) {
    const PcKey k = char_pc_key(c);
    if (k.scan && !k.mods.ctrl)
        if (uint16_t w = bios_key_word(k.scan, Mods{.alt = true})) return one(w);
    return with_esc_before(character(c));
}

// Of the named keys, only the function keys take an ESC prefix as Alt.
KeyWords alt_named_key(int code) {
    if (code >= KEY_F(1) && code <= KEY_F(12)) return named_key(code + 48);  // the Alt bank
    return with_esc_before(named_key(code));
}

}  // namespace

// clang-format off
const KeySequence kCommonKeySequences[] = {
    // Cursor keys, in the normal and in the keypad-transmit mode.
    {"\033[A", KEY_UP}, {"\033[B", KEY_DOWN}, {"\033[C", KEY_RIGHT}, {"\033[D", KEY_LEFT},
    {"\033OA", KEY_UP}, {"\033OB", KEY_DOWN}, {"\033OC", KEY_RIGHT}, {"\033OD", KEY_LEFT},
    // Home and End as xterm, VT220 and rxvt send them.
    {"\033[H", KEY_HOME}, {"\033OH", KEY_HOME}, {"\033[1~", KEY_HOME}, {"\033[7~", KEY_HOME},
    {"\033[F", KEY_END}, {"\033OF", KEY_END}, {"\033[4~", KEY_END}, {"\033[8~", KEY_END},
    {"\033[2~", KEY_IC}, {"\033[3~", KEY_DC}, {"\033[5~", KEY_PPAGE}, {"\033[6~", KEY_NPAGE},
    {"\033[E", KEY_B2}, {"\033OE", KEY_B2},
    // Function keys: xterm, VT220, the Linux console.
    {"\033OP", KEY_F(1)}, {"\033OQ", KEY_F(2)}, {"\033OR", KEY_F(3)}, {"\033OS", KEY_F(4)},
    {"\033[11~", KEY_F(1)}, {"\033[12~", KEY_F(2)}, {"\033[13~", KEY_F(3)}, {"\033[14~", KEY_F(4)},
    {"\033[[A", KEY_F(1)}, {"\033[[B", KEY_F(2)}, {"\033[[C", KEY_F(3)}, {"\033[[D", KEY_F(4)},
    {"\033[[E", KEY_F(5)},
    {"\033[15~", KEY_F(5)}, {"\033[17~", KEY_F(6)}, {"\033[18~", KEY_F(7)}, {"\033[19~", KEY_F(8)},
    {"\033[20~", KEY_F(9)}, {"\033[21~", KEY_F(10)}, {"\033[23~", KEY_F(11)}, {"\033[24~", KEY_F(12)},
    {"\033[Z", KEY_BTAB},
};
// clang-format on
const int kCommonKeySequenceCount = int(sizeof kCommonKeySequences / sizeof kCommonKeySequences[0]);

KeyWords key_words(const TermKey& key) {
    if (key.is_key_code) return key.alt ? alt_named_key(key.code) : named_key(key.code);
    if (key.code < 0) return KeyWords{};
    char32_t c = char32_t(key.code);
    return key.alt ? alt_character(c) : character(c);
}

}  // namespace host
