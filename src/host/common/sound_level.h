// The loudness of the game's sound, around the game: a volume and a mute
// that the player sets with keys the game never reads (F8 mute, F9 quieter,
// F10 louder, in every host) or in the settings. The game's own sound is
// untouched; the sound output scales what it plays.
#pragma once

#include <cstdint>

namespace host {

constexpr int kVolumeStep = 10;  // percent a key press changes

// Thread-safe.
void set_volume(int percent);  // clamped to 0..100
int volume();
void set_muted(bool muted);
bool muted();
// What the output multiplies by: 0..100, 0 when muted.
int loudness();

// The keys: true for F8, F9 and F10 (1-based function key numbers), which
// it has then handled; false for any other, and for every key until the
// program turns them on (the game does; the tools see every key as typed).
// A function key with Shift, Ctrl or Alt is never one of them.
void set_sound_keys(bool on);
bool sound_key(int function_key);

// Applies loudness() to `count` unsigned 8-bit samples (silence at 128).
void scale_u8(uint8_t* samples, int count);

}  // namespace host
