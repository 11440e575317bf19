// The terminal back-end: the PC's text page in the terminal through
// ncursesw, the keys typed there as BIOS key words.
#pragma once

#include <memory>
#include <string>

#include "host/common/backend.h"

namespace host {

// nullptr, and why in `error`, when there is no terminal it can use. The
// terminal is the shell's again once the display is destroyed.
std::unique_ptr<Display> make_tty_display(std::string* error);

// The terminal in the program's table of back-ends: "tty", no sound of its
// own.
extern const Backend kTtyBackend;

}  // namespace host
