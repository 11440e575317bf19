// serpent-probe render-mod: plays a module through the game's own loader,
// sequencer and mixer and writes what the timer interrupt mixes, block by
// block, to a WAV file.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <memory>
#include <vector>

#include "music/snd_mod.h"
#include "music/sound440.h"
#include "platform/machine.h"
#include "tools/tool.h"

namespace {

constexpr const char* kHelp = R"(usage: serpent-probe render-mod IN.mod OUT.wav [--seconds N]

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

// The RIFF header of an 8-bit mono WAV holding `data_bytes` bytes.
std::vector<uint8_t> wav_header(uint32_t data_bytes) {
    std::vector<uint8_t> head;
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
    return head;
}

// Where the samples go: straight into the file when it can be gone back to
// for the header's sizes, else gathered first (a pipe).
class WavOut {
  public:
    bool open(const char* path) {
        path_ = path;
        f_ = std::fopen(path, "wb");
        if (!f_) return fail("create");
        // A few large writes instead of one per 4 KiB: a whole song is
        // about a megabyte.
        buf_.reset(new char[kBufSize]);  // left uninitialised: only what is written is touched
        std::setvbuf(f_, buf_.get(), _IOFBF, kBufSize);
        seekable_ = std::fseek(f_, 0, SEEK_SET) == 0;
        if (seekable_) ok_ = put(wav_header(0).data(), 44);
        return ok_ || fail("write");
    }
    void add(const uint8_t* samples, size_t n) {
        if (seekable_) {
            ok_ = ok_ && put(samples, n);
        } else {
            held_.insert(held_.end(), samples, samples + n);
        }
        count_ += n;
    }
    bool close() {
        const std::vector<uint8_t> head = wav_header(static_cast<uint32_t>(count_));
        if (seekable_) {
            ok_ = ok_ && std::fseek(f_, 0, SEEK_SET) == 0 && put(head.data(), head.size());
        } else {
            ok_ = put(head.data(), head.size()) && put(held_.data(), held_.size());
        }
        ok_ = std::fclose(f_) == 0 && ok_;
        f_ = nullptr;
        return ok_ || fail("write");
    }
    ~WavOut() {
        if (f_) std::fclose(f_);
    }

  private:
    bool put(const uint8_t* p, size_t n) { return n == 0 || std::fwrite(p, 1, n, f_) == n; }
    bool fail(const char* what) {
        std::fprintf(stderr, "render-mod: cannot %s %s: %s\n", what, path_, std::strerror(errno));
        return false;
    }
    static constexpr size_t kBufSize = 256 * 1024;
    const char* path_ = "";
    std::unique_ptr<char[]> buf_;  // outlives f_: the destructor closes it first
    FILE* f_ = nullptr;
    bool seekable_ = false, ok_ = true;
    size_t count_ = 0;
    std::vector<uint8_t> held_;
};

// True when the coming tick moves on from the song's last row to its first
// position again.
bool tick_wraps() {
    return TICKS == 1 && Pattern_ActPos == 1 && Pattern_TableNr + 1 >= Lied_PatternLen;
}

// The song as the timer plays it, without a timer: the start of playback,
// then one sequencer tick per block.
void render(long blocks, WavOut* out) {
    // As the start of playback does: the first row, and a block mixed into
    // half 0 that the immediate tick replaces before the card gets to it.
    ASM_Init_Stimmen();
    AsmDmaBufPtr = PlayBlk + NowWriteOff;
    Vermische_ASM();
    ModPlay = 1;

    for (long n = 0; blocks < 0 || n < blocks; ++n) {
        if (blocks < 0 && tick_wraps()) break;
        const uint16_t half = NowWriteOff;
        PlayTick();
        out->add(PlayBlk + half, kBlockSize);
        if (ModPlay != 1) break;  // the song stopped itself: nothing more is mixed
    }
    ModPlay = 0;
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

    // The module is read once, whatever it is: a pipe or FIFO (standard
    // input too) gives its bytes only once.
    const int16_t read = ReadModFile(in);
    if (read != kModOk) {
        char why[400];
        ModFailureText(why, sizeof why);
        if (ModWhy == kModWhyOpen)
            std::fprintf(stderr, "render-mod: cannot open %s: %s\n", in, why);
        else if (ModWhy == kModWhyShort)
            std::fprintf(stderr, "render-mod: %s is not a module: %s\n", in, why);
        else
            std::fprintf(stderr, "render-mod: %s cannot be played: %s\n", in, why);
        return 1;
    }

    // The loader wants the PC's memory for the play buffer; no card is needed.
    pc::reset(pc::Options{});
    open_mod(in);
    if (ErrMod != kModOk) {
        char why[400];
        ModFailureText(why, sizeof why);
        std::fprintf(stderr, "render-mod: %s cannot be played: %s\n", in, why);
        pc::power_off();
        return 1;
    }
    if (ModSignatureKnown == 0)
        std::fprintf(stderr,
                     "render-mod: note: the signature of %s is not one this player knows (M.K., "
                     "M!K!, FLT4, 4CHN); rendered as a four-channel module\n",
                     in);
    WavOut wav;
    bool ok = wav.open(out);
    if (ok) {
        render(seconds < 0 ? -1 : seconds * kTicksPerSecond, &wav);
        ok = wav.close();
    }
    free_mod();
    pc::power_off();
    return ok ? 0 : 1;
}

const Tool render_mod_tool("render-mod", "renders a module to a WAV file as the game plays it",
                           run);

}  // namespace
