// The browser's keys as BIOS key words, the way the window gives them. (The
// gamepads go through host/pad.h as the window's do.)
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

}  // namespace host::web
