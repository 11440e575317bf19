// Plays one game natively in virtual time, with the levels of the current
// directory, steered by a simple player that goes for the number and
// answers every box with Space, and writes its replay:
//     record_game FILE.TSR [SEED]
// The end-to-end tests hand it to the other hosts (the page) to play again.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>

#include "frontend/settings.h"
#include "game/play.h"
#include "game/records.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "replay/format.h"
#include "replay/recorder.h"
#include "screen/kv_uti.h"
#include "support/steer.h"

namespace {

// Key words as the PC's BIOS gives them: the scan code in the high byte, the character in the low
// one.
constexpr uint16_t kSpace = 0x3920, kEsc = 0x011B, kJ = 0x246A, kA = 0x1E61;

std::mt19937 rng;
int frames = 0;
bool frame_poll = false;
void (*recorder_frame)() = nullptr;

// Stands in for the recorder's hook and must pass every frame on, or the replay would miss it. The
// flag tells Idle that the next call belongs to a frame of play.
void Frame() {
    recorder_frame();
    ++frames;
    frame_poll = true;
}

// The first call after a frame is the game polling during play and gets at most one key. Another
// call without a frame in between means that a box is waiting, so it gets Space. After 1500 frames
// the answers change to Esc in play and J in the box that asks.
void Idle() {
    const bool quitting = frames > 1500;
    if (frame_poll) {
        frame_poll = false;
        const uint32_t r = rng() % 100;
        // Of 100 draws, 90 steer, 2 press A and 8 leave the worm alone; a k of 0 pushes nothing.
        const uint16_t k = quitting ? kEsc : r < 90 ? SteerTowardTheNumber() : r < 92 ? kA : 0;
        if (k) pc::push_key(k);
        return;
    }
    pc::push_key(quitting ? kJ : kSpace);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: record_game FILE.TSR [SEED]\n");
        return 2;
    }
    rng.seed(argc == 3 ? uint32_t(std::strtoul(argv[2], nullptr, 10)) : 1u);
    pc::reset(pc::Options{pc::TimeMode::Virtual, 1000, pc::from_ms(3600 * 1000)});
    InitClock();
    VIDEO_OFFS = 0;
    nomusic = 1;
    is_cheatmode_activ = 0;
    std::strcpy(LevelFileName, "LEVEL000.LVL");
    replay::Replay got;
    // Preset to a failure, so a run in which the recorder never reports does not pass as a
    // success.
    std::string failure = "no game was played (no LEVEL000.LVL here?)";
    {
        replay::Recorder recorder(replay::RecordingSetup{replay::Mode::Virtual, replay::Host::None},
                                  [&](const replay::Replay* r, const std::string& f) {
                                      failure = f;
                                      if (r) got = *r;
                                  });
        // Read only after the recorder is built and before Frame replaces it, since Frame calls
        // whatever is stored here.
        recorder_frame = play_frame_hook;
        play_frame_hook = &Frame;
        pc::set_idle_hook(Idle);
        try {
            Game();
        } catch (const pc::Halt&) {
            failure = "the game ran past an hour";
        }
        pc::set_idle_hook(nullptr);
    }
    pc::power_off();
    if (!failure.empty()) {
        std::fprintf(stderr, "record_game: %s\n", failure.c_str());
        return 1;
    }
    const std::vector<uint8_t> bytes = replay::encode(got);
    std::ofstream out(argv[1], std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // A failed open or write leaves the stream in a failed state, so this one check after flushing
    // covers them all.
    if (!out.flush()) {
        std::fprintf(stderr, "record_game: cannot write %s\n", argv[1]);
        return 1;
    }
    std::printf("%s: score %ld, level %d, lives %d, %u frames\n", argv[1], long(got.recorded.score),
                int(got.recorded.level), int(got.recorded.lives), unsigned(got.recorded.frames));
    return 0;
}
