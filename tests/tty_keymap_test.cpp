// Terminal keys to the BIOS key words a PC would have queued.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "host/tty/keymap.h"

#include <curses.h>

namespace {

using host::key_words;
using host::TermKey;

std::vector<uint16_t> words(TermKey k) {
    auto w = key_words(k);
    return std::vector<uint16_t>(w.word, w.word + w.count);
}

TermKey ch(int c, bool alt = false) {
    return TermKey{c, false, alt};
}
TermKey key(int code, bool alt = false) {
    return TermKey{code, true, alt};
}

struct Case {
    const char* name;
    TermKey in;
    std::vector<uint16_t> out;
};

TEST(KeyMap, TableOfKeys) {
    const Case cases[] = {
        // Letters and digits carry their key's scan code, in either case.
        {"a", ch('a'), {0x1E61}},
        {"A", ch('A'), {0x1E41}},
        {"q", ch('q'), {0x1071}},
        {"z", ch('z'), {0x2C7A}},
        {"x", ch('x'), {0x2D78}},
        {"1", ch('1'), {0x0231}},
        {"0", ch('0'), {0x0B30}},
        {"!", ch('!'), {0x0221}},
        {"space", ch(' '), {0x3920}},
        {"/", ch('/'), {0x352F}},
        {"~", ch('~'), {0x297E}},
        // Keys with a control character.
        {"Enter as CR", ch('\r'), {0x1C0D}},
        {"Enter as LF", ch('\n'), {0x1C0D}},
        {"keypad Enter", key(KEY_ENTER), {0x1C0D}},
        {"Backspace as DEL", ch(0x7F), {0x0E08}},
        {"Backspace as BS", ch(0x08), {0x0E08}},
        {"Backspace as key", key(KEY_BACKSPACE), {0x0E08}},
        {"Tab", ch('\t'), {0x0F09}},
        {"Shift+Tab", key(KEY_BTAB), {0x0F00}},
        {"Esc", ch(0x1B), {0x011B}},
        {"Ctrl+A", ch(0x01), {0x1E01}},
        {"Ctrl+Z", ch(0x1A), {0x2C1A}},
        // Keys without a character: scan code, character 0.
        {"Up", key(KEY_UP), {0x4800}},
        {"Down", key(KEY_DOWN), {0x5000}},
        {"Left", key(KEY_LEFT), {0x4B00}},
        {"Right", key(KEY_RIGHT), {0x4D00}},
        {"Shift+Left", key(KEY_SLEFT), {0x4B00}},
        {"Home", key(KEY_HOME), {0x4700}},
        {"PgDn", key(KEY_NPAGE), {0x5100}},
        {"Del", key(KEY_DC), {0x5300}},
        {"F1", key(KEY_F(1)), {0x3B00}},
        {"F10", key(KEY_F(10)), {0x4400}},
        {"F12", key(KEY_F(12)), {0x8600}},
        {"Shift+F1", key(KEY_F(13)), {0x5400}},
        {"Ctrl+F10", key(KEY_F(34)), {0x6700}},
        {"Alt+F1 as F49", key(KEY_F(49)), {0x6800}},
        // Alt: character 0 and the key's scan code.
        {"Alt+x", ch('x', true), {0x2D00}},
        {"Alt+X", ch('X', true), {0x2D00}},
        {"Alt+l", ch('l', true), {0x2600}},
        {"Alt+p", ch('p', true), {0x1900}},
        {"Alt+n", ch('n', true), {0x3100}},
        {"Alt+v", ch('v', true), {0x2F00}},
        {"Alt+1", ch('1', true), {0x7800}},
        {"Alt+0", ch('0', true), {0x8100}},
        {"Alt+=", ch('=', true), {0x8300}},
        {"Alt+[", ch('[', true), {0x1A00}},
        {"Alt+Esc", ch(0x1B, true), {0x0100}},
        {"Alt+Enter", ch('\r', true), {0x1C00}},
        {"Alt+Backspace", ch(0x7F, true), {0x0E00}},
        {"Alt+F1", key(KEY_F(1), true), {0x6800}},
        {"Alt+F10", key(KEY_F(10), true), {0x7100}},
        // An ESC prefix the PC has no Alt code for is Esc and then the key.
        {"Esc, Left", key(KEY_LEFT, true), {0x011B, 0x4B00}},
        {"Esc, Tab", ch('\t', true), {0x011B, 0x0F09}},
        {"Esc, u-umlaut", ch(0xFC, true), {0x011B, 0x0081}},
        {"Esc, unknown", key(KEY_MOUSE, true), {0x011B}},
        // Text beyond ASCII: its code page 437 code, no scan code.
        {"u-umlaut", ch(0xFC), {0x0081}},
        {"A-umlaut", ch(0xC4), {0x008E}},
        {"sharp s", ch(0xDF), {0x00E1}},
        {"pound", ch(0xA3), {0x009C}},
        {"euro has no code", ch(0x20AC), {}},
        {"emoji has no code", ch(0x1F600), {}},
        // Library events that are no key.
        {"resize", key(KEY_RESIZE), {}},
        {"mouse", key(KEY_MOUSE), {}},
        {"F13 beyond Alt bank", key(KEY_F(61)), {}},
    };
    for (const auto& c : cases) EXPECT_EQ(words(c.in), c.out) << c.name;
}

TEST(KeyMap, EveryPrintableAsciiHasAScanCode) {
    for (char32_t c = 0x20; c < 0x7F; ++c) {
        auto w = key_words(ch(int(c)));
        ASSERT_EQ(w.count, 1) << char(c);
        EXPECT_EQ(w.word[0] & 0xFF, c) << char(c);
        EXPECT_NE(w.word[0] >> 8, 0) << char(c);
    }
}

TEST(KeyMap, ShiftedAndPlainShareTheKey) {
    const char* pairs[] = {"1!",  "2@", "6^",  "0)", "-_", "=+", "[{", "]}", ";:",
                           "'\"", "`~", "\\|", ",<", ".>", "/?", "aA", "mM"};
    for (const char* p : pairs)
        EXPECT_EQ(host::scan_code_of(char32_t(p[0])), host::scan_code_of(char32_t(p[1]))) << p;
}

// The sequences taught to the library besides the terminal's own: each is
// an escape sequence for a key that has a key word, and no sequence is
// given two meanings.
TEST(KeyMap, CommonSequencesAreKeysWithWords) {
    std::map<std::string, int> seen;
    for (int i = 0; i < host::kCommonKeySequenceCount; ++i) {
        const host::KeySequence& k = host::kCommonKeySequences[i];
        std::string seq = k.sequence;
        ASSERT_GE(seq.size(), 3u) << i;
        EXPECT_EQ(seq[0], '\033') << i;
        EXPECT_EQ(key_words(key(k.code)).count, 1) << seq.substr(1);
        auto [it, fresh] = seen.emplace(seq, k.code);
        EXPECT_TRUE(fresh || it->second == k.code) << seq.substr(1);
    }
    // The ones a multiplexer sends whatever TERM says.
    EXPECT_EQ(seen["\033[1~"], KEY_HOME);
    EXPECT_EQ(seen["\033[4~"], KEY_END);
    EXPECT_EQ(seen["\033OP"], KEY_F(1));
}

}  // namespace
