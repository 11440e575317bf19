/*
 * Builds a Replay from the game's hook calls: the seed opens a fresh one, frames and key reads
 * fill it, and the end hook adds the result and level hashes and hands it to the callback. The
 * hooks are plain function pointers, so they find their object through `active`, which holds one
 * Recorder at a time.
 */
#include "replay/recorder.h"

#include <algorithm>
#include <ctime>

#include "frontend/settings.h"
#include "game/play.h"
#include "game/records.h"
#include "platform/machine.h"
#include "replay/state.h"
#include "screen/kv_uti.h"

namespace replay {
namespace {
Recorder* active = nullptr;
}

Recorder::Recorder(const RecordingSetup& setup, OnGame on_game)
    : setup_(setup), on_game_(std::move(on_game)) {
    active = this;
    randomize_hook = &Recorder::on_seed;
    play_frame_hook = &Recorder::on_frame;
    game_end_hook = &Recorder::on_end;
    pc::set_key_tap([this](bool take, bool found, uint16_t word) { tap(take, found, word); });
}

Recorder::~Recorder() {
    pc::set_key_tap(nullptr);
    randomize_hook = nullptr;
    play_frame_hook = nullptr;
    game_end_hook = nullptr;
    active = nullptr;
}

void Recorder::on_seed(uint32_t seed) {
    Recorder* r = active;
    if (!r) return;
    // A fresh Replay drops the last game's keys and checkpoints, so one recorder can serve several
    // games in a row.
    r->replay_ = Replay{};
    r->replay_.seed = seed;
    r->replay_.cheat = is_cheatmode_activ == 1;
    r->replay_.music = nomusic == 0;
    r->replay_.mode = r->setup_.mode;
    r->replay_.host = r->setup_.host;
    r->replay_.recorded_at = int64_t(std::time(nullptr));
    r->in_game_ = true;
    r->frame_poll_ = false;
    r->frame_ = 0;
    r->units_ = 0;
}

void Recorder::on_frame() {
    Recorder* r = active;
    if (!r || !r->in_game_) return;
    ++r->frame_;
    r->units_ += frame_units();
    r->frame_poll_ = true;
    if (r->frame_ % kCheckpointInterval == 0) r->replay_.checkpoints.push_back(state_hash());
}

// GetKey peeks before it reads, so a peek that finds a key leaves the mark for the read that
// follows. An empty peek ends the frame's poll: a key taken later in that frame is stored with
// false.
void Recorder::tap(bool take, bool found, uint16_t word) {
    if (!in_game_) return;
    if (!take) {
        if (!found) frame_poll_ = false;
        return;
    }
    replay_.keys.push_back(Key{frame_, frame_poll_, word});
    frame_poll_ = false;
}

void Recorder::on_end() {
    Recorder* r = active;
    if (!r || !r->in_game_) return;
    r->in_game_ = false;
    // A game that never got to its first frame (no level to play) is none.
    if (r->frame_ == 0) return;
    Replay& rp = r->replay_;
    rp.checkpoints.push_back(state_hash());
    rp.recorded = current_result(r->frame_, uint32_t(std::min<uint64_t>(r->units_, ~uint32_t{0})));
    std::string failure;
    // At least one file is hashed: LevelNummer 0 gives LEVEL000 alone, 3 gives 000 to 002.
    const int levels = Player.LevelNummer < 1 ? 1 : Player.LevelNummer;
    for (int i = 0; i < levels && failure.empty(); ++i) {
        std::vector<uint8_t> bytes;
        if (!read_file(level_file_name(i), &bytes, kMaxFileBytes))
            failure = level_file_name(i) + " could no longer be read";
        rp.levels.push_back(sha256(bytes.data(), bytes.size()));
    }
    if (rp.keys.size() > kMaxKeys || r->frame_ > kMaxFrames || r->units_ > kMaxGameUnits)
        failure = "the game ran past the bounds of a replay";
    // The pointer leads into replay_, which the next seed overwrites, so a callback that keeps the
    // game must copy it.
    if (r->on_game_) r->on_game_(failure.empty() ? &rp : nullptr, failure);
}

}  // namespace replay
