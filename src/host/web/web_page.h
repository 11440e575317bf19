// What the page's JavaScript (library_serpent.js) does for the game: the
// canvas, the sound, the browser's turn, the storage. Plain C calls.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {
// Shows the scan lines `first` .. `first` + `count` - 1 of a 720x400
// picture, 4 bytes (R, G, B, A) a dot.
void serpent_present(const uint8_t* rgba, int first, int count);
// One block of the card's samples (8-bit unsigned mono at `rate`).
void serpent_audio_push(const uint8_t* samples, size_t count, uint32_t rate);
// Gives the browser its turn for up to `ms` milliseconds; returns early when
// the page has something for the game (a key). Suspends the program.
void serpent_sleep(uint32_t ms);
// Writes the game directory to the browser's storage, in the background; a
// failure is reported on the page.
void serpent_sync_files();
// The game has ended with `status`; `notes` (UTF-8 lines) says what kept it
// from doing all it could.
void serpent_game_over(int status, const char* notes);
}
