// Game pads as the game's keys: the word of each button, and where the
// stick points as it moves.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "host/common/pad.h"

namespace {

using host::PadButton;
using host::PadDirection;

TEST(Pad, WordOfEachButton) {
    const std::pair<PadButton, uint16_t> cases[] = {
        {PadButton::South, 0x3920},  // Space
        {PadButton::East, 0x011B},   // Esc
        {PadButton::West, 0x1E61},   // a, the afterburner
        {PadButton::Start, 0x1970},  // p, pause
        {PadButton::DpadUp, 0x4800},
        {PadButton::DpadDown, 0x5000},
        {PadButton::DpadLeft, 0x4B00},
        {PadButton::DpadRight, 0x4D00},
        {PadButton::North, 0},
        {PadButton::Back, 0},
        {PadButton::LeftShoulder, 0},
        {PadButton::RightTrigger, 0},
        {PadButton::LeftStickPress, 0},
        {PadButton::Guide, 0},
        {PadButton(host::kPadButtonCount), 0},  // beyond the layout
        {PadButton(255), 0},
    };
    for (const auto& [button, word] : cases)
        EXPECT_EQ(host::pad_button_word(button), word) << int(button);
}

TEST(Pad, WhereTheStickPoints) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float x, y;
        PadDirection want;
    };
    const Case cases[] = {
        {0, 0, PadDirection::None},       {0.4f, -0.4f, PadDirection::None},
        {0.5f, 0, PadDirection::None},    {0.51f, 0, PadDirection::Right},
        {-1, 0, PadDirection::Left},      {0, -1, PadDirection::Up},
        {0, 1, PadDirection::Down},       {0.9f, 0.6f, PadDirection::Right},
        {-0.6f, -0.9f, PadDirection::Up}, {0.7f, 0.7f, PadDirection::Down},  // a tie: up or down
        {nan, 0, PadDirection::None},     {nan, 1, PadDirection::Down},
    };
    for (const auto& c : cases)
        EXPECT_EQ(host::stick_direction(c.x, c.y), c.want) << c.x << "," << c.y;
    EXPECT_EQ(host::pad_direction_word(PadDirection::None), 0);
}

// One word per turn: none while the stick stays in its direction or goes
// back to the middle, the new direction's when it points elsewhere.
TEST(Pad, StickMovesGiveOneWordPerTurn) {
    const std::pair<float, float> path[] = {
        {0, 0},    {0.2f, 0}, {0.8f, 0}, {1, 0.1f}, {0.9f, 0.7f}, {0.3f, 0.9f},
        {0, 0.2f}, {0, 0.9f}, {-1, 0},   {-1, 0},   {0, 0},       {-1, 0},
    };
    const std::vector<uint16_t> want = {0, 0,      0x4D00, 0, 0, 0x5000,
                                        0, 0x5000, 0x4B00, 0, 0, 0x4B00};
    PadDirection last = PadDirection::None;
    std::vector<uint16_t> got;
    for (auto [x, y] : path) got.push_back(host::stick_moved(&last, x, y));
    EXPECT_EQ(got, want);
}

}  // namespace
