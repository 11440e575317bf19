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
std::vector<std::string> Check(const std::vector<uint8_t>& file);

}  // namespace level
