// Plays a replay again in virtual time, with no display, and finds its
// result itself.
#pragma once

#include <string>
#include <vector>

#include "replay/format.h"

namespace replay {

struct Verdict {
    bool ok = false;      // a whole, valid game that ends as a game ends
    bool played = false;  // the game was played (found holds its result)
    std::string reason;   // why not, when not ok
    Result found;
};

// A directory of its own with just the replay's level files, the current
// directory while it lives (the game reads its levels from there).
class LevelDir {
  public:
    LevelDir(const std::vector<std::vector<uint8_t>>& levels, std::string* why);
    ~LevelDir();
    LevelDir(const LevelDir&) = delete;
    LevelDir& operator=(const LevelDir&) = delete;
    bool ready() const { return ready_; }

  private:
    std::string dir_, back_;
    std::vector<std::string> files_;
    bool ready_ = false;
};

// The level files the replay names, LEVEL000.LVL on, read from `dir`: false
// with the first that is missing or differs (by name and hash).
bool load_levels(const Replay& r, const std::string& dir, std::vector<std::vector<uint8_t>>* out,
                 std::string* why);
// Plays the game with these level files. Powers the machine on afresh (in
// virtual time) and off again.
// With `learn`, the replay's checkpoints are not checked but collected
// there (the end one last), and the recorded result is not compared.
Verdict verify(const Replay& r, const std::vector<std::vector<uint8_t>>& levels,
               std::vector<uint32_t>* learn = nullptr);

}  // namespace replay
