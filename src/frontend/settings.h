// The program's settings, taken from the command line by main.
#pragma once

#include <cstdint>

// main sets the card's settings (music/sound440.h), the text page
// (VIDEO_OFFS, screen/kv_uti.h) and the cheat mode's flag (screen/kv_uti.h);
// they are declared beside the modules that read them.
extern uint8_t nomusic;  // 1: no music, the menu shows the wave line

// The access code that toggles the cheat mode on the menu. It comes from the
// environment (SERPENT_CHEAT_CODE) when set there, else the built-in default.
extern const char* cheat;
constexpr const char* kDefaultCheatCode = "purple-widget";
// The key of HIGHSCOR.DAT. The file format depends on it, so it never moves.
constexpr const char* kHighScoreKey = "purple-widget";
