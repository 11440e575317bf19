// The window of tools_open_display, in serpent-tools-sdl.
#include "tools/open_display.h"

#include "host/sdl/sdl_display.h"

// Linking this definition gives the weak symbol an address, so tools_have_window returns true in
// this program.
std::unique_ptr<host::Display> tools_make_window_display(const host::DisplayOptions& options,
                                                         std::string* error) {
    return host::make_sdl_display(options, error);
}
