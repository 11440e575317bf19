// A module file as the program entry plays it: card reset, load, a few
// seconds of playback in virtual time (timer ticks, row setups, mixing, the
// card's blocks), then the shut-down calls, also after a failed load.
#include <cstdint>
#include <cstring>

#include "frontend/settings.h"
#include "fuzz_support.h"
#include "music/mod.h"
#include "music/snd_mod.h"
#include "music/sound440.h"
#include "platform/machine.h"
#include "platform/sound.h"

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

// Every music global back to its value at program start: each input is a
// run of the program of its own.
void ResetMusic() {
    free_mod();
    periodisch_off();
    for (TInstrument& in : Ins) in = {};
    Anzahl_Samples = 0;
    Anzahl_Pattern = 0;
    std::memset(Pattern_Table, 0, sizeof Pattern_Table);
    Lied_PatternLen = 0;
    Pattern_TableNr = 0;
    Pattern_ActPos = 0;
    Pattern_PlayPos = 0;
    SPEED = 6;
    TICKS = 6;
    ModPlay = 0;
    ModLoop = 1;
    OLDTIMER = nullptr;
    OLDTIMERMAX = 0;
    OLDTIMERCOUNT = 0;
    OLDIRQ = nullptr;
    NowWriteOff = 0;
    NowPlayOff = kBlockSize;
    DMANumberSend = 0;
    DMABuf_Info[0] = DMABuf_Info[1] = {};
    ErrMod = 0;
    GesSamplesSize = 0;
    AsmDmaBufPtr = nullptr;
    COUNTER = 0;
    DAT1 = DAT2 = DAT3 = DAT4 = nullptr;
    EPOS1 = EPOS2 = EPOS3 = EPOS4 = 0;
    RPOS1 = RPOS2 = RPOS3 = RPOS4 = 0;
    VOL1 = VOL2 = VOL3 = VOL4 = 0;
    VK1 = VK2 = VK3 = VK4 = 0;
    NK1 = NK2 = NK3 = NK4 = 0;
    VKI1 = VKI2 = VKI3 = VKI4 = 0;
    NKI1 = NKI2 = NKI3 = NKI4 = 0;
    INS1 = INS2 = INS3 = INS4 = 0;
    EFF1 = EFF2 = EFF3 = EFF4 = 0;
    SB_PORT = 0x220;
    SB_PORT12 = 0x22C;
    SB_IRQ = 5;
    SB_DMA = 1;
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
