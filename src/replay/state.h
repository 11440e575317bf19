// What a recording and a replay both look at in the running game.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "replay/format.h"

namespace replay {

// A short hash of the game's state: the worm, the number out, the score,
// the bonus, the lives and the level (FNV-1a, 32 bits).
uint32_t state_hash();
// The result as the game's records hold it (the frames and game time are
// the counter's).
Result current_result(uint32_t frames, uint32_t game_units);
// The length of the frame about to be played, in clock units.
uint32_t frame_units();

// "LEVEL007.LVL" for 7.
std::string level_file_name(int nr);
// Reads a whole file of at most `limit` bytes; false when it cannot.
bool read_file(const std::string& path, std::vector<uint8_t>* out, size_t limit);
// Writes a file whole under a temporary name beside it and renames it into
// place, so that a reader finds the old file or the new one; false with
// the reason otherwise.
bool write_file_atomically(const std::string& path, const std::vector<uint8_t>& bytes,
                           std::string* why);

}  // namespace replay
