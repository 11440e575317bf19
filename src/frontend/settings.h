// The program's settings, taken from the command line by main.
#pragma once

#include <cstdint>

extern uint8_t nomusic;      // 1: no music, the menu shows the wave line
extern uint16_t SB_PORT;     // Sound Blaster base port
extern uint16_t SB_PORT12;   // SB_PORT + 12: DSP write and status
extern uint8_t SB_IRQ;       // the card's interrupt line on the master PIC
extern uint8_t SB_DMA;       // the card's 8-bit DMA channel
extern uint16_t VIDEO_OFFS;  // offset of the text page all drawing goes to

// The access code that toggles the cheat mode on the menu. It comes from the
// environment (SERPENT_CHEAT_CODE) when set there, else the built-in default.
extern const char* cheat;
constexpr const char* kDefaultCheatCode = "purple-widget";
// The key of HIGHSCOR.DAT. The file format depends on it, so it never moves.
constexpr const char* kHighScoreKey = "purple-widget";
