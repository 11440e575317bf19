// A display for a tool that shows the emulated PC: the terminal, or the
// window.
//
// serpent-tools itself has no window and loads no SDL, so that the commands
// that convert, check and render start fast. Its other half,
// serpent-tools-sdl, is the same program with the window (src/tools/sdl_*.cpp).
// A command that asks for the window is handed over to it: exec, so it is
// the same process with the same arguments, terminal and exit status. It is
// found only beside this program's own file (/proc/self/exe) or where the
// install puts it relative to that, never through PATH or anything the user
// passes.
#pragma once

#include <memory>
#include <string>

#include "host/common/backend.h"

enum class DisplayKind { Tty, Sdl };

// Opens the display of that kind, or says why not in `error` and returns
// nullptr. The terminal is always there. The window is SDL's, which
// serpent-tools does not load: there the call starts serpent-tools-sdl in
// place of the program, with the same command line, so call it before the
// tool does anything that must not happen twice, such as writing a file or
// setting up the terminal.
std::unique_ptr<host::Display> tools_open_display(DisplayKind kind,
                                                  const host::DisplayOptions& options,
                                                  std::string* error);

// The command line to hand over; serpent-tools' main keeps it first.
void tools_keep_command_line(int argc, char** argv);

// True in serpent-tools-sdl, which has the window; false in serpent-tools.
bool tools_have_window();

// The window itself, in serpent-tools-sdl only (src/tools/sdl_window.cpp):
// a weak symbol, null in a program without it (tools_have_window).
__attribute__((weak)) std::unique_ptr<host::Display> tools_make_window_display(
    const host::DisplayOptions& options, std::string* error);
