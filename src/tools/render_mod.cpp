// serpent-tools render-mod: plays a module through the game's own loader,
// sequencer and mixer and writes what the timer interrupt mixes, block by
// block, to a WAV file.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "music/snd_mod.h"
#include "music/sound440.h"
#include "platform/machine.h"
#include "tools/tool.h"

namespace {

constexpr const char* kHelp = R"(usage: serpent-tools render-mod IN.mod OUT.wav [--seconds N]

Renders IN.mod as the game plays it: 8-bit unsigned mono at 11000 samples
per second, 220 samples per 50 Hz tick, starting with the tick that starts
the song. Without --seconds it stops where the song ends or first returns
to its first position; with --seconds N it writes exactly N * 50 ticks,
looping as the game does, unless the song ends before.
)";

constexpr uint32_t kRate = 11000;
constexpr int kTicksPerSecond = 50;

void put16(std::vector<uint8_t>& v, uint16_t x) {
    v.push_back(x & 0xFF);
    v.push_back(x >> 8);
}
void put32(std::vector<uint8_t>& v, uint32_t x) {
    put16(v, x & 0xFFFF);
    put16(v, x >> 16);
}

bool write_wav(const char* path, const std::vector<uint8_t>& samples) {
    std::vector<uint8_t> head;
    const uint32_t data_bytes = static_cast<uint32_t>(samples.size());
    for (char c : std::string("RIFF")) head.push_back(c);
    put32(head, 36 + data_bytes);
    for (char c : std::string("WAVEfmt ")) head.push_back(c);
    put32(head, 16);
    put16(head, 1);  // PCM
    put16(head, 1);  // mono
    put32(head, kRate);
    put32(head, kRate);  // bytes per second
    put16(head, 1);      // bytes per frame
    put16(head, 8);      // bits per sample
    for (char c : std::string("data")) head.push_back(c);
    put32(head, data_bytes);

    FILE* f = std::fopen(path, "wb");
    if (!f) {
        std::fprintf(stderr, "render-mod: cannot create %s: %s\n", path, std::strerror(errno));
        return false;
    }
    bool ok = std::fwrite(head.data(), 1, head.size(), f) == head.size();
    if (!samples.empty())
        ok = ok && std::fwrite(samples.data(), 1, samples.size(), f) == samples.size();
    ok = std::fclose(f) == 0 && ok;
    if (!ok) std::fprintf(stderr, "render-mod: cannot write %s: %s\n", path, std::strerror(errno));
    return ok;
}

// True when the coming tick moves on from the song's last row to its first
// position again.
bool tick_wraps() {
    return TICKS == 1 && Pattern_ActPos == 1 && Pattern_TableNr + 1 >= Lied_PatternLen;
}

// The song as the timer plays it, without a timer: the start of playback,
// then one sequencer tick per block.
std::vector<uint8_t> render(long blocks) {
    // As the start of playback does: the first row, and a block mixed into
    // half 0 that the immediate tick replaces before the card gets to it.
    ASM_Init_Stimmen();
    AsmDmaBufPtr = PlayBlk + NowWriteOff;
    Vermische_ASM();
    ModPlay = 1;

    std::vector<uint8_t> out;
    for (long n = 0; blocks < 0 || n < blocks; ++n) {
        if (blocks < 0 && tick_wraps()) break;
        const uint16_t half = NowWriteOff;
        PlayTick();
        out.insert(out.end(), PlayBlk + half, PlayBlk + half + kBlockSize);
        if (ModPlay != 1) break;  // the song stopped itself: nothing more is mixed
    }
    ModPlay = 0;
    return out;
}

// A day of sound is more than any song needs and keeps the WAV under 4 GB.
constexpr long kMaxSeconds = 86400;

bool parse_seconds(const char* text, long* seconds) {
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(text, &end, 10);
    if (*text == 0 || *end != 0 || errno || n < 0 || n > kMaxSeconds) return false;
    *seconds = n;
    return true;
}

int run(int argc, char** argv) {
    const char* in = nullptr;
    const char* out = nullptr;
    long seconds = -1;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            std::fputs(kHelp, stdout);
            return 0;
        }
        if (!std::strcmp(argv[i], "--seconds")) {
            if (i + 1 >= argc || !parse_seconds(argv[i + 1], &seconds)) {
                std::fprintf(stderr, "render-mod: --seconds needs a whole number from 0 to %ld\n",
                             kMaxSeconds);
                return 2;
            }
            ++i;
        } else if (!in) {
            in = argv[i];
        } else if (!out) {
            out = argv[i];
        } else {
            std::fputs(kHelp, stderr);
            return 2;
        }
    }
    if (!in || !out) {
        std::fputs(kHelp, stderr);
        return 2;
    }

    FILE* probe = std::fopen(in, "rb");
    if (!probe) {
        std::fprintf(stderr, "render-mod: cannot open %s: %s\n", in, std::strerror(errno));
        return 1;
    }
    std::fclose(probe);

    // The loader wants the PC's memory for the play buffer; no card is needed.
    pc::reset(pc::Options{});
    open_mod(in);
    if (ErrMod == kModCannotOpen) {
        std::fprintf(stderr, "render-mod: %s is not a module: shorter than its %u-byte header\n",
                     in, unsigned{kModHeaderSize});
        return 1;
    }
    if (ErrMod != kModOk) {
        std::fprintf(stderr,
                     "render-mod: %s cannot be played: a sample of 32768 words or more, or 64 "
                     "patterns or more\n",
                     in);
        return 1;
    }
    const std::vector<uint8_t> samples = render(seconds < 0 ? -1 : seconds * kTicksPerSecond);
    free_mod();
    pc::power_off();
    return write_wav(out, samples) ? 0 : 1;
}

Tool t("render-mod", "renders a module to a WAV file as the game plays it", run);

}  // namespace
