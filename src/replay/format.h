// The replay file (.tsr): what a game saw, enough to play it again exactly.
// doc/replay-format.md describes the bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "replay/sha256.h"

namespace replay {

constexpr uint16_t kFormatVersion = 1;
// The game's rules (the system code's behaviour). A change that plays a
// recorded game differently raises it; a replay of another version is not
// played.
constexpr uint16_t kRulesVersion = 1;
constexpr uint16_t kCheckpointInterval = 256;  // frames

// Hard bounds. A game of several hours is a few tens of kilobytes.
constexpr size_t kMaxFileBytes = 1 << 20;
constexpr uint16_t kMaxLevels = 1000;
constexpr uint32_t kMaxKeys = 1000000;
constexpr uint32_t kMaxFrames = 4000000;
// 48 hours of the game's own time, in clock units (256 timer input clocks).
constexpr uint32_t kMaxGameUnits = uint32_t(48ull * 3600 * 1193182 / 256);

enum class Host : uint8_t { None = 0, Terminal = 1, Window = 2, Page = 3 };
enum class Mode : uint8_t { Virtual = 0, Real = 1, SingleThread = 2 };

// One key the game took, at its place: the play-loop frame it was taken in
// (frames count from 1; frame 0 is before the first frame), and whether it
// was that frame's own key (read by the frame's GetKey) or a later one, read
// by a box in that frame or between it and the next frame.
struct Key {
    uint32_t frame = 0;
    bool own = false;
    uint16_t word = 0;
    bool operator==(const Key&) const = default;
};

struct Result {
    int32_t score = 0;
    int16_t level = 0;
    int16_t lives = 0;
    uint32_t frames = 0;
    uint32_t game_units = 0;  // the frames' own lengths, in clock units
    bool operator==(const Result&) const = default;
};

struct Replay {
    uint16_t rules = kRulesVersion;
    bool cheat = false;  // the cheat mode at the start
    bool music = false;  // music played (it changes the pace, not the game)
    Mode mode = Mode::Virtual;
    Host host = Host::None;
    uint32_t seed = 0;           // what randomize() seeded the generator with
    Result recorded;             // for showing only: nothing that checks trusts it
    int64_t recorded_at = 0;     // seconds since 1970, 0 unknown
    std::vector<Sha256> levels;  // LEVEL000.LVL on, as the game loaded them
    std::vector<Key> keys;
    // The state's short hash at every kCheckpointInterval-th frame's start,
    // then at the end: recorded.frames / kCheckpointInterval + 1 of them.
    std::vector<uint32_t> checkpoints;
};

// The hash of the whole level set: SHA-256 of the level hashes in order.
Sha256 level_set_hash(const std::vector<Sha256>& levels);

std::vector<uint8_t> encode(const Replay& r);
// False with the reason when the bytes are no whole replay of this format.
bool decode(const uint8_t* data, size_t size, Replay* out, std::string* why);

const char* host_name(Host h);
const char* mode_name(Mode m);
// The game's own time in seconds: clock units pass 1.37 times as fast with
// the music (its timer steps the day count 25 times a second).
double game_seconds(uint32_t units, bool music);

}  // namespace replay
