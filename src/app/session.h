// One run of a program on the emulated PC: the game, the page, the level
// editor and the demos start the machine through it the same way and end
// it in the same order, whichever way they end.
//
//   app::Session session({.mode = pc::TimeMode::Real});
//   session.show(host::make_tty_display(&error));   // or say why not
//   const int status = session.run([] { return Main(argc, argv); });
//
// While it lives, the machine runs in its time mode, its frames go to the
// display and its sound to the host's output. An exit request (the window
// closed, a signal) ends run() with its status. The end, by end() or by
// the destructor, takes it all down in one order: the frame sink, the
// machine, the sound, the display (which gives the terminal back or closes
// the window), the mouse.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "host/common/audio.h"
#include "host/common/backend.h"
#include "platform/machine.h"
#include "platform/sound.h"

namespace app {

struct SessionOptions {
    pc::TimeMode mode = pc::TimeMode::Real;
    // Day tick count at power-on; -1: the local time since midnight, as a
    // PC's BIOS reads it from its clock.
    int64_t start_ticks = -1;
    // Virtual time only: the run ends with pc::Halt past this (0: never).
    pc::Clocks time_limit = 0;
    // Every key typed waits its turn, however fast (the level editor).
    bool key_backlog = false;
    // Mouse clicks on the text page, for a program that wants them (set
    // before the display is made, which asks its host for the mouse then).
    std::function<void(const host::MouseEvent&)> mouse = nullptr;
};

class Session {
  public:
    explicit Session(const SessionOptions& options);
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Shows the machine's frames on `display` from now on; the session
    // owns it and closes it at the end. False for nullptr (no display).
    bool show(std::unique_ptr<host::Display> display);
    // The same for a display that someone else keeps (the page's, whose
    // last picture stays on the page after the end).
    void show(host::Display& display);
    host::Display* display() const { return shown_; }

    // Plays the machine's sound on the host's device from now on (the
    // session owns it); or on an output that someone else keeps.
    void play(std::unique_ptr<host::Audio> audio);
    void play(pc::SoundOutput& output);
    bool has_sound() const { return audio_ != nullptr || output_ != nullptr; }

    // Runs the program: its result, or the status of the exit request
    // that ended it.
    template <class Program>
    int run(Program&& program) {
        try {
            return program();
        } catch (const pc::Exit& e) {
            exited_ = true;
            return e.code;
        }
    }
    // run() was ended by an exit request.
    bool exited() const { return exited_; }

    // Ends the session now, in the order above; the destructor does
    // nothing more.
    void end();

  private:
    std::unique_ptr<host::Display> display_;
    host::Display* shown_ = nullptr;
    std::unique_ptr<host::Audio> audio_;
    pc::SoundOutput* output_ = nullptr;
    bool mouse_ = false;
    bool exited_ = false;
    bool ended_ = false;
};

}  // namespace app
