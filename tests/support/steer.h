// A player's cursor key toward the number to eat, never straight back
// (0: the worm already heads for it).
#pragma once

#include <cstdint>
#include <cstdlib>

#include "game/records.h"

inline uint16_t SteerTowardTheNumber() {
    constexpr uint16_t kUp = 0x4800, kDown = 0x5000, kLeft = 0x4B00, kRight = 0x4D00;
    const Wurmtile_tag& h = Wurm.Teile[0];
    const int dx = Env.Num2Get.x - h.x;
    const int dh = 2 * Env.Num2Get.y - (2 * h.y + (h.p == kHalfLower ? 1 : 0));
    const uint8_t dir = Wurm.Richtung;
    if (std::abs(dx) >= std::abs(dh) && dx != 0) {
        if (dx < 0 && dir != 1) return kLeft;
        if (dx > 0 && dir != 0) return kRight;
    }
    if (dh < 0 && dir != 3) return kUp;
    if (dh > 0 && dir != 2) return kDown;
    return 0;
}
