// What the page's JavaScript (library_serpent.js) does for the game: the
// canvas, the sound, the browser's turn, the storage. Plain C calls.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {
// Shows the scan lines `first` .. `first` + `count` - 1 of a 720x400
// picture, 4 bytes (R, G, B, A) a dot.
void serpent_present(const uint8_t* rgba, int first, int count);
// Shows colour 0 of the scan lines `first` .. `first` + `count` - 1, out of
// 400 at 4 bytes (R, G, B, A) a line, behind the picture's dots of colour 0
// (which are clear).
void serpent_present_color0(const uint8_t* rgba, int first, int count);
// One block of the card's samples (8-bit unsigned mono at `rate`).
void serpent_audio_push(const uint8_t* samples, size_t count, uint32_t rate);
// Gives the browser its turn for up to `ms` milliseconds; returns early when
// the page has something for the game (a key). Suspends the program.
void serpent_sleep(uint32_t ms);
// Stores the files of the game directory named in `names` (one a line) in
// the browser's storage, each as a record of its own; with `only_new`, a
// file another tab stored meanwhile stays as it is. Returns 0 once they are
// stored, 1 when the browser refused or did not answer in time (the page
// says so). Suspends the program until then.
int serpent_store_files(const char* names, int only_new);
// Stores the named files (one a line) as they are now, without waiting for
// the storage: a failure is said under the picture.
void serpent_store_files_soon(const char* names);
// Around a high-score save: takes the lock on the table that spans the
// browser's tabs and puts the stored table into the game directory (0), then
// stores the table just written and gives the lock back (1). Each wait has
// a time limit. Suspends the program until then.
void serpent_table_save(int phase);
// A game entered the high-score table: the name and sign just typed (UTF-8)
// and the file of its replay in the game directory, for the page to offer
// to its leaderboard.
void serpent_entry_saved(const char* name, const char* sign, const char* replay_file);
// The game has ended with `status`; `notes` (UTF-8 lines) says what kept it
// from doing all it could.
void serpent_game_over(int status, const char* notes);
}
