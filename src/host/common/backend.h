// The contract between the emulated PC and a back-end that puts it in front
// of a person (the terminal, the window, the page). A back-end is a folder
// of src/host that sees only the emulated PC and host/common, and one line
// in the program's table of back-ends (src/app/backends.cpp). It provides:
//
// - the display: a Display that the program sets as the PC's frame sink
//   (pc::set_frame_sink); present() only copies the frame and hands it over,
//   the drawing happens on the back-end's own time;
// - the sound sink: where it has a sound device, a pc::SoundOutput attached
//   to the card (pc::attach_sound_output, platform/sound.h) while it lives,
//   at the player's loudness (host/common/sound_level.h); host::Audio is
//   what the program holds of it;
// - input in: key presses as BIOS key words made with the shared key table
//   (host/common/keys.h) and queued with host::push_game_key (around.h) or
//   pc::push_key; game controllers through host/common/pad.h; mouse clicks
//   on the text page through report_mouse below, when a program asked;
// - exit requests: closing the window, a hang-up or Ctrl+C end the game
//   with pc::request_exit and the status the program ends with;
// - what it must restore: whatever it changed outside the program (the
//   terminal's modes, the console's palette, the window) is put back when
//   the Display is destroyed, and on every other way out (a signal, a
//   crash, exit()) by what it registered with the process owner
//   (host/common/process.h), in that list's fixed order; the signals that
//   end the program reach it through the same owner (route_signals).
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "host/common/audio.h"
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

// One back-end, as the program's table lists it. `open_audio` is nullptr for
// a back-end without a sound device of its own.
struct Backend {
    const char* name;  // as the player names it: "tty", "sdl", "web"
    std::unique_ptr<Display> (*open_display)(const DisplayOptions& options, std::string* error);
    std::unique_ptr<Audio> (*open_audio)(std::string* error);
};

}  // namespace host
