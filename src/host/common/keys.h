// The PC keyboard as the BIOS reports it: one table of key words per key,
// shared by every back-end (terminal, window, browser page).
//
// A key word has the key's scan code (set 1, as the BIOS reports it) in the
// high byte and its character in the low byte, as a PC's keyboard handler
// queues it for a US keyboard. A back-end finds the key's scan code by its
// own means (the window by the key's place, the terminal by the character
// it received) and asks here for the word. Nothing here depends on a
// library: a back-end in a browser page uses the same functions.
#pragma once

#include <cstdint>
#include <string_view>

namespace host {

// The modifiers held with a key. Alt takes precedence over Ctrl, Ctrl over
// Shift, as on the PC. Alt is the left Alt only: the right one is AltGr on
// many layouts, which types characters.
struct Mods {
    bool shift = false;
    bool ctrl = false;
    bool alt = false;
};

// Some scan codes the back-ends name.
namespace scan {
constexpr uint8_t kEsc = 0x01;
constexpr uint8_t kBackspace = 0x0E;
constexpr uint8_t kTab = 0x0F;
constexpr uint8_t kEnter = 0x1C;
constexpr uint8_t kSpace = 0x39;
constexpr uint8_t kF1 = 0x3B;  // F1..F10 are 3Bh..44h
constexpr uint8_t kHome = 0x47;
constexpr uint8_t kUp = 0x48;
constexpr uint8_t kPageUp = 0x49;
constexpr uint8_t kLeft = 0x4B;
constexpr uint8_t kPad5 = 0x4C;
constexpr uint8_t kRight = 0x4D;
constexpr uint8_t kEnd = 0x4F;
constexpr uint8_t kDown = 0x50;
constexpr uint8_t kPageDown = 0x51;
constexpr uint8_t kInsert = 0x52;
constexpr uint8_t kDelete = 0x53;
constexpr uint8_t kF11 = 0x57;
constexpr uint8_t kF12 = 0x58;
}  // namespace scan

// The scan code of function key `n` (1..12); 0 for any other number.
uint8_t function_key_scan(int n);

// The key word of the key `scan` pressed with `mods`; 0 where the BIOS
// gives none for that combination (and for scan codes of no key).
uint16_t bios_key_word(uint8_t scan, Mods mods);

// The word for the character `c` (Unicode) that a layout typed on the key
// `scan`: the key's scan code with the character's code page 437 code. Text
// that comes without a key (an input method, a character the PC keyboard
// has no key for) has scan code 0. 0 when code page 437 lacks the character.
uint16_t typed_key_word(uint8_t scan, char32_t c);

// The word of a typing key (see is_typing_key) pressed with Ctrl or Alt,
// which the BIOS makes without the layout's character: with Alt the key's
// own word; with Ctrl the control character of the layout's character
// `layout_char` (Ctrl+A is 01h wherever the layout has its A), with the
// key's scan code. A `layout_char` of 0 stands for the US key at that place.
// Without either modifier the same as typed_key_word. 0 where the BIOS has
// no word.
uint16_t layout_key_word(uint8_t scan, Mods mods, char32_t layout_char);

// One key press as a window system reports it when it gives the key's place
// and the layout's character at once (a web page's keydown: `code` gives
// the scan code through scan_code_of_key_name, `key` the character when it
// is a single one, else 0). A character the layout typed comes with the
// key's scan code (a keypad digit with Num Lock too); a typing key whose
// character is not known yet (a dead key, an input method at work) gives 0,
// its text comes later; Ctrl and Alt go as layout_key_word says; any other
// key gives its word from the table. Text without a key (scan 0) gives its
// character alone.
uint16_t key_press_word(uint8_t scan, Mods mods, char32_t layout_char);

// Whether the key `scan` types a character of the layout: letters, digits,
// punctuation, the space bar, the keypad's operators. Its word is best made
// from the layout's text (typed_key_word) when no Ctrl or Alt is held. The
// keypad's digits share their scan codes with the cursor block and type
// digits only with Num Lock, which the back-end knows.
bool is_typing_key(uint8_t scan);

// A key of the US keyboard and the modifiers that type an ASCII character.
struct PcKey {
    uint8_t scan = 0;  // 0: no key types it
    Mods mods;
};

// The key that types the ASCII character `c`, control characters too: 01h
// is Ctrl+A, 1Bh Esc, 0Dh Enter, 0Ah Ctrl+Enter, 08h Backspace, 7Fh
// Ctrl+Backspace, 00h Ctrl+2. Scan 0 for characters beyond ASCII.
PcKey key_of_char(char32_t c);

// The scan code of the key that types the printable ASCII character `c`
// (20h..7Eh), shifted or not; 0 for any other character.
uint8_t scan_code_of(char32_t c);

// The scan code of a key named as a web page's KeyboardEvent.code names the
// key's place ("KeyA", "Digit1", "ArrowUp", "Numpad4", "F1"...); 0 for keys
// the PC keyboard does not have.
uint8_t scan_code_of_key_name(std::string_view code);

}  // namespace host
