// The music's hot paths: one 220-sample block of the four-channel mixer, one
// whole timer tick (row set-up when due, then the block), and a whole song
// from its first tick to its wrap, as `serpent-probe render-mod` plays it.
//
// The song is the bundled SERPENT.MOD when it sits in the build's gamedata
// folder beside this program's folder (or at $SERPENT_BENCH_MOD), else a
// four-channel song made here. "music_s" is seconds of music per second.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "music/snd_mod.h"
#include "music/sound440.h"
#include "platform/machine.h"

namespace {

constexpr double kBlocksPerSecond = 50;

// ---- The mixer alone ----------------------------------------------------------------

struct Samples {
    std::vector<int8_t> bytes;
    Samples() : bytes(20000) {
        uint32_t x = 12345;
        for (int8_t& b : bytes) {
            x = x * 1103515245u + 12345u;
            b = static_cast<int8_t>(x >> 24);
        }
    }
};

// Channel k plays a looping sample at a step that is not a whole number, as
// most notes are.
void set_channel(int k, const int8_t* data, uint16_t whole, uint16_t frac, int8_t vol) {
    const int8_t** dat[] = {&DAT1, &DAT2, &DAT3, &DAT4};
    uint16_t* epos[] = {&EPOS1, &EPOS2, &EPOS3, &EPOS4};
    uint16_t* rpos[] = {&RPOS1, &RPOS2, &RPOS3, &RPOS4};
    int8_t* v[] = {&VOL1, &VOL2, &VOL3, &VOL4};
    uint16_t* vk[] = {&VK1, &VK2, &VK3, &VK4};
    uint16_t* nk[] = {&NK1, &NK2, &NK3, &NK4};
    uint16_t* vki[] = {&VKI1, &VKI2, &VKI3, &VKI4};
    uint16_t* nki[] = {&NKI1, &NKI2, &NKI3, &NKI4};
    *dat[k] = data;
    *rpos[k] = 4000;
    *epos[k] = 20000;
    *v[k] = vol;
    *vk[k] = *nk[k] = 0;
    *vki[k] = whole;
    *nki[k] = frac;
}

void silence_all() {
    for (int k = 0; k < 4; ++k) set_channel(k, nullptr, 0, 0, 0);
    EPOS1 = RPOS1 = EPOS2 = RPOS2 = EPOS3 = RPOS3 = EPOS4 = RPOS4 = 0;
}

void mix_blocks(benchmark::State& state) {
    uint8_t block[kBlockSize];
    for (auto _ : state) {
        AsmDmaBufPtr = block;
        Vermische_ASM();
        benchmark::DoNotOptimize(block);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlockSize);
    state.counters["music_s"] = benchmark::Counter(double(state.iterations()) / kBlocksPerSecond,
                                                   benchmark::Counter::kIsRate);
}

void BM_Mixer_FourChannels(benchmark::State& state) {
    static Samples s;
    // Steps of the periods 428, 339, 214 and 107.
    set_channel(0, s.bytes.data(), 0, 349, 64);
    set_channel(1, s.bytes.data(), 1, 0, 40);
    set_channel(2, s.bytes.data(), 1, 258, 33);
    set_channel(3, s.bytes.data(), 3, 76, 20);
    mix_blocks(state);
}
BENCHMARK(BM_Mixer_FourChannels);

void BM_Mixer_OneChannel(benchmark::State& state) {
    static Samples s;
    silence_all();
    set_channel(0, s.bytes.data(), 1, 258, 64);
    mix_blocks(state);
}
BENCHMARK(BM_Mixer_OneChannel);

void BM_Mixer_Silent(benchmark::State& state) {
    silence_all();
    mix_blocks(state);
}
BENCHMARK(BM_Mixer_Silent);

// ---- Sequencer and mixer: the song --------------------------------------------------

void put_be16(std::vector<uint8_t>& v, size_t at, uint16_t x) {
    v[at] = x >> 8;
    v[at + 1] = x & 0xFF;
}

// Four patterns with a note on every channel in every row, volume changes
// throughout and a tempo change in each pattern; four looping instruments.
std::vector<uint8_t> made_song() {
    static const uint16_t kPeriods[] = {428, 381, 339, 320, 285, 254, 226, 214,
                                        856, 762, 678, 640, 570, 508, 453, 107};
    constexpr int kPatterns = 4;
    constexpr uint16_t kWords = 2000;
    std::vector<uint8_t> v(1084 + kPatterns * 1024, 0);
    std::memcpy(&v[0], "bench", 5);
    for (int i = 0; i < 4; ++i) {
        const size_t at = 20 + 30 * i;
        put_be16(v, at + 22, kWords);
        v[at + 25] = 48;
        put_be16(v, at + 26, 500);
        put_be16(v, at + 28, kWords - 500);
    }
    v[950] = kPatterns;
    for (int p = 0; p < kPatterns; ++p) v[952 + p] = static_cast<uint8_t>(p);
    std::memcpy(&v[1080], "M.K.", 4);
    for (int p = 0; p < kPatterns; ++p) {
        for (int r = 0; r < 64; ++r) {
            for (int c = 0; c < 4; ++c) {
                uint8_t* cell = &v[1084 + p * 1024 + r * 16 + c * 4];
                const uint8_t ins = static_cast<uint8_t>(c + 1);
                const uint16_t period = kPeriods[(r + 5 * c + p) % 16];
                uint8_t effect = 0x0C, param = static_cast<uint8_t>(16 + (r * 7 + c * 11) % 48);
                if (c == 3 && r == 0) effect = 0x0F, param = static_cast<uint8_t>(4 + p);
                cell[0] = static_cast<uint8_t>((ins & 0xF0) | (period >> 8));
                cell[1] = period & 0xFF;
                cell[2] = static_cast<uint8_t>((ins & 0x0F) << 4 | effect);
                cell[3] = param;
            }
        }
    }
    uint32_t x = 99;
    for (int i = 0; i < 4 * kWords * 2; ++i) {
        x = x * 1103515245u + 12345u;
        v.push_back(static_cast<uint8_t>(x >> 24));
    }
    return v;
}

std::string bundled_song() {
    if (const char* path = std::getenv("SERPENT_BENCH_MOD"); path && *path) return path;
    std::error_code ec;
    const auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return {};
    const auto song = exe.parent_path().parent_path() / "gamedata" / "SERPENT.MOD";
    return std::filesystem::exists(song, ec) ? song.string() : std::string{};
}

// Loads the song once for all benchmarks; `name` says which it is.
bool load_song(std::string* name) {
    static bool loaded = false;
    static std::string which;
    if (!loaded) {
        pc::reset(pc::Options{});
        std::string path = bundled_song();
        which = path.empty() ? "made-up song" : std::filesystem::path(path).filename().string();
        if (path.empty()) {
            path = (std::filesystem::temp_directory_path() /
                    ("serpent-bench-" + std::to_string(::getpid()) + ".mod"))
                       .string();
            const std::vector<uint8_t> bytes = made_song();
            FILE* f = std::fopen(path.c_str(), "wb");
            if (!f) return false;
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
            open_mod(path.c_str());
            std::remove(path.c_str());
        } else {
            open_mod(path.c_str());
        }
        loaded = ErrMod == kModOk;
    }
    *name = which;
    return loaded;
}

// Back to the song's first tick, as the start of playback leaves it.
void rewind_song() {
    Pattern_TableNr = 0;
    Pattern_ActPos = kRowsPerPattern;
    Pattern_PlayPos = static_cast<uint16_t>(Pattern_Table[0] * kPatternSize);
    SPEED = 6;
    TICKS = 6;
    NowWriteOff = 0;
    ASM_Init_Stimmen();
    ModPlay = 1;
}

void BM_Tick(benchmark::State& state) {
    std::string name;
    if (!load_song(&name)) {
        state.SkipWithError("the song did not load");
        return;
    }
    state.SetLabel(name);
    rewind_song();
    for (auto _ : state) {
        PlayTick();
        if (ModPlay != 1) rewind_song();  // a song that stops itself
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kBlockSize);
    state.counters["music_s"] = benchmark::Counter(double(state.iterations()) / kBlocksPerSecond,
                                                   benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Tick);

// From the first tick until the song first wraps to its first position:
// what render-mod does between loading and writing.
void BM_WholeSong(benchmark::State& state) {
    std::string name;
    if (!load_song(&name)) {
        state.SkipWithError("the song did not load");
        return;
    }
    state.SetLabel(name);
    int64_t blocks = 0;
    for (auto _ : state) {
        rewind_song();
        // Up to the tick that would go back to the first position.
        while (ModPlay == 1 &&
               !(TICKS == 1 && Pattern_ActPos == 1 && Pattern_TableNr + 1 >= Lied_PatternLen)) {
            PlayTick();
            ++blocks;
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(blocks * kBlockSize);
    state.counters["song_s"] = double(blocks) / kBlocksPerSecond / double(state.iterations());
    state.counters["music_s"] =
        benchmark::Counter(double(blocks) / kBlocksPerSecond, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WholeSong)->Unit(benchmark::kMillisecond);

}  // namespace
