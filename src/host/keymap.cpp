#include "host/keymap.h"

#include "host/cp437.h"

// After the project's headers: curses defines many short macro names.
#include <curses.h>

namespace host {
namespace {

constexpr uint16_t kEsc = 0x011B;

uint16_t word(uint8_t scan, uint8_t ch) {
    return uint16_t(scan << 8 | ch);
}

KeyWords one(uint16_t w) {
    return KeyWords{{w, 0}, 1};
}
KeyWords none() {
    return KeyWords{};
}

// A named key of the terminal without modifiers.
KeyWords named_key(int code) {
    if (code >= KEY_F(1) && code <= KEY_F(60)) {
        // The library numbers Shift+F1 as F13, Ctrl+F1 as F25, Alt+F1 as F49.
        int n = code - KEY_F(0);
        static constexpr struct {
            int first;
            uint8_t f1, f11;
        } kBanks[] = {
            {1, 0x3B, 0x85},   // plain
            {13, 0x54, 0x87},  // Shift
            {25, 0x5E, 0x89},  // Ctrl
            {49, 0x68, 0x8B},  // Alt
        };
        for (const auto& b : kBanks) {
            int k = n - b.first;  // 0 for F1 .. 11 for F12
            if (k >= 0 && k < 10) return one(word(uint8_t(b.f1 + k), 0));
            if (k == 10 || k == 11) return one(word(uint8_t(b.f11 + k - 10), 0));
        }
        return none();
    }
    switch (code) {
        case KEY_UP:
        case KEY_SR:  // Shift+Up
            return one(0x4800);
        case KEY_DOWN:
        case KEY_SF:  // Shift+Down
            return one(0x5000);
        case KEY_LEFT:
        case KEY_SLEFT:
            return one(0x4B00);
        case KEY_RIGHT:
        case KEY_SRIGHT:
            return one(0x4D00);
        case KEY_HOME:
        case KEY_SHOME:
        case KEY_A1:
            return one(0x4700);
        case KEY_END:
        case KEY_SEND:
        case KEY_C1:
            return one(0x4F00);
        case KEY_PPAGE:
        case KEY_A3:
            return one(0x4900);
        case KEY_NPAGE:
        case KEY_C3:
            return one(0x5100);
        case KEY_B2:
            return one(0x4C00);
        case KEY_IC:
        case KEY_SIC:
            return one(0x5200);
        case KEY_DC:
        case KEY_SDC:
            return one(0x5300);
        case KEY_ENTER:
            return one(0x1C0D);
        case KEY_BACKSPACE:
            return one(0x0E08);
        case KEY_BTAB:
            return one(0x0F00);
        default:
            return none();
    }
}

// A character typed without Alt.
KeyWords character(char32_t c) {
    switch (c) {
        case 0x1B:
            return one(kEsc);
        case '\n':  // the terminal driver or the library turns Enter's CR into LF
        case '\r':
            return one(0x1C0D);
        case 0x08:  // terminals send either for Backspace
        case 0x7F:
            return one(0x0E08);
        case '\t':
            return one(0x0F09);
        case 0x00:  // Ctrl+@, Ctrl+Space: the PC's Ctrl+2
            return one(0x0300);
        case 0x1C:
            return one(0x2B1C);  // Ctrl+Backslash
        case 0x1D:
            return one(0x1B1D);  // Ctrl+]
        case 0x1E:
            return one(0x071E);  // Ctrl+^ (Ctrl+6)
        case 0x1F:
            return one(0x0C1F);  // Ctrl+_ (Ctrl+-)
        default:
            break;
    }
    if (c >= 0x01 && c <= 0x1A) return one(word(scan_code_of(U'a' + c - 1), uint8_t(c)));
    if (c >= 0x20 && c < 0x7F) return one(word(scan_code_of(c), uint8_t(c)));
    // Text beyond ASCII: the PC's character, as typed on a keypad with Alt
    // (no scan code), where code page 437 has it.
    if (c >= 0x80)
        if (auto code = cp437::from_unicode(c)) return one(word(0, *code));
    return none();
}

KeyWords with_esc_before(KeyWords k) {
    if (k.count == 0) return one(kEsc);
    return KeyWords{{kEsc, k.word[0]}, 2};
}

KeyWords alt_character(char32_t c) {
    if (c == 0x1B) return one(0x0100);
    if (c == '\n' || c == '\r') return one(0x1C00);
    if (c == 0x08 || c == 0x7F) return one(0x0E00);
    if (c == ' ') return one(0x3920);
    uint8_t scan = (c >= 0x21 && c < 0x7F) ? scan_code_of(c) : 0;
    if (scan >= 0x02 && scan <= 0x0D) return one(word(uint8_t(scan + 0x76), 0));  // digit row
    if (scan) return one(word(scan, 0));
    return with_esc_before(character(c));
}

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

uint8_t scan_code_of(char32_t c) {
    // clang-format off
    static constexpr uint8_t kScan[0x60] = {
        //  sp    !     "     #     $     %     &     '     (     )     *     +     ,     -     .     /
        0x39, 0x02, 0x28, 0x04, 0x05, 0x06, 0x08, 0x28, 0x0A, 0x0B, 0x09, 0x0D, 0x33, 0x0C, 0x34, 0x35,
        //  0     1     2     3     4     5     6     7     8     9     :     ;     <     =     >     ?
        0x0B, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x27, 0x27, 0x33, 0x0D, 0x34, 0x35,
        //  @     A     B     C     D     E     F     G     H     I     J     K     L     M     N     O
        0x03, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,
        //  P     Q     R     S     T     U     V     W     X     Y     Z     [     \     ]     ^     _
        0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x07, 0x0C,
        //  `     a     b     c     d     e     f     g     h     i     j     k     l     m     n     o
        0x29, 0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32, 0x31, 0x18,
        //  p     q     r     s     t     u     v     w     x     y     z     {     |     }     ~
        0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C, 0x1A, 0x2B, 0x1B, 0x29, 0x00,
    };
    // clang-format on
    if (c < 0x20 || c >= 0x7F) return 0;
    return kScan[c - 0x20];
}

KeyWords key_words(const TermKey& key) {
    if (key.is_key_code) return key.alt ? alt_named_key(key.code) : named_key(key.code);
    if (key.code < 0) return none();
    char32_t c = char32_t(key.code);
    return key.alt ? alt_character(c) : character(c);
}

}  // namespace host
