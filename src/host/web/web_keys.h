// The browser's keys and gamepad buttons as BIOS key words, the way the
// window gives them.
#pragma once

#include <cstdint>
#include <string_view>

namespace host::web {

struct KeyPress {
    std::string_view code;  // the key's place, as the browser names it
    std::string_view key;   // its meaning: the character it types (UTF-8), or a name
    bool shift = false, ctrl = false, alt = false;
};

// The word the PC's keyboard handler queues for the key press, or 0 when it
// queues none (modifier keys, keys the PC lacks, combinations without one).
uint16_t key_word(const KeyPress& press);

// The pad's controls in the W3C standard layout's order of meaning.
enum class PadControl : uint8_t { Up, Down, Left, Right, South, East, West, North, Start, Back };
// The key word a pad control stands for, or 0.
uint16_t pad_word(PadControl control);

}  // namespace host::web
