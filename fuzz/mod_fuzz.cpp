// A module file as the program entry plays it: card reset, load, a few
// seconds of playback in virtual time (timer ticks, row setups, mixing, the
// card's blocks), then the shut-down calls, also after a failed load.
#include <cstdint>

#include "fuzz_support.h"
#include "music/mod.h"
#include "music/snd_mod.h"
#include "music/sound440.h"
#include "platform/machine.h"
#include "platform/sound.h"
#include "support/mod_builder.h"

namespace {

// Takes the card's blocks and keeps nothing but their count.
class CountingOutput : public pc::SoundOutput {
  public:
    void play(const uint8_t*, size_t count, uint32_t, pc::Clocks) override {
        FUZZ_CHECK(count > 0);
        ++blocks;
    }
    size_t blocks = 0;
};
CountingOutput output;

// Every music global back to its value at program start, and the card's
// settings to the command line's defaults: each input is a run of the
// program of its own.
void ResetMusic() {
    modtest::reset_music_state();
    ResetCardSettings();
}

constexpr pc::Clocks kPlayTime = 3 * pc::kPitHz;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::EnterScratchDir("mod");
    pc::attach_sound_output(&output);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::WriteFile("SONG.MOD", data, size);
    pc::reset(pc::Options{});
    ResetMusic();
    output.blocks = 0;

    FUZZ_CHECK(INIT_SOUND() != -1);
    OPEN_MODULE("SONG.MOD");
    const int16_t err = ERROR_MODULE();
    FUZZ_CHECK(err == kModOk || err == kModCannotOpen || err == kModNoMemory);
    if (err == kModOk) {
        FUZZ_CHECK(PlayBlk != nullptr && Pattern_Daten != nullptr);
        PLAY_MODULE();
        pc::idle_until(pc::now() + kPlayTime);
        // The card plays a block every 20 ms for as long as the song plays,
        // and finishes the one under way when it stops.
        FUZZ_CHECK(output.blocks <= 160);
    } else {
        FUZZ_CHECK(PlayBlk == nullptr && Pattern_Daten == nullptr);
    }
    STOP_MODULE();
    CLOSE_MODULE();
    EXIT_SOUND();
    FUZZ_CHECK(PlayBlk == nullptr && Pattern_Daten == nullptr);
    for (const TInstrument& in : Ins) FUZZ_CHECK(in.data == nullptr);
    return 0;
}
