// The menu's wave line: a band of 128 scan lines, shaded black to red-orange
// and back, shown through palette entry 0 and swinging along a sine curve.
#pragma once

#include <cstdint>

extern uint16_t sintab[128];  // first scan line of the band, minus 1, per phase
extern uint16_t C3;           // phase; only its low 7 bits count

void initline();  // fills sintab once
void showline();  // shows the band for one frame, then advances C3
