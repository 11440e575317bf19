// The X server's word on the window: while the window is open on an X
// server, whether another program took it away (destroyed it), which ends
// the game as closing it does, and whether the connection to the display
// broke. Apart from the window's code, for the X library's many macros.
#pragma once

#include <SDL.h>

#include "host/common/process.h"

namespace host::sdl {

// The status when the display goes away under the game: as when its
// terminal hangs up.
constexpr int kDisplayLostStatus = status_of_signal(SIGHUP);

void watch_x_window(SDL_Window* window);
void unwatch_x_window();
bool x_window_gone();
// Whether the connection to the display broke, and whether the window's
// thread is held for good where it met that (see on_x_io_error).
bool x_display_lost();
bool window_thread_held();
// Called by the window's own thread once it starts.
void mark_window_thread();

}  // namespace host::sdl
