// The problems that make a level file unfit for the game: values outside the
// limits the game relies on without testing them, a starting worm that is
// misplaced or dies on its first move, and playfields where a number can land
// nowhere or where the worm cannot get to.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace level {

// One message per problem, without the file name; empty for a sound level.
// `file` is a level file's bytes (of any length). Every level the game
// refuses to play gives at least one message; the limits are the game's own
// (game/level.h). Messages that start with kWarning are about levels the
// game plays, though not as meant (a speed of 0 or below, a name longer
// than the status line shows); all others make the level unfit.
std::vector<std::string> Check(const std::vector<uint8_t>& file);

constexpr const char* kWarning = "warning: ";
// True for a message of Check that is a warning.
bool IsWarning(const std::string& message);

}  // namespace level
