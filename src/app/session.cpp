/*
 * Connects a display, a sound output and a mouse sink to the emulated machine and disconnects them
 * in a fixed order. Owned and borrowed devices share one path, and end() destroys only the owned
 * ones.
 */
#include "app/session.h"

namespace app {

Session::Session(const SessionOptions& options) {
    pc::reset(pc::Options{.mode = options.mode,
                          .start_ticks = options.start_ticks,
                          .time_limit = options.time_limit});
    if (options.key_backlog) pc::set_key_backlog(true);
    if (options.mouse) {
        host::set_mouse_sink(options.mouse);
        mouse_ = true;
    }
}

Session::~Session() {
    end();
}

bool Session::show(std::unique_ptr<host::Display> display) {
    if (!display) return false;
    display_ = std::move(display);
    show(*display_);
    return true;
}

void Session::show(host::Display& display) {
    shown_ = &display;
    // The sink holds a bare pointer to the display, so end() must clear it before the display
    // goes.
    pc::set_frame_sink([shown = shown_](const pc::Frame& frame) { shown->present(frame); });
}

void Session::play(std::unique_ptr<host::Audio> audio) {
    audio_ = std::move(audio);
}

void Session::play(pc::SoundOutput& output) {
    output_ = &output;
    pc::attach_sound_output(output_);
}

// Runs once; the flag makes the destructor's call harmless after an explicit end().
void Session::end() {
    if (ended_) return;
    ended_ = true;
    pc::set_frame_sink(nullptr);
    pc::power_off();
    audio_.reset();
    if (output_) pc::detach_sound_output(output_);
    output_ = nullptr;
    shown_ = nullptr;
    display_.reset();
    if (mouse_) host::set_mouse_sink(nullptr);
}

}  // namespace app
