#include "frontend/settings.h"

#include <cstdlib>

uint8_t nomusic = 1;
uint16_t SB_PORT = 0x220;
uint16_t SB_PORT12 = 0x22C;
uint8_t SB_IRQ = 5;
uint8_t SB_DMA = 1;

static const char* cheat_from_environment() {
    const char* code = std::getenv("SERPENT_CHEAT_CODE");
    return code && *code ? code : kDefaultCheatCode;
}
const char* cheat = cheat_from_environment();
