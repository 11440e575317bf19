// What the game's current screen waits for, as the game names it. The game
// says it at each screen it shows; the host may show a hint beside the
// picture, and treats the keys around the game by it (a lost focus pauses
// only a game in play; a second set of steering keys counts only there).
// Nothing in the game depends on it.
#pragma once

#include <cstdint>

enum : uint8_t {
    kScreenNone = 0,  // nothing said yet
    kScreenMenu,      // the main menu: n, h, a, q
    kScreenPlay,      // a game in play
    kScreenSpace,     // a box that waits for Space (ready, pause, lost a life, help...)
    kScreenQuestion,  // the question after Esc: yes or no
    kScreenEntry,     // the high-score entry: sign, then name and Enter
    kScreenAnyKey,    // a screen that any key ends (the table, About, a note)
    kScreenFarewell,  // the farewell screen
};

// The game: the screen it shows now (one store; safe from any thread).
void pc_screen(uint8_t screen);

namespace pc {
// The host: the screen the game last named.
uint8_t screen();
}  // namespace pc
