// A display back-end: shows the emulated PC's frames to a person and turns
// their key presses into BIOS key words (pc::push_key).
#pragma once

#include <memory>
#include <string>

#include "platform/machine.h"

namespace host {

class Display {
public:
    virtual ~Display() = default;
    // Called by the platform on the foreground thread, at most once per
    // 70 Hz frame. Must only copy and hand over; drawing happens elsewhere.
    virtual void present(const pc::Frame& frame) = 0;
};

struct DisplayOptions {
    int scale = 0;          // window: integer zoom of the 720x400 picture; 0: the
                            // largest whose window fits the screen
    bool aspect43 = false;  // window: stretch to a 4:3 monitor's shape
    bool fullscreen = false;
};

// Each returns nullptr and says why in `error` when the back-end cannot run
// here (no terminal, no display, no font...). The display lives until the
// returned object is destroyed, which restores the terminal or closes the
// window.
std::unique_ptr<Display> make_tty_display(std::string* error);
std::unique_ptr<Display> make_sdl_display(const DisplayOptions& options, std::string* error);

}  // namespace host
