// Verifying a replay: the game played again in virtual time with no
// display, beside the game's own time. The game is ten minutes of a worm
// that circles an open level (a move every 0.1 s, 6000 frames) and then
// quits; `game_s` is its own time, `game_per_verify` the game time verified
// in a second (the goal: 10 000 or more, 60 ms for the ten minutes).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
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
#include "replay/verify.h"
#include "screen/kv_uti.h"

namespace {

constexpr uint32_t kFrames = 6000;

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

uint32_t frame = 0;
bool frame_poll = false;
void (*recorder_frame)() = nullptr;
void CountFrame() {
    recorder_frame();
    ++frame;
    frame_poll = true;
}

// Right 20 columns, down 10 half rows, left, up, and round again; Esc and J
// after kFrames frames, Space for every box.
uint16_t NextKey() {
    if (!frame_poll) return frame > kFrames ? 0x246A : 0x3920;
    frame_poll = false;
    if (frame > kFrames) return 0x011B;
    static const uint16_t turns[4] = {0x5000, 0x4B00, 0x4800, 0x4D00};
    const uint32_t t = frame % 60;
    if (t == 20) return turns[0];
    if (t == 30) return turns[1];
    if (t == 50) return turns[2];
    if (t == 0) return turns[3];
    return 0;
}

replay::Replay Record(const std::vector<uint8_t>& level) {
    char dir[] = "/tmp/serpent-bench-XXXXXX";
    if (!mkdtemp(dir)) std::abort();
    char here[4096];
    if (!getcwd(here, sizeof here) || chdir(dir) != 0) std::abort();
    std::FILE* f = std::fopen("LEVEL000.LVL", "wb");
    std::fwrite(level.data(), 1, level.size(), f);
    std::fclose(f);
    pc::reset(pc::Options{pc::TimeMode::Virtual, 1000, pc::from_ms(3600 * 1000)});
    InitClock();
    VIDEO_OFFS = 0;
    nomusic = 1;
    replay::Replay got;
    frame = 0;
    frame_poll = false;
    {
        replay::Recorder rec(replay::RecordingSetup{replay::Mode::Virtual, replay::Host::None},
                             [&](const replay::Replay* r, const std::string&) {
                                 if (r) got = *r;
                             });
        recorder_frame = play_frame_hook;
        play_frame_hook = &CountFrame;
        pc::set_idle_hook([] {
            if (uint16_t k = NextKey()) pc::push_key(k);
        });
        try {
            Game();
        } catch (const pc::Halt&) {
            std::fprintf(stderr, "halted at frame %u, %zu keys\n", frame, got.keys.size());
        }
        pc::set_idle_hook(nullptr);
    }
    pc::power_off();
    unlink("LEVEL000.LVL");
    if (chdir(here) != 0) std::abort();
    rmdir(dir);
    return got;
}

void BM_VerifyTenMinuteGame(benchmark::State& state) {
    static const std::vector<uint8_t> level = OpenLevel();
    static const replay::Replay r = Record(level);
    const std::vector<std::vector<uint8_t>> levels{level};
    bool ok = true;
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const replay::Verdict v = replay::verify(r, levels);
        ok = ok && v.ok;
        benchmark::DoNotOptimize(v);
    }
    const double each =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
        double(state.iterations());
    if (!ok) state.SkipWithError("the replay did not verify");
    const double game_s = replay::game_seconds(r.recorded.game_units, r.music);
    state.counters["frames"] = r.recorded.frames;
    state.counters["game_s"] = game_s;
    // Game time per second of verifying: the goal is 10 000 or more.
    state.counters["game_per_verify"] = game_s / each;
}
BENCHMARK(BM_VerifyTenMinuteGame)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace
