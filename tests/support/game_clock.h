// The game's clock read as the game reads it: the day's ticks and, finer,
// how far channel 0 has counted down, in 256ths of a tick.
#pragma once

#include <cstdint>

#include "platform/pc.h"

inline int32_t read_game_clock() {
    const uint32_t ticks = bios_ticks();
    outportb(0x43, 0x00);
    (void)inportb(0x40);
    const uint8_t high = inportb(0x40);
    return int32_t((ticks << 8) + uint8_t(-high));
}

// Frame waits back to back, as the play loop makes them: each frame writes
// to the page (its work), then reads the clock until it is at least the
// frame's start reading plus `units`, and the next frame's start reads the
// clock again. Ends with a write (which waits for the wall clock). The
// frames' clock readings, as the play loop would see them.
struct FrameWaits {
    int32_t first = 0, last = 0;
    int late_frame = -1;  // the first frame whose start read past the wait's end
};

inline FrameWaits run_frame_waits(int32_t units, int frames) {
    FrameWaits w;
    int32_t my_time = read_game_clock();
    w.first = my_time;
    for (int f = 0; f < frames; ++f) {
        vram_poke(0, uint8_t('0' + f % 10));
        int32_t v;
        do v = read_game_clock();
        while (v < my_time + units);
        my_time = read_game_clock();
        if (my_time != v && w.late_frame < 0) w.late_frame = f;
    }
    vram_poke(0, ' ');
    w.last = my_time;
    return w;
}
