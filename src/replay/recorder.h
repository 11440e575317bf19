// Records every game played while it lives, through the game's hooks (the
// seed, the frames, the end) and the keyboard service's tap: what the game
// saw, where it saw it, and checkpoints of its state.
#pragma once

#include <functional>
#include <string>

#include "replay/format.h"

namespace replay {

struct RecordingSetup {
    Mode mode = Mode::Real;
    Host host = Host::Terminal;
};

class Recorder {
  public:
    // `on_game` gets each game as it ends, with its levels read from the
    // current directory; a game that could not be recorded whole (a level
    // file that can no longer be read) comes with the reason instead.
    using OnGame = std::function<void(const Replay* replay, const std::string& failure)>;
    Recorder(const RecordingSetup& setup, OnGame on_game);
    ~Recorder();
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

  private:
    static void on_seed(uint32_t seed);
    static void on_frame();
    static void on_end();
    void tap(bool take, bool found, uint16_t word);

    RecordingSetup setup_;
    OnGame on_game_;
    bool in_game_ = false;
    bool frame_poll_ = false;  // the next key access is the frame's own poll
    uint32_t frame_ = 0;
    uint64_t units_ = 0;
    Replay replay_;
};

}  // namespace replay
