// A level file as the game meets it: the game's own check and the level
// tool's (which must refuse whatever the game refuses), the way from the image to the text form and
// back, and, for a level the game accepts, a few hundred frames of play in virtual time with keys
// from the input. The file is the first and the second level, so that a completed level leads on to
// the next.
//
// Input: the level file (its first 3642 bytes; a shorter input is a short
// file), then one byte per key poll: bits 0..4 choose the key, bits 5..7
// how many polls then find no key. Four of the 32 choices hand the steering
// to an autopilot that heads for the number, for 8 to 64 polls, so that
// numbers get eaten, the worm grows and levels are completed.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "game/level.h"
#include "game/play.h"
#include "game/records.h"
#include "platform/machine.h"
#include "screen/kv_uti.h"
#include "tools/level_check.h"
#include "tools/level_format.h"

namespace {

// BIOS key words, scan code high, character low. 0: no key, 1: autopilot.
// clang-format off
constexpr uint16_t kKeys[32] = {
    0,      0,      0,      0,      0,      0,      0,      0,       // nothing
    0x4800, 0x5000, 0x4B00, 0x4D00, 1,      1,      1,      1,       // up down left right, auto
    0x1E61, 0x3920, 0x3920, 0x1970, 0x3B00, 0x011B, 0x244A, 0x316E,  // a sp sp p F1 Esc J n
    0x2600, 0x1900, 0x3100, 0x2F00, 0x1E41, 0x1950, 0x2D78, 0x246A,  // Alt+L P N V, A P x j
};
// clang-format on

constexpr int kMaxPolls = 1200;                              // key polls in play and boxes
constexpr pc::Clocks kMaxTime = 300 * uint64_t{pc::kPitHz};  // virtual time

constexpr uint16_t kUp = 0x4800, kDown = 0x5000, kLeft = 0x4B00, kRight = 0x4D00;
constexpr uint16_t kAutopilot = 1;

struct Stop {};

// The key that turns the head towards the number by the shortest way the
// worm may take (it cannot reverse: it goes round by half a row first).
uint16_t Autopilot() {
    const Wurmtile_tag& h = Wurm.Teile[0];
    const int tx = Env.Num2Get.x, ty = Env.Num2Get.y, r = Wurm.Richtung;
    if (h.x != tx) {
        const int want = tx > h.x ? 1 : 0;
        if (r == want) return 0;
        if (r == 1 - want) {
            if (h.y != ty) return h.y > ty ? kUp : kDown;
            return h.p == kHalfUpper ? kDown : kUp;
        }
        return want == 1 ? kRight : kLeft;
    }
    const int want = ty < h.y ? 2 : 3;
    if (r == want) return 0;
    if (r == 5 - want) return kRight;
    return want == 2 ? kUp : kDown;
}

struct Script {
    const uint8_t* keys = nullptr;
    size_t count = 0, next = 0;
    int idle = 0;   // polls left that find no key
    int pilot = 0;  // polls left to the autopilot
    int polls = 0;
    void Poll() {
        if (++polls > kMaxPolls) throw Stop{};
        if (pilot > 0) {
            --pilot;
            if (const uint16_t key = Autopilot()) pc::push_key(key);
            return;
        }
        if (idle > 0) {
            --idle;
            return;
        }
        if (next >= count) return;
        const uint8_t b = keys[next++];
        const uint16_t key = kKeys[b & 31];
        if (key == kAutopilot) {
            pilot = 8 * (1 + (b >> 5));
        } else {
            idle = b >> 5;
            if (key) pc::push_key(key);
        }
    }
};
Script script;
// SERPENT_FUZZ_VERBOSE set: one line per input on how far the game got.
bool verbose = false;

void TextRoundTrip(const level::Image& img) {
    std::string text, error;
    if (!level::WriteText(img, "fuzz", &text, &error)) {
        FUZZ_CHECK(!error.empty());
        return;
    }
    level::Image back{};
    std::vector<level::Diagnostic> errors;
    FUZZ_CHECK(level::ParseText(text, &back, &errors));
    FUZZ_CHECK(back == level::Canonical(img));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::EnterScratchDir("level");
    verbose = std::getenv("SERPENT_FUZZ_VERBOSE") != nullptr;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const size_t file_size = std::min(size, kLevelFileBytes);
    fuzz::WriteFile("LEVEL000.LVL", data, file_size);
    fuzz::WriteFile("LEVEL001.LVL", data, file_size);

    level::Image img{};
    std::memcpy(img.data(), data, file_size);
    TextRoundTrip(img);
    const std::vector<std::string> problems =
        level::Check(std::vector<uint8_t>(data, data + file_size));

    char reason[77];
    const int16_t verdict = CheckLevelFile("LEVEL000.LVL", reason, sizeof reason);
    FUZZ_CHECK(verdict == kLevelOk || std::strlen(reason) > 0);
    // The tool's check is the stricter: what it passes, the game plays. A
    // level the game refuses gets more than a warning.
    FUZZ_CHECK(verdict == kLevelOk ||
               std::any_of(problems.begin(), problems.end(),
                           [](const std::string& m) { return !level::IsWarning(m); }));
    if (verdict != kLevelOk) return 0;

    pc::reset(pc::Options{pc::TimeMode::Virtual, 1000, kMaxTime});
    InitClock();
    VIDEO_OFFS = 0;
    is_cheatmode_activ = 1;
    SetRandomizeSeed(4711);
    std::memset(&Level, 0, sizeof Level);
    script = Script{data + file_size, size - file_size};
    pc::set_idle_hook([] { script.Poll(); });
    try {
        Game();
    } catch (const Stop&) {
    } catch (const pc::Halt&) {
    }
    pc::set_idle_hook(nullptr);
    FUZZ_CHECK(Wurm.Length >= 1 && Wurm.Length <= kMaxWurmTeile);
    if (verbose)
        std::fprintf(stderr, "level %d, number %d, length %d, points %ld, lives %d, %d polls\n",
                     Player.LevelNummer, Env.Num2Get.nr, Wurm.Length, long(Player.Punkte),
                     Player.Leben, script.polls);
    return 0;
}
