// serpent-tools level edit: the command line, the machine and the display
// around the editor's screens.
#pragma once

#include <string>

namespace level_edit {

// The subcommand: serpent-tools level edit FILE [--display tty|sdl] ...
int EditCommand(int argc, char** argv);
std::string EditUsage();  // what --help shows

}  // namespace level_edit
