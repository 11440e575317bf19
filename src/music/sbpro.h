// The mixer chip of the Sound Blaster Pro. The game leaves it as it is.
#pragma once

#include <cstdint>

void ResetMixer();
// Levels 0..7 for each side.
void MasterVolume(uint8_t LEFT, uint8_t RIGHT);
void DSPVolume(uint8_t LEFT, uint8_t RIGHT);
void FilterAndStereo(uint8_t FILTER, uint8_t STEREO);
