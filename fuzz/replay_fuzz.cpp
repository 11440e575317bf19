// Replays as the verifier meets them. The first byte picks the way in:
//  - even: the rest is a .tsr file. It is read; one that reads is written
//    again and must read back the same, and is played against the
//    harness's own levels when it names them.
//  - odd: the rest makes a game: the cheat mode (bit 1 of the first byte),
//    the seed (4 bytes), then keys of 3 bytes each (frames since the last
//    key, with bit 7 for a frame's own key; the key word). The game is
//    played from those keys alone, its checkpoints and result taken, and
//    the replay so made must then verify exactly as the game went.
// The game may neither hang nor crash: every replay is bounded.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_levels.h"
#include "fuzz_support.h"
#include "replay/format.h"
#include "replay/verify.h"

namespace {

constexpr uint32_t kFrameCap = 20000;

using fuzz::LevelHashes;
using fuzz::Levels;

void FromFile(const uint8_t* data, size_t size) {
    replay::Replay r;
    std::string why;
    if (!replay::decode(data, size, &r, &why)) {
        FUZZ_CHECK(!why.empty());
        return;
    }
    const std::vector<uint8_t> again = replay::encode(r);
    replay::Replay back;
    FUZZ_CHECK(replay::decode(again.data(), again.size(), &back, &why));
    FUZZ_CHECK(back.keys == r.keys && back.checkpoints == r.checkpoints &&
               back.levels == r.levels && back.seed == r.seed && back.recorded == r.recorded);
    if (r.levels.size() > Levels().size() || r.levels != LevelHashes(r.levels.size())) return;
    if (r.recorded.frames > kFrameCap) return;
    const std::vector<std::vector<uint8_t>> levels(Levels().begin(),
                                                   Levels().begin() + long(r.levels.size()));
    const replay::Verdict v = replay::verify(r, levels);
    FUZZ_CHECK(v.ok || !v.reason.empty());
    FUZZ_CHECK(v.found.frames <= r.recorded.frames + 1);
}

void FromKeys(uint8_t first, const uint8_t* data, size_t size) {
    if (size < 4) return;
    replay::Replay r;
    r.cheat = first & 2;
    std::memcpy(&r.seed, data, 4);
    r.levels = LevelHashes(Levels().size());
    uint32_t frame = 0;
    for (size_t at = 4; at + 3 <= size; at += 3) {
        replay::Key k;
        frame += data[at] & 0x7F;
        k.frame = frame;
        k.own = data[at] & 0x80;
        k.word = uint16_t(data[at + 1] | data[at + 2] << 8);
        if (k.frame > kFrameCap) break;
        r.keys.push_back(k);
    }
    r.recorded.frames = kFrameCap;
    std::vector<uint32_t> learned;
    const replay::Verdict first_run = replay::verify(r, Levels(), &learned);
    const bool whole = first_run.ok || (r.cheat && first_run.reason == "played in cheat mode");
    if (!whole) return;  // the keys make no whole game
    FUZZ_CHECK(first_run.found.frames <= kFrameCap);
    FUZZ_CHECK(learned.size() == first_run.found.frames / replay::kCheckpointInterval + 1);
    r.checkpoints = learned;
    r.recorded = first_run.found;
    const std::vector<uint8_t> bytes = replay::encode(r);
    replay::Replay back;
    std::string why;
    // Keys the decoder refuses (a word 0, a frame's own key in frame 0) are
    // refused here too, and made no whole game above unless unread.
    if (!replay::decode(bytes.data(), bytes.size(), &back, &why)) return;
    const replay::Verdict second = replay::verify(back, Levels());
    FUZZ_CHECK(second.found == first_run.found);
    FUZZ_CHECK(second.ok || (r.cheat && second.reason == "played in cheat mode"));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    if (data[0] & 1)
        FromKeys(data[0], data + 1, size - 1);
    else
        FromFile(data + 1, size - 1);
    return 0;
}
