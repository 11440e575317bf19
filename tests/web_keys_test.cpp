// The browser page's keys: a key event's `code` and `key` as BIOS key words,
// the way the window gives them.
#include <gtest/gtest.h>

#include "host/web/web_keys.h"

namespace {

using host::web::KeyPress;

struct Case {
    const char* code;
    const char* key;
    bool shift, ctrl, alt;
    uint16_t word;
};

TEST(WebKeys, KeyEventsGiveTheWindowsWords) {
    const Case cases[] = {
        {"KeyN", "n", false, false, false, 0x316E},
        {"KeyN", "N", true, false, false, 0x314E},
        {"KeyJ", "J", true, false, false, 0x244A},
        {"Space", " ", false, false, false, 0x3920},
        {"Digit1", "!", true, false, false, 0x0221},
        {"Enter", "Enter", false, false, false, 0x1C0D},
        {"NumpadEnter", "Enter", false, false, false, 0x1C0D},
        {"Escape", "Escape", false, false, false, 0x011B},
        {"Backspace", "Backspace", false, false, false, 0x0E08},
        {"ArrowUp", "ArrowUp", false, false, false, 0x4800},
        {"ArrowDown", "ArrowDown", false, false, false, 0x5000},
        {"ArrowLeft", "ArrowLeft", false, false, false, 0x4B00},
        {"ArrowRight", "ArrowRight", false, false, false, 0x4D00},
        {"F1", "F1", false, false, false, 0x3B00},
        // Alt with a letter: the cheat keys' scan code, no character.
        {"KeyX", "x", false, false, true, 0x2D00},
        {"KeyA", "a", false, true, false, 0x1E01},
        // The keypad: digits with Num Lock, the cursor block without.
        {"Numpad8", "8", false, false, false, 0x4838},
        {"Numpad8", "ArrowUp", false, false, false, 0x4800},
        // A German layout's letter on its own key: code page 437's.
        {"BracketLeft", "\xC3\xBC", false, false, false, 0x1A81},
        // Keys that give no word: modifiers, keys the PC lacks.
        {"ShiftLeft", "Shift", true, false, false, 0},
        {"ContextMenu", "ContextMenu", false, false, false, 0},
        {"KeyQ", "\xE2\x82\xAC", false, false, false, 0},  // the euro sign
    };
    for (const Case& c : cases) {
        const uint16_t w = host::web::key_word(KeyPress{c.code, c.key, c.shift, c.ctrl, c.alt});
        EXPECT_EQ(w, c.word) << c.code << " '" << c.key << "' got " << std::hex << w;
    }
}

}  // namespace
