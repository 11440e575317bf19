// Verifying a replay: the game played again in virtual time with no
// display, beside the game's own time. The game is ten minutes of a worm
// that circles an open level (a move every 0.1 s, 6000 frames) and then
// quits; `game_s` is its own time, `game_per_verify` the game time verified
// in a second (the goal: 10 000 or more, 60 ms for the ten minutes).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/circling_game.h"
#include "replay/state.h"
#include "replay/verify.h"

namespace {

constexpr uint32_t kFrames = 6000;

// The ten minutes, recorded in a folder of their own.
replay::Replay Record(const std::vector<uint8_t>& level) {
    char dir[] = "/tmp/serpent-bench-XXXXXX";
    if (!mkdtemp(dir)) std::abort();
    char here[4096];
    if (!getcwd(here, sizeof here) || chdir(dir) != 0) std::abort();
    std::FILE* f = std::fopen("LEVEL000.LVL", "wb");
    std::fwrite(level.data(), 1, level.size(), f);
    std::fclose(f);
    replay::Replay got;
    if (!circling::Record(kFrames, &got))
        std::fprintf(stderr, "the game was not recorded whole (%zu keys)\n", got.keys.size());
    unlink("LEVEL000.LVL");
    if (chdir(here) != 0) std::abort();
    rmdir(dir);
    return got;
}

void BM_VerifyTenMinuteGame(benchmark::State& state) {
    static const std::vector<uint8_t> level = circling::OpenLevel();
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
