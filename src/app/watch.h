// serpent --replay FILE: a recorded game played again on the game's own
// screen, in real time with the music.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "replay/format.h"

// Reads the replay and its level files (from the replay's directory);
// false with the reason, for the command line, before anything is shown.
bool load_watch(const char* file, replay::Replay* r, std::vector<std::vector<uint8_t>>* levels,
                std::string* why);
// Plays it on the machine that main set up (display and sound). Space
// pauses, + and - change the speed (1x to 16x), Esc ends. `module`: the
// music, or nullptr. Returns the exit status: 0 when the game played to its
// end as recorded or the viewer ended it, 1 when it went another way;
// `outcome` says which, for after the display is closed.
int watch_replay(const replay::Replay& r, const std::vector<std::vector<uint8_t>>& levels,
                 const char* module, std::string* outcome);
