// The window's line in the program's table of back-ends.
#include "host/sdl/sdl_audio.h"
#include "host/sdl/sdl_display.h"

namespace host {

const Backend kSdlBackend{"sdl", make_sdl_display, open_audio};

}  // namespace host
