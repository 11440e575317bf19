// The song's module from its score: what serpent-data mod-compose does
// between reading the score and writing the file (the score's form is
// described at the top of mod_compose.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <string>
#include <vector>

namespace compose {

struct Module {
    std::vector<uint8_t> bytes;  // the whole 31-instrument M.K. file
    size_t instruments = 0;
    size_t patterns = 0;   // stored in the file
    size_t positions = 0;  // in the order list
    double seconds = 0;    // until the song starts again, as the game plays it
};

struct Error {
    int line = 0;  // the score's line, from 1; 0 for a fault of the whole song
    std::string message;
};

// False, and what is wrong in `error`, when the score is not one the module
// file and the game's player can hold.
bool ComposeModule(std::istream& score, Module* module, Error* error);

}  // namespace compose
