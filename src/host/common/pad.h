// Game pads as the game's keys: the d-pad or the left stick steers (the
// cursor keys' words), the bottom button is Space, the right one Esc, the
// left one `a` (the afterburner), Start is `p` (pause). Shared by the
// window (SDL's game controller API) and the browser page (the Gamepad API);
// nothing here depends on a library.
#pragma once

#include <cstdint>

namespace host {

// The buttons of a pad by their place, numbered as the web's standard
// gamepad layout numbers them; SDL's game controller API names the same
// places (its A is South, B East, X West, Y North).
enum class PadButton : uint8_t {
    South = 0,
    East = 1,
    West = 2,
    North = 3,
    LeftShoulder = 4,
    RightShoulder = 5,
    LeftTrigger = 6,
    RightTrigger = 7,
    Back = 8,
    Start = 9,
    LeftStickPress = 10,
    RightStickPress = 11,
    DpadUp = 12,
    DpadDown = 13,
    DpadLeft = 14,
    DpadRight = 15,
    Guide = 16,
};
constexpr int kPadButtonCount = 17;

// The key word a button gives when it goes down; 0 for the buttons that
// give none.
uint16_t pad_button_word(PadButton button);

enum class PadDirection : uint8_t { None, Up, Down, Left, Right };

// The key word of a direction (a cursor key's); 0 for None.
uint16_t pad_direction_word(PadDirection d);

// Where a stick points, from its axes (x to the right, y downwards, each
// -1..1): the axis that is further out, once it is past half way; None
// nearer the middle.
PadDirection stick_direction(float x, float y);

// A stick moved to (x, y) from where it pointed (*last, updated): the key
// word of its new direction when it comes to point another way, else 0 (it
// stays, or goes back to the middle), as a cursor key is pressed once per
// turn.
uint16_t stick_moved(PadDirection* last, float x, float y);

}  // namespace host
