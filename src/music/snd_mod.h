// The MOD loader: reads a 31-instrument, 4-channel module file into the song
// in memory and prepares the play buffer.
#pragma once

#include <cstdint>

#include "music/sound440.h"

// The file's records, byte for byte. Their 16-bit words are big-endian.
struct TModInstrument {
    char name[22];
    uint16_t samplelen2;  // length in words; 0: no sample
    int8_t finetune;
    uint8_t volume;
    uint16_t startrep2;  // loop start in words
    uint16_t replen2;    // loop length in words
};
static_assert(sizeof(TModInstrument) == 30);

struct TModHeader {
    char songname[20];
    TModInstrument insts[31];
    uint8_t pattern_liedanz;  // song length
    uint8_t reserved;
    uint8_t patternlist[128];  // order list
    char kenninstr[4];         // format signature, not checked
};
static_assert(sizeof(TModHeader) == 1084);

constexpr uint16_t kModHeaderSize = sizeof(TModHeader);

// Error codes of ERROR_MODULE.
constexpr int16_t kModOk = 0;
constexpr int16_t kModCannotOpen = 1;
constexpr int16_t kModNoMemory = 2;

extern int16_t ErrMod;
extern uint32_t GesSamplesSize;
extern TModHeader ModH;

// A big-endian word from the file, read as a little-endian one, to its value.
uint16_t Motorola2IntelWORD(uint16_t mot);
void open_mod(const char* filename);
void sounderr(int16_t errnr);
void free_mod();
