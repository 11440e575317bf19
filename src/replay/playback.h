// Plays a replay's keys to the game at their places, and checks the game
// against the replay's checkpoints as it goes.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "replay/format.h"

namespace replay {

// Thrown out of the game when it goes another way than the replay: the
// reason says where.
struct Diverged : std::runtime_error {
    explicit Diverged(const std::string& why) : std::runtime_error(why) {}
};

class Playback {
  public:
    // Sets the seed and the cheat mode, and installs the hooks and the key
    // source until it is destroyed. Call pc::reset() before, not after.
    explicit Playback(const Replay& replay);
    ~Playback();
    Playback(const Playback&) = delete;
    Playback& operator=(const Playback&) = delete;

    // Called at the start of every frame, after the checks (a viewer paces
    // and pauses there).
    std::function<void(uint32_t frame)> on_frame;
    // Called before a box is given its next key (a viewer lets the box be
    // seen first).
    std::function<void()> on_box_key;
    // The part of each frame's time that the game waits out: 1 as
    // recorded, 0.5 twice as fast, 0 not at all (a verifier: the game's
    // course does not depend on its pace, and its own time is counted from
    // the frames).
    double pace = 1.0;
    // When set, the checkpoints are not compared but collected here, the
    // end one last (finish()): a game played from keys alone becomes a
    // replay that way.
    std::vector<uint32_t>* learn = nullptr;

    uint32_t frames() const { return frame_; }
    uint32_t game_units() const { return uint32_t(units_); }
    // Once Game() has returned: true when the replay was used up exactly
    // and the end checkpoint agrees; else false with the reason.
    bool finish(std::string* why);

  private:
    static void on_frame_hook();
    bool source(uint16_t* word, bool take);

    const Replay& replay_;
    // What was there before, given back at the end.
    void (*old_seed_)(uint32_t);
    void (*old_frame_)();
    void (*old_end_)();
    std::function<void(bool, bool, uint16_t)> old_tap_;
    Playback* old_active_;
    size_t next_ = 0;  // the next key to give
    uint32_t frame_ = 0;
    uint64_t units_ = 0;
    bool frame_poll_ = false;
    size_t announced_ = ~size_t{0};  // the box key on_box_key was called for
};

}  // namespace replay
