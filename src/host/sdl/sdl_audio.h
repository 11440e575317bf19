// The SDL2 audio back-end: plays what the emulated Sound Blaster plays.
#pragma once

#include <memory>
#include <string>

#include "host/common/audio.h"

namespace host {

// Opens the default SDL2 audio device (SDL_AUDIODRIVER picks the driver) and
// attaches it as the card's output. Call it before the game resets the card
// (INIT_SOUND). Returns nullptr and says why in `error` when no device can
// be opened (or the program was built without SDL2): the game then runs
// silent.
std::unique_ptr<Audio> open_audio(std::string* error);

}  // namespace host
