// The window back-end: the VGA's picture in an SDL2 window, its keys and
// game controllers as BIOS key words.
#pragma once

#include <memory>
#include <string>

#include "host/common/backend.h"

namespace host {

// nullptr, and why in `error`, when no window can open here (no display,
// no font, or a program built without SDL2). Destroying the display closes
// the window.
std::unique_ptr<Display> make_sdl_display(const DisplayOptions& options, std::string* error);

// The window in the program's table of back-ends: "sdl", with SDL's sound
// device (sdl_audio.h).
extern const Backend kSdlBackend;

}  // namespace host
