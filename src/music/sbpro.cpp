/*
 * Sets the mixer chip through two ports, the register's index first, then its value.
 */
#include "music/sbpro.h"

#include "music/sound440.h"
#include "platform/pc.h"

namespace {
void write_mixer(uint8_t index, uint8_t value) {
    outportb(SB_PORT + 0x04, index);
    outportb(SB_PORT + 0x05, value);
}

uint8_t levels(uint8_t LEFT, uint8_t RIGHT) {
    // Left fills bits 5-7, right bits 1-3: 7 and 5 give 224 + 10 = 0xEA.
    return static_cast<uint8_t>(LEFT * 32 + RIGHT * 2);
}
}  // namespace

void ResetMixer() {
    outportb(SB_PORT + 0x04, 0x00);
    bios_wait_us(100);
    outportb(SB_PORT + 0x05, 0x00);
}

void MasterVolume(uint8_t LEFT, uint8_t RIGHT) {
    write_mixer(0x22, levels(LEFT, RIGHT));
}
void DSPVolume(uint8_t LEFT, uint8_t RIGHT) {
    write_mixer(0x02, levels(LEFT, RIGHT));
}

void FilterAndStereo(uint8_t FILTER, uint8_t STEREO) {
    const uint8_t value = (FILTER ? 0x20 : 0x00) + (STEREO ? 0x02 : 0x00);
    // With both arguments 0 nothing is written, and the register keeps what it held.
    if (value) write_mixer(0x0E, value);
}
