// The MOD loader: reads a 31-instrument, 4-channel module file into the song
// in memory and prepares the play buffer.
#pragma once

#include <cstddef>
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

// The most a module this player can play can fill: the header, 63 patterns
// and 31 samples of 32767 words. A file of more bytes is refused unread.
constexpr uint32_t kModMaxFileBytes = kModHeaderSize + 63u * 1024u + 31u * 65534u;

// Why the last load or read of a module failed, beside ErrMod's code, and
// what it found. ModWhy is one of the codes below; ModErrno the system's
// error number for kModWhyOpen and kModWhyRead; ModFileBytes the bytes the
// file held (for kModWhyShort); ModChannels the channels its signature names.
constexpr int16_t kModWhyNone = 0;
constexpr int16_t kModWhyOpen = 1;           // cannot be opened (ModErrno)
constexpr int16_t kModWhyDirectory = 2;      // a directory
constexpr int16_t kModWhyTooLarge = 3;       // more than kModMaxFileBytes
constexpr int16_t kModWhyShort = 4;          // shorter than the header
constexpr int16_t kModWhyChannels = 5;       // a signature of another channel count
constexpr int16_t kModWhySampleTooLong = 6;  // a sample of 32768 words or more
constexpr int16_t kModWhyPatterns = 7;       // 64 patterns or more
constexpr int16_t kModWhyRead = 8;           // a read failed (ModErrno)
constexpr int16_t kModWhyNoData = 9;         // a pipe or device that gave nothing in time
constexpr int16_t kModWhyMemory = 10;        // not enough memory
extern int16_t ModWhy;
extern int ModErrno;
extern uint32_t ModFileBytes;
extern int16_t ModChannels;
// After a load: 1 when the signature was one of M.K., M!K!, FLT4, 4CHN, the
// four-channel marks; 0 for any other (a 15-instrument module has none). The
// four signature bytes, and a zero, are in ModSignature.
extern int16_t ModSignatureKnown;
extern char ModSignature[5];

// A big-endian word from the file, read as a little-endian one, to its value.
uint16_t Motorola2IntelWORD(uint16_t mot);
// Reads the module file once, whatever it is (a file, a pipe, a FIFO, a
// device), at most kModMaxFileBytes + 1 bytes, and checks its header; the
// next open_mod of the same name then plays these bytes without opening the
// file again. 0, or ErrMod's code with ModWhy set (nothing is then kept).
int16_t ReadModFile(const char* filename);
// Releases what ReadModFile holds.
void FreeModFile();
// One line, without the file's name, saying why the last failed load or read
// failed and what to do.
void ModFailureText(char* out, size_t size);
void open_mod(const char* filename);
void sounderr(int16_t errnr);
void free_mod();
