/*
 * Turns pad input into key words: buttons and directions go through switches to bios_key_word with
 * no modifiers, and the d-pad buttons share the direction table with the stick. For the stick,
 * stick_moved asks stick_direction where it points and compares that with the direction its caller
 * keeps between calls.
 */
#include "host/common/pad.h"

#include <cmath>

#include "host/common/keys.h"

namespace host {

uint16_t pad_direction_word(PadDirection d) {
    switch (d) {
        case PadDirection::Up:
            return bios_key_word(scan::kUp, Mods{});
        case PadDirection::Down:
            return bios_key_word(scan::kDown, Mods{});
        case PadDirection::Left:
            return bios_key_word(scan::kLeft, Mods{});
        case PadDirection::Right:
            return bios_key_word(scan::kRight, Mods{});
        case PadDirection::None:
            break;
    }
    return 0;
}

uint16_t pad_button_word(PadButton button) {
    switch (button) {
        case PadButton::South:
            return bios_key_word(scan::kSpace, Mods{});
        case PadButton::East:
            return bios_key_word(scan::kEsc, Mods{});
        case PadButton::West:
            return bios_key_word(scan_code_of('a'), Mods{});
        case PadButton::Start:
            return bios_key_word(scan_code_of('p'), Mods{});
        case PadButton::DpadUp:
            return pad_direction_word(PadDirection::Up);
        case PadButton::DpadDown:
            return pad_direction_word(PadDirection::Down);
        case PadButton::DpadLeft:
            return pad_direction_word(PadDirection::Left);
        case PadButton::DpadRight:
            return pad_direction_word(PadDirection::Right);
        default:
            return 0;
    }
}

PadDirection stick_direction(float x, float y) {
    constexpr float kDeadZone = 0.5f;
    // NaN compares false everywhere and lands in the middle.
    const float ax = std::fabs(x), ay = std::fabs(y);
    // An axis at exactly 0.5 still counts as the middle, since both tests are strict.
    if (!(ax > kDeadZone || ay > kDeadZone)) return PadDirection::None;
    // A tie goes to the vertical axis: (0.7, 0.7) fails ax > ay and gives Down.
    if (ax > ay) return x > 0 ? PadDirection::Right : PadDirection::Left;
    return y > 0 ? PadDirection::Down : PadDirection::Up;
}

uint16_t stick_moved(PadDirection* last, float x, float y) {
    const PadDirection now = stick_direction(x, y);
    const PadDirection before = *last;
    *last = now;
    // A jump from Right to Up gives Up's word at once, with no stop in the middle needed.
    return now != before ? pad_direction_word(now) : 0;
}

}  // namespace host
