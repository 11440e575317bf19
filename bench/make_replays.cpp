// Writes games for the leaderboard server's figures (scripts/figures/server):
// DIR/LEVEL000.LVL, an open level, and DIR/game-N.tsr, N games of a worm
// that circles it (the verification bench's game), the Nth FRAMES + N frames
// long, so that each is a game of its own.
//   make_replays DIR N FRAMES
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frontend/settings.h"
#include "game/play.h"
#include "game/records.h"
#include "platform/machine.h"
#include "replay/format.h"
#include "replay/recorder.h"
#include "replay/state.h"
#include "screen/kv_uti.h"

namespace {

std::vector<uint8_t> OpenLevel() {
    Level_tag l{};
    std::strcpy(l.level_name, "Open");
    l.wurm_beg_len = 10;
    for (int i = 0; i < 10; ++i) l.wurm_beg[i] = {int8_t(30 - i), 10, 3};
    l.wurm_color = 14;
    l.wurm_richtung = 1;
    l.max_bonuspoints = 30000;
    l.bonus_normaldec = 1;
    l.bonus_turbodec = 2;
    l.points_per_zahl = 10;
    l.totpoints = 50;
    l.normal_speed = 466;  // 0.1 s a move
    l.turbo_speed = 233;
    std::vector<uint8_t> bytes(kLevelFileBytes);
    LevelToBytes(l, bytes.data());
    return bytes;
}

uint32_t frames = 0, frame = 0;
bool frame_poll = false;
void (*recorder_frame)() = nullptr;
void CountFrame() {
    recorder_frame();
    ++frame;
    frame_poll = true;
}

uint16_t NextKey() {
    if (!frame_poll) return frame > frames ? 0x246A : 0x3920;
    frame_poll = false;
    if (frame > frames) return 0x011B;
    static const uint16_t turns[4] = {0x5000, 0x4B00, 0x4800, 0x4D00};
    const uint32_t t = frame % 60;
    if (t == 20) return turns[0];
    if (t == 30) return turns[1];
    if (t == 50) return turns[2];
    if (t == 0) return turns[3];
    return 0;
}

bool Record(replay::Replay* out) {
    pc::reset(pc::Options{pc::TimeMode::Virtual, 1000, pc::from_ms(6 * 3600 * 1000)});
    InitClock();
    VIDEO_OFFS = 0;
    nomusic = 1;
    std::strcpy(LevelFileName, "LEVEL000.LVL");
    bool got = false;
    frame = 0;
    frame_poll = false;
    {
        replay::Recorder rec(replay::RecordingSetup{replay::Mode::Virtual, replay::Host::None},
                             [&](const replay::Replay* r, const std::string&) {
                                 if (r) *out = *r, got = true;
                             });
        recorder_frame = play_frame_hook;
        play_frame_hook = &CountFrame;
        pc::set_idle_hook([] {
            if (uint16_t k = NextKey()) pc::push_key(k);
        });
        Game();
        pc::set_idle_hook(nullptr);
    }
    pc::power_off();
    return got;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: make_replays DIR N FRAMES\n");
        return 2;
    }
    const std::string dir = argv[1];
    const int n = std::atoi(argv[2]);
    const uint32_t base = uint32_t(std::atoi(argv[3]));
    if (chdir(dir.c_str()) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    std::string why;
    if (!replay::write_file_atomically("LEVEL000.LVL", OpenLevel(), &why)) {
        std::fprintf(stderr, "make_replays: %s\n", why.c_str());
        return 1;
    }
    for (int i = 0; i < n; ++i) {
        frames = base + uint32_t(i);
        replay::Replay r;
        if (!Record(&r) || !replay::write_file_atomically("game-" + std::to_string(i) + ".tsr",
                                                          replay::encode(r), &why)) {
            std::fprintf(stderr, "make_replays: game %d: %s\n", i, why.c_str());
            return 1;
        }
    }
    return 0;
}
