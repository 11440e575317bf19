// The host's key table: the BIOS key word of each key with each modifier,
// the words of typed text, and the lookups the back-ends use to find a key.
#include <gtest/gtest.h>

#include <string>

#include "host/common/keys.h"

namespace {

using host::bios_key_word;
using host::Mods;

// The flags stand in the order shift, ctrl, alt, which the positional Mods{true, true, false}
// further down depends on: it means Shift with Ctrl.
constexpr Mods kNone{}, kShift{.shift = true}, kCtrl{.ctrl = true}, kAlt{.alt = true};

// A key word has a code for the key in its high byte and the character in its low byte: 0x1E61 is
// scan code 1E with 'a' (61h). A whole word of 0 means the combination gives nothing, which is not
// the same as a zero low byte: Ctrl+2 gives 0x0300, a real word whose character is NUL.
TEST(KeyTable, WordsOfKeysWithEachModifier) {
    struct Case {
        const char* what;
        uint8_t scan;
        uint16_t normal, shift, ctrl, alt;
    };
    const Case cases[] = {
        {"Esc", 0x01, 0x011B, 0x011B, 0x011B, 0x0100},
        {"1", 0x02, 0x0231, 0x0221, 0, 0x7800},
        {"2: Ctrl gives NUL", 0x03, 0x0332, 0x0340, 0x0300, 0x7900},
        {"6", 0x07, 0x0736, 0x075E, 0x071E, 0x7D00},
        {"0", 0x0B, 0x0B30, 0x0B29, 0, 0x8100},
        {"-", 0x0C, 0x0C2D, 0x0C5F, 0x0C1F, 0x8200},
        {"=", 0x0D, 0x0D3D, 0x0D2B, 0, 0x8300},
        {"Backspace", 0x0E, 0x0E08, 0x0E08, 0x0E7F, 0x0E00},
        {"Tab", 0x0F, 0x0F09, 0x0F00, 0, 0},
        {"q", 0x10, 0x1071, 0x1051, 0x1011, 0x1000},
        {"[", 0x1A, 0x1A5B, 0x1A7B, 0x1A1B, 0x1A00},
        {"Enter", 0x1C, 0x1C0D, 0x1C0D, 0x1C0A, 0x1C00},
        {"a", 0x1E, 0x1E61, 0x1E41, 0x1E01, 0x1E00},
        {"'", 0x28, 0x2827, 0x2822, 0, 0x2800},
        {"`", 0x29, 0x2960, 0x297E, 0, 0x2900},
        {"\\", 0x2B, 0x2B5C, 0x2B7C, 0x2B1C, 0x2B00},
        {"z", 0x2C, 0x2C7A, 0x2C5A, 0x2C1A, 0x2C00},
        {"/", 0x35, 0x352F, 0x353F, 0, 0x3500},
        {"keypad *", 0x37, 0x372A, 0x372A, 0, 0x3700},
        {"space", 0x39, 0x3920, 0x3920, 0x3920, 0x3920},
        {"F1", 0x3B, 0x3B00, 0x5400, 0x5E00, 0x6800},
        {"F10", 0x44, 0x4400, 0x5D00, 0x6700, 0x7100},
        {"F11", 0x57, 0x8500, 0x8700, 0x8900, 0x8B00},
        {"F12", 0x58, 0x8600, 0x8800, 0x8A00, 0x8C00},
        {"Home", 0x47, 0x4700, 0x4700, 0x7700, 0},
        {"Up", 0x48, 0x4800, 0x4800, 0, 0},
        {"PgUp", 0x49, 0x4900, 0x4900, 0x8400, 0},
        {"keypad -", 0x4A, 0x4A2D, 0x4A2D, 0, 0},
        {"Left", 0x4B, 0x4B00, 0x4B00, 0x7300, 0},
        {"keypad 5", 0x4C, 0x4C00, 0x4C00, 0, 0},
        {"Right", 0x4D, 0x4D00, 0x4D00, 0x7400, 0},
        {"End", 0x4F, 0x4F00, 0x4F00, 0x7500, 0},
        {"Down", 0x50, 0x5000, 0x5000, 0, 0},
        {"PgDn", 0x51, 0x5100, 0x5100, 0x7600, 0},
        {"Del", 0x53, 0x5300, 0x5300, 0, 0},
        {"the modifier keys have none", 0x2A, 0, 0, 0, 0},
        {"beyond the keyboard", 0x59, 0, 0, 0, 0},
        {"far beyond", 0xFF, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(bios_key_word(c.scan, kNone), c.normal);
        EXPECT_EQ(bios_key_word(c.scan, kShift), c.shift);
        EXPECT_EQ(bios_key_word(c.scan, kCtrl), c.ctrl);
        EXPECT_EQ(bios_key_word(c.scan, kAlt), c.alt);
        // Alt over Ctrl over Shift.
        EXPECT_EQ(bios_key_word(c.scan, Mods{true, true, true}), c.alt);
        // The strongest modifier decides even when it has no word, with no falling back to a
        // weaker one. Shift+Ctrl+1 must give 0, although Shift+1 alone gives 0x0221.
        EXPECT_EQ(bios_key_word(c.scan, Mods{true, true, false}), c.ctrl);
    }
}

// The words of a key alone and with Shift carry its own scan code, and so
// do those of the typing keys with Ctrl; the F-keys and the combinations
// with Alt (and Ctrl with the cursor keys) have codes of their own, and no
// character but the space bar's.
TEST(KeyTable, WordsCarryTheirKey) {
    for (int s = 1; s < 0x59; ++s) {
        // The F-keys are left out because their words change code with the modifier: F1 is 0x3B00
        // alone but 0x5400 with Shift, and F11 is 0x8500 even alone.
        const bool fkey = (s >= 0x3B && s <= 0x44) || s == 0x57 || s == 0x58;
        for (Mods m : {kNone, kShift, kCtrl}) {
            const uint16_t w = bios_key_word(uint8_t(s), m);
            // Zero words have no key to check. With Ctrl the check stops at the space bar (39h),
            // because cursor keys change their code there: Ctrl+Home is 0x7700, not 0x47xx.
            if (w && !fkey && (!m.ctrl || s <= 0x39)) {
                EXPECT_EQ(w >> 8, s) << std::hex << s;
            }
        }
        const uint16_t alt = bios_key_word(uint8_t(s), kAlt);
        if (alt) {
            // The low byte must be 0, so that Alt+A (0x1E00) cannot be taken for a typed letter.
            // Space keeps its 20h, as its word is 0x3920 with every modifier.
            EXPECT_EQ(alt & 0xFF, (s == 0x39) ? 0x20 : 0) << std::hex << s;
        }
    }
}

// This is the table read backwards, from a character to the key and modifiers that type it. Some
// characters can be typed in more than one way, so the cases also fix which key wins.
TEST(KeyTable, KeyOfEachAsciiCharacter) {
    struct Case {
        char32_t c;
        uint8_t scan;
        Mods mods;
    };
    // The main keys win over the keypad: '*' is Shift+8 (09h), not keypad * (37h). Keys with a
    // control character of their own win over Ctrl with a letter: 0x0D is Enter, not Ctrl+M. The
    // others need Ctrl, as 0x01 is Ctrl+A. A character beyond ASCII has no key here and gives scan
    // code 0.
    const Case cases[] = {
        {U'a', 0x1E, kNone},  {U'A', 0x1E, kShift}, {U'1', 0x02, kNone}, {U'!', 0x02, kShift},
        {U'*', 0x09, kShift}, {U'+', 0x0D, kShift}, {U'-', 0x0C, kNone}, {U' ', 0x39, kNone},
        {U'/', 0x35, kNone},  {U'~', 0x29, kShift}, {0x1B, 0x01, kNone}, {0x0D, 0x1C, kNone},
        {0x0A, 0x1C, kCtrl},  {0x08, 0x0E, kNone},  {0x7F, 0x0E, kCtrl}, {0x09, 0x0F, kNone},
        {0x01, 0x1E, kCtrl},  {0x1A, 0x2C, kCtrl},  {0x00, 0x03, kCtrl}, {0x1C, 0x2B, kCtrl},
        {0x1D, 0x1B, kCtrl},  {0x1E, 0x07, kCtrl},  {0x1F, 0x0C, kCtrl}, {0xFC, 0, kNone},
        {0x20AC, 0, kNone},
    };
    for (const auto& c : cases) {
        const host::PcKey k = host::key_of_char(c.c);
        SCOPED_TRACE(testing::Message() << "U+" << std::hex << uint32_t(c.c));
        EXPECT_EQ(k.scan, c.scan);
        EXPECT_EQ(k.mods.shift, c.mods.shift);
        EXPECT_EQ(k.mods.ctrl, c.mods.ctrl);
        EXPECT_FALSE(k.mods.alt);
    }
    // And the other way round: each printable character's key types it.
    for (char32_t c = 0x20; c < 0x7F; ++c) {
        const host::PcKey k = host::key_of_char(c);
        // The shift binds tighter than the or, so 'A' on key 1Eh must come back as 0x1E00 | 0x41 =
        // 0x1E41. This fails if either lookup changes without the other.
        EXPECT_EQ(bios_key_word(k.scan, k.mods), k.scan << 8 | c) << char(c);
        EXPECT_EQ(host::scan_code_of(c), k.scan) << char(c);
    }
    // Unlike key_of_char, which finds Enter for 0x0D and Ctrl+Backspace for 0x7F, this lookup
    // gives 0 for both.
    EXPECT_EQ(host::scan_code_of(0x0D), 0);
    EXPECT_EQ(host::scan_code_of(0x7F), 0);
}

TEST(KeyTable, TypedTextAndTheLayoutsKeys) {
    struct Case {
        const char* what;
        uint8_t scan;
        Mods mods;
        char32_t c;
        uint16_t want;
    };
    // The high byte comes from the key's place and the low byte from the layout's character.
    // Unmodified text is turned into code page 437, so u-umlaut on key 1Ah becomes 0x1A81. Ctrl
    // works on the layout's character: 'z' (7Ah) keeps its low five bits, 1Ah, and on key 15h
    // gives 0x151A. Only when that character is unknown (0) does Ctrl use the US key's word. Alt
    // ignores the character and goes by the key alone.
    const Case cases[] = {
        {"n on its key", 0x31, kNone, U'n', 0x316E},
        {"German u-umlaut right of P", 0x1A, kNone, U'\u00FC', 0x1A81},
        {"text of no key", 0, kNone, U'\u00E4', 0x0084},
        {"a character the PC lacks", 0x12, kNone, U'\u20AC', 0},
        {"a control character is no text", 0, kNone, 0x01, 0},
        {"Ctrl+A where the layout has its A", 0x10, kCtrl, U'a', 0x1001},
        {"Ctrl on the German Y key (z)", 0x15, kCtrl, U'z', 0x151A},
        {"Ctrl+2", 0x03, kCtrl, U'2', 0x0300},
        {"Ctrl+[ on another key", 0x27, kCtrl, U'[', 0x271B},
        {"Ctrl+; has none", 0x27, kCtrl, U';', 0},
        {"Ctrl with a letter beyond ASCII has none", 0x1A, kCtrl, U'\u00FC', 0},
        {"Ctrl, layout unknown: the US key", 0x1E, kCtrl, 0, 0x1E01},
        {"Ctrl+Space", 0x39, kCtrl, U' ', 0x3920},
        {"Alt: the key's own word", 0x2D, kAlt, U'x', 0x2D00},
        {"Alt on the digit row", 0x02, kAlt, U'&', 0x7800},
        {"Alt+Ctrl is Alt", 0x2D, Mods{.ctrl = true, .alt = true}, U'x', 0x2D00},
    };
    for (const auto& c : cases)
        EXPECT_EQ(host::layout_key_word(c.scan, c.mods, c.c), c.want) << c.what;
    // Plain typed text must give the same word here as layout_key_word gives without modifiers.
    EXPECT_EQ(host::typed_key_word(0x1A, U'\u00FC'), 0x1A81);
}

// Key presses that come with their character, as a web page has them.
TEST(KeyTable, KeyPressesWithTheirCharacter) {
    struct Case {
        const char* what;
        uint8_t scan;
        Mods mods;
        char32_t c;
        uint16_t want;
    };
    // A character of 0 means two things, depending on the key. On a key that types text it is a
    // dead key and gives no word yet, as with 0Dh; on Up, Enter or F1 it is normal and the key's
    // own word is used. The keypad shows both sides: key 4Bh with '4' gives 0x4B34, and without a
    // character it is the Left key, 0x4B00.
    const Case cases[] = {
        {"n", 0x31, kNone, U'n', 0x316E},
        {"Shift+N", 0x31, kShift, U'N', 0x314E},
        {"German z where the Y is", 0x15, kNone, U'z', 0x157A},
        {"German u-umlaut", 0x1A, kNone, U'\u00FC', 0x1A81},
        {"a dead key: nothing yet", 0x0D, kNone, 0, 0},
        {"then its letter", 0x12, kNone, U'\u00E9', 0x1282},
        {"a character the PC lacks", 0x12, kNone, U'\u20AC', 0},
        {"space", 0x39, kNone, U' ', 0x3920},
        {"keypad 4 with Num Lock", 0x4B, kNone, U'4', 0x4B34},
        {"keypad 4 without", 0x4B, kNone, 0, 0x4B00},
        {"Up", 0x48, kNone, 0, 0x4800},
        {"Shift+Up", 0x48, kShift, 0, 0x4800},
        {"Esc", 0x01, kNone, 0, 0x011B},
        {"Enter", 0x1C, kNone, 0, 0x1C0D},
        {"Tab", 0x0F, kNone, 0, 0x0F09},
        {"Shift+Tab", 0x0F, kShift, 0, 0x0F00},
        {"F1", 0x3B, kNone, 0, 0x3B00},
        {"Alt+F1", 0x3B, kAlt, 0, 0x6800},
        {"Alt+x, the cheat keys' kind", 0x2D, kAlt, U'x', 0x2D00},
        {"Alt+1", 0x02, kAlt, U'1', 0x7800},
        {"Ctrl+A", 0x1E, kCtrl, U'a', 0x1E01},
        {"Ctrl+Shift+A", 0x1E, Mods{.shift = true, .ctrl = true}, U'A', 0x1E01},
        {"Ctrl+Left", 0x4B, kCtrl, 0, 0x7300},
        {"Ctrl+Enter", 0x1C, kCtrl, 0, 0x1C0A},
        {"text of no key", 0, kNone, U'\u00E4', 0x0084},
        {"a key the PC lacks", 0, kNone, 0, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(host::key_press_word(c.scan, c.mods, c.c), c.want) << c.what;
}

// Typing keys are those whose press is expected to bring text. The keypad's *, - and + (37h, 4Ah,
// 4Eh) belong to them.
TEST(KeyTable, TypingKeys) {
    for (uint8_t s : {0x02, 0x0D, 0x10, 0x1B, 0x1E, 0x29, 0x2B, 0x35, 0x37, 0x39, 0x4A, 0x4E, 0x56})
        EXPECT_TRUE(host::is_typing_key(s)) << std::hex << int(s);
    // Esc, Backspace, Tab and Enter are not typing keys, though their words hold a character. Nor
    // are the keypad keys that double as cursor keys, such as 4Bh. Were they counted, a press
    // without a character could be mistaken for a dead key and lost.
    for (uint8_t s : {0x00, 0x01, 0x0E, 0x0F, 0x1C, 0x1D, 0x2A, 0x36, 0x38, 0x3A,
                      0x3B, 0x47, 0x48, 0x4B, 0x4C, 0x53, 0x57, 0x58, 0x59, 0xFF})
        EXPECT_FALSE(host::is_typing_key(s)) << std::hex << int(s);
}

TEST(KeyTable, KeysByTheirWebNames) {
    // Names tell places on the keyboard, not characters, and two names may share a scan code:
    // NumpadEnter and Enter are both 1Ch, Numpad4 and ArrowLeft both 4Bh. A name must match whole
    // and in its exact case, so "Keya" and "KeyAB" give 0 rather than the A key.
    const std::pair<const char*, uint8_t> cases[] = {
        {"KeyA", 0x1E},
        {"KeyZ", 0x2C},
        {"KeyQ", 0x10},
        {"Digit1", 0x02},
        {"Digit0", 0x0B},
        {"Minus", 0x0C},
        {"Equal", 0x0D},
        {"Backspace", 0x0E},
        {"Tab", 0x0F},
        {"BracketLeft", 0x1A},
        {"Enter", 0x1C},
        {"NumpadEnter", 0x1C},
        {"Backquote", 0x29},
        {"Backslash", 0x2B},
        {"IntlBackslash", 0x56},
        {"Slash", 0x35},
        {"Space", 0x39},
        {"Escape", 0x01},
        {"F1", 0x3B},
        {"F10", 0x44},
        {"F11", 0x57},
        {"F12", 0x58},
        {"ArrowUp", 0x48},
        {"ArrowDown", 0x50},
        {"ArrowLeft", 0x4B},
        {"ArrowRight", 0x4D},
        {"Numpad4", 0x4B},
        {"Numpad5", 0x4C},
        {"NumpadAdd", 0x4E},
        {"Delete", 0x53},
        {"PageDown", 0x51},
        // Keys the PC keyboard does not have, and names of nothing.
        {"F13", 0},
        {"F0", 0},
        {"F", 0},
        {"MetaLeft", 0},
        {"ShiftLeft", 0},
        {"Keya", 0},
        {"KeyAB", 0},
        {"Digit", 0},
        {"", 0},
    };
    for (const auto& [name, scan] : cases)
        EXPECT_EQ(host::scan_code_of_key_name(name), scan) << name;
}

}  // namespace
