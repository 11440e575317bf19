// The play loop and the level sequence of one game.
#pragma once

#include <cstdint>

constexpr int16_t kPlayLevelDone = 1;
constexpr int16_t kPlayDied = 2;
constexpr int16_t kPlayQuit = 3;

// 0: a game starts at level 1, as the game has it. N: practice, set by the
// program's --level: each game starts at level N (the status line shows
// N), and its result enters no high-score table.
extern int16_t PracticeLevel;

// One whole game, from level 1 (or PracticeLevel) to the end, the last life
// or a quit.
void Game();
// One attempt at the loaded level: 1 completed, 2 died, 3 quit.
int16_t PlayWurm();
// Box with WaitTxtArr[txtnr] over the playfield until <SPACE>.
void WaitBox(int16_t txtnr);
// Asks whether to leave the game: -1 yes, 0 no.
int16_t ZuMainMenu();
void ShowHelpBox();
// Waits until `wt` clock units have passed since my_time.
void My_Delay(int32_t wt);

// A recording or a replay follows the game through these; unset, nothing
// happens. PlayWurm calls play_frame_hook at the start of every frame, just
// before it reads the frame's key; Game calls game_end_hook as it returns.
// (A game starts with randomize_hook, game/records.h.)
extern void (*play_frame_hook)();
extern void (*game_end_hook)();
