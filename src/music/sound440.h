// The card driver, the pattern sequencer and the four-channel mixer: the
// parts of the music that run inside the two interrupt handlers.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "platform/pc.h"

// ---- Card driver -----------------------------------------------------------

// The card's settings. main may set them from its command line before
// INIT_SOUND; otherwise the defaults 220h, 22Ch, 5 and 1 hold.
extern uint16_t SB_PORT;    // Sound Blaster base port
extern uint16_t SB_PORT12;  // SB_PORT + 12: DSP write and status
extern uint8_t SB_IRQ;      // the card's interrupt line on the master PIC
extern uint8_t SB_DMA;      // the card's 8-bit DMA channel
// Puts the settings back to their defaults, the values at program start
// (for a run of the program after another in one process: the tests).
void ResetCardSettings();

// Where one half of the play buffer lies, as the DMA controller wants it.
struct DMA_Info {
    uint8_t Page;     // physical address / 65536, for the page register
    uint16_t Offset;  // low 16 bits of the physical address
};

constexpr uint16_t kPlayBufSize = 440;
constexpr uint16_t kBlockSize = 220;

// The play buffer: two halves of 220 unsigned 8-bit samples. PlayBlkAlloc is
// the physical address of the conventional-memory block that holds it.
extern uint8_t* PlayBlk;
extern uint32_t PlayBlkAlloc;
extern uint16_t NowWriteOff;   // half the mixer fills next: 0 or 220
extern uint16_t NowPlayOff;    // offset of half 1
extern uint8_t DMANumberSend;  // half the DMA controller plays now: 0 or 1
extern DMA_Info DMABuf_Info[2];
extern const uint8_t dma_page[4];  // page register port of each 8-bit channel
extern uint16_t dmapage;           // dma_page[SB_DMA]
extern isr_t OLDIRQ;               // the card line's handler before ours

// Shared between the two handlers and the main line; a byte, read and written
// whole.
extern std::atomic<uint8_t> ModPlay;

void WriteDSP(uint8_t VALUE);
void WriteDirect(uint8_t VALUE);
void SpeakerOn();
void SpeakerOff();
void SetTimeConstant(uint16_t FREQ);
uint8_t Reset_SBCard();

void MakePage(uint16_t seg, uint16_t off, DMA_Info* info);
void DMAPlay();
void IRQInterrupt_ASM();
void SetIRQInterrupt(isr_t INTRPTR);
void RestoreIRQInterrupt();
void ExitSound();

// ---- The song in memory ------------------------------------------------------

struct TInstrument {
    int8_t* data;     // sample bytes, null while the instrument has none
    uint16_t endpos;  // playback stops or wraps here
    uint16_t reppos;  // loop start; endpos when the sample does not loop
    int8_t finetune;
    int8_t volume;
};

constexpr uint16_t kPatternSize = 1024;
constexpr uint16_t kRowSize = 16;
constexpr uint8_t kRowsPerPattern = 64;
// Offsets into the pattern data are 16-bit.
constexpr uint8_t kMaxPatterns = 63;

extern TInstrument Ins[31];
extern uint8_t Anzahl_Samples;
extern uint8_t* Pattern_Daten;
extern uint8_t Anzahl_Pattern;
extern uint8_t Pattern_Table[128];
extern uint8_t Lied_PatternLen;

// ---- Song position, tempo, timer hook -----------------------------------------

extern uint8_t Pattern_TableNr;
extern uint8_t Pattern_ActPos;
extern uint16_t Pattern_PlayPos;
extern uint8_t SPEED;
extern uint8_t TICKS;
extern uint8_t ModLoop;

extern isr_t OLDTIMER;
extern uint16_t OLDTIMERMAX;
extern uint16_t OLDTIMERCOUNT;
extern uint8_t TimerHooked;  // 1 from SetTimerInterrupt to RestoreTimerInterrupt

// ---- Channel state ------------------------------------------------------------

extern const int8_t *DAT1, *DAT2, *DAT3, *DAT4;
extern uint16_t EPOS1, EPOS2, EPOS3, EPOS4;
extern uint16_t RPOS1, RPOS2, RPOS3, RPOS4;
extern int8_t VOL1, VOL2, VOL3, VOL4;
extern uint16_t VK1, VK2, VK3, VK4;
extern uint16_t NK1, NK2, NK3, NK4;
extern uint16_t VKI1, VKI2, VKI3, VKI4;
extern uint16_t NKI1, NKI2, NKI3, NKI4;
extern uint8_t INS1, INS2, INS3, INS4;
extern uint16_t EFF1, EFF2, EFF3, EFF4;

// ---- Tables -------------------------------------------------------------------

extern const uint16_t BUSZYKLENARRAY[60];
// A step per output sample: whole bytes and 1/440 parts of a byte.
struct TTonFaktor {
    uint16_t whole;
    uint16_t frac;
};
extern const std::array<TTonFaktor, 84> TONFAK_A;
constexpr uint8_t TRANSPOSE_VALUE = 17;

// ---- Sequencer ------------------------------------------------------------------

void PreCompilePattern();
void periodisch_on();
void periodisch_off();
void TimerInterrupt_ASM();
// The part of a tick that runs while the song plays: the next row when its
// time is up, then one block mixed into the free half.
void PlayTick();
void SetTimerInterrupt(uint16_t FREQ, isr_t INTRPTR);
void RestoreTimerInterrupt();
void ASM_SETTIMERFREQ(uint16_t freq);
void SetOrigFreq();
void ASM_Init_Stimmen();
void ASM_DECODEPATTERNNOTE(uint16_t offset, uint8_t* instrument, uint16_t* period,
                           uint16_t* effect);
// 1 and the step when `period` is one of the table's, else 0.
uint8_t ASM_GETTONFAKTOR(uint16_t period, uint16_t* whole, uint16_t* frac);

// ---- Mixer ---------------------------------------------------------------------

extern uint8_t* AsmDmaBufPtr;
extern uint16_t COUNTER;
void Vermische_ASM();
