/*
 * Starts with music off and picks the access code; an empty variable counts as unset.
 */
#include "frontend/settings.h"

#include <cstdlib>

uint8_t nomusic = 1;

static const char* cheat_from_environment() {
    const char* code = std::getenv("SERPENT_CHEAT_CODE");
    return code && *code ? code : kDefaultCheatCode;
}
const char* cheat = cheat_from_environment();
