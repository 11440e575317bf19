/*
 * Plays a replay back by standing in for the keyboard and checks that the game takes the same
 * course. on_frame_hook opens each frame and compares the state's hash at checkpoints; source then
 * hands out the keys recorded for that frame. Both work on frame_, next_ (the first key not yet
 * taken) and frame_poll_, and throw Diverged at a mismatch. Once the game has ended, finish looks
 * for leftover keys and compares the end checkpoint.
 */
#include "replay/playback.h"

#include "game/play.h"
#include "game/records.h"
#include "platform/machine.h"
#include "replay/state.h"
#include "screen/kv_uti.h"

namespace replay {
namespace {
Playback* active = nullptr;

std::string hex32(uint32_t v) {
    char s[12];
    std::snprintf(s, sizeof s, "%08x", v);
    return s;
}
}  // namespace

// The initializers save the hooks before the body replaces them. The destructor puts them back, so
// nested playbacks have to end in reverse order.
Playback::Playback(const Replay& replay)
    : replay_(replay),
      old_seed_(randomize_hook),
      old_frame_(play_frame_hook),
      old_end_(game_end_hook),
      old_tap_(pc::set_key_tap(nullptr)),
      old_active_(active) {
    active = this;
    SetRandomizeSeed(replay.seed);
    is_cheatmode_activ = replay.cheat ? 1 : 0;
    randomize_hook = nullptr;
    play_frame_hook = &Playback::on_frame_hook;
    game_end_hook = nullptr;
    pc::set_key_source([this](uint16_t* word, bool take) { return source(word, take); });
}

Playback::~Playback() {
    pc::set_key_source(nullptr);
    pc::set_key_tap(std::move(old_tap_));
    randomize_hook = old_seed_;
    play_frame_hook = old_frame_;
    game_end_hook = old_end_;
    SetRandomizeSeed(-1);
    active = old_active_;
}

void Playback::on_frame_hook() {
    Playback* p = active;
    if (!p) return;
    const std::vector<Key>& keys = p->replay_.keys;
    // source gives out a key only while frame_ equals its frame, so one still waiting when the
    // next frame begins would never be taken.
    if (p->next_ < keys.size() && keys[p->next_].frame <= p->frame_)
        throw Diverged("key " + std::to_string(p->next_ + 1) + " cannot arrive: it lies in frame " +
                       std::to_string(keys[p->next_].frame) +
                       ", where the game reads no more keys");
    ++p->frame_;
    p->units_ += frame_units();
    p->frame_poll_ = true;
    if (p->frame_ > p->replay_.recorded.frames)
        throw Diverged("the game goes on past the replay's last frame, " +
                       std::to_string(p->replay_.recorded.frames));
    if (p->frame_ > kMaxFrames) throw Diverged("the game runs past the bound on frames");
    if (p->units_ > kMaxGameUnits) throw Diverged("the game runs past the bound on game time");
    if (p->frame_ % kCheckpointInterval == 0 && p->learn) {
        p->learn->push_back(state_hash());
    } else if (p->frame_ % kCheckpointInterval == 0) {
        // Frame 256 uses entry 0, frame 512 entry 1. With the checkpoint count that decode insists
        // on, the frame check above keeps the index below the last entry, which is left for
        // finish.
        const uint32_t want = p->replay_.checkpoints[p->frame_ / kCheckpointInterval - 1];
        const uint32_t have = state_hash();
        if (want != have)
            throw Diverged("checkpoint at frame " + std::to_string(p->frame_) +
                           " differs: " + "recorded " + hex32(want) + ", played " + hex32(have));
    }
    if (p->on_frame) p->on_frame(p->frame_);
    // The frame's wait (My_Delay) ends once the clock has passed my_time
    // and the frame's length: moving the frame's start back shortens it.
    if (p->pace <= 0)
        my_time = -0x40000000;
    else if (p->pace < 1)
        my_time -= int32_t(double(Env.speed) * (1.0 - p->pace));
}

// With take false the key is only looked at, and the next call returns it again.
bool Playback::source(uint16_t* word, bool take) {
    const std::vector<Key>& keys = replay_.keys;
    const Key* k = next_ < keys.size() && keys[next_].frame == frame_ ? &keys[next_] : nullptr;
    if (frame_poll_) {
        if (k && k->own) {
            if (word) *word = k->word;
            if (take) {
                ++next_;
                frame_poll_ = false;
            }
            return true;
        }
        frame_poll_ = false;  // the frame's own poll finds no key
        // A look may report no key, but a take has to deliver one, so it goes on to the box keys.
        if (!take) return false;
    }
    if (k && !k->own) {
        // announced_ limits the callback to once for each key, however often the game looks before
        // taking it.
        if (on_box_key && announced_ != next_) {
            announced_ = next_;
            on_box_key();
        }
        if (word) *word = k->word;
        if (take) ++next_;
        return true;
    }
    if (k && k->own)
        throw Diverged("key " + std::to_string(next_ + 1) + " cannot arrive: a frame's own key " +
                       "where the game reads a box's key, in frame " + std::to_string(frame_));
    // Past the frame's own poll, even a look that finds nothing throws instead of returning false.
    if (next_ >= keys.size())
        throw Diverged("the replay ends while the game waits for a key, in frame " +
                       std::to_string(frame_) + " (truncated?)");
    throw Diverged("the game waits for a key in frame " + std::to_string(frame_) +
                   " where the replay has none");
}

// Call it once, after the game has ended; why must not be null here, unlike in decode.
bool Playback::finish(std::string* why) {
    const std::vector<Key>& keys = replay_.keys;
    if (next_ < keys.size()) {
        *why = std::to_string(keys.size() - next_) + " keys are left after the game ended, the " +
               "first in frame " + std::to_string(keys[next_].frame);
        return false;
    }
    if (!learn && frame_ != replay_.recorded.frames) {
        *why = "the game ended after " + std::to_string(frame_) + " frames, the replay after " +
               std::to_string(replay_.recorded.frames);
        return false;
    }
    // When learning, the end hash goes in behind those from on_frame_hook: a game of 600 frames
    // adds hashes for frames 256 and 512, then this one.
    if (learn) {
        learn->push_back(state_hash());
        return true;
    }
    const uint32_t want = replay_.checkpoints.back(), have = state_hash();
    if (want != have) {
        *why = "the end checkpoint (frame " + std::to_string(frame_) + ") differs: recorded " +
               hex32(want) + ", played " + hex32(have);
        return false;
    }
    return true;
}

}  // namespace replay
