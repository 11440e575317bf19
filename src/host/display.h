// A display back-end: shows the emulated PC's frames to a person and turns
// their key presses into BIOS key words (pc::push_key).
#pragma once

#include <functional>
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
// For a program that has work to keep before it ends (the level editor):
// every signal that would end it, besides the faults of a crash, asks it to
// end instead, as Ctrl+C does (pc::request_exit with 128 plus the signal's
// number), in the terminal and in the window alike; SIGQUIT (Ctrl+\) too.
// The program then ends by the signal itself once it has kept its work,
// unless ends_by_its_status() says the status alone tells it. Set before
// the display is made.
void set_signals_ask_to_end(bool on);
bool signals_ask_to_end();
// SIGINT, SIGTERM and SIGHUP: a program ends with 128 plus their number,
// not by the signal.
bool ends_by_its_status(int sig);
// A signal's name for a message ("user signal 1"); async-signal-safe.
const char* signal_name(int sig);

// Mouse buttons pressed on the text page, for a program that asks for them
// (the level editor): column 0..79, row 0..24; button 1 left, 3 right, and
// 1 again while the left button is held and moved to another cell (where
// the back-end can tell). A display asks its terminal or window for the
// mouse only when a sink is set before it is made; the sink is called on
// the display's own thread.
struct MouseEvent {
    int col, row, button;
};
void set_mouse_sink(std::function<void(const MouseEvent&)> sink);
bool mouse_wanted();
void report_mouse(const MouseEvent& event);

}  // namespace host
