// A display for a tool that shows the emulated PC: the terminal, or the
// window.
#pragma once

#include <memory>
#include <string>

#include "host/common/backend.h"

enum class DisplayKind { Tty, Sdl };

// Opens the display of that kind, or says why not in `error` and returns
// nullptr. The terminal is always there. The window is SDL's, which
// serpent-tools does not load: there the call starts serpent-tools-sdl in
// place of the program, with the same command line (see tool.cpp), so call
// it before the tool does anything that must not happen twice, such as
// writing a file or setting up the terminal.
std::unique_ptr<host::Display> tools_open_display(DisplayKind kind,
                                                  const host::DisplayOptions& options,
                                                  std::string* error);

// The window itself, in serpent-tools-sdl only (src/tools/sdl_window.cpp):
// a weak symbol, null in a program without it (tools_have_window).
__attribute__((weak)) std::unique_ptr<host::Display> tools_make_window_display(
    const host::DisplayOptions& options, std::string* error);
