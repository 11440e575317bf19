// The pattern sequencer: cell conversion, the period and step tables, a
// row's set-up with effects C and F, the song's wrap, and the 50 Hz timer
// hook with its chain to the previous handler.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "music/mod.h"
#include "music/snd_mod.h"
#include "music/sound440.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "support/mod_builder.h"

namespace {

using modtest::Cell;
using modtest::ModBuilder;

// ---- Exact arithmetic for the step table -----------------------------------------

// Unsigned big integers, just enough to compare N^12 with 440^12 * 2^e.
struct Big {
    // Limbs run from the least significant up and start as the number 1, so a product can be built
    // by multiplying alone. With multipliers above zero the top limb is never zero, which
    // operator<= relies on.
    std::vector<uint32_t> limbs{1};
    // Schoolbook multiplication by a 32-bit factor. A limb times m plus the carry stays below
    // 2^64, so v cannot overflow; its high half moves on to the next limb, and a last carry
    // becomes a new limb.
    Big& mul(uint32_t m) {
        uint64_t carry = 0;
        for (uint32_t& l : limbs) {
            uint64_t v = uint64_t(l) * m + carry;
            l = uint32_t(v);
            carry = v >> 32;
        }
        if (carry) limbs.push_back(uint32_t(carry));
        return *this;
    }
    // Multiplies by base exp times over; an exponent of 0 leaves the number as it is, which
    // at_most uses for the side that gets no power of two.
    Big& pow_mul(uint32_t base, int exp) {
        for (int i = 0; i < exp; ++i) mul(base);
        return *this;
    }
    // More limbs means a larger number, because no number here has a zero limb on top. At equal
    // length the highest limb that differs decides, and equal numbers count as <=.
    bool operator<=(const Big& o) const {
        if (limbs.size() != o.limbs.size()) return limbs.size() < o.limbs.size();
        for (size_t i = limbs.size(); i-- > 0;)
            if (limbs[i] != o.limbs[i]) return limbs[i] < o.limbs[i];
        return true;
    }
};

// N <= 440 * 2^(e/12)  <=>  N^12 * 2^-e <= 440^12 (e < 0), N^12 <= 440^12 * 2^e.
bool at_most(uint32_t n, int e) {
    Big lhs, rhs;
    lhs.pow_mul(n, 12).pow_mul(2, e < 0 ? -e : 0);
    rhs.pow_mul(440, 12).pow_mul(2, e > 0 ? e : 0);
    return lhs <= rhs;
}

// Each entry is checked in whole numbers, without floating point: n must fit under the bound and n
// + 1 must not, which together make n the floor. Entry 45 is the step of exactly 1; twelve entries
// lower, entry 33, the bound is 220, so whole 0 and frac 220.
TEST(StepTable, EveryEntryIsTheFloorOf440TimesTheSemitonePower) {
    for (int i = 0; i < 84; ++i) {
        const TTonFaktor t = TONFAK_A[i];
        // With frac below 440, n splits into whole and frac in just one way, so checking n checks
        // both fields.
        ASSERT_LT(t.frac, 440) << i;
        const uint32_t n = t.whole * 440u + t.frac;
        EXPECT_TRUE(at_most(n, i - 45)) << "entry " << i << " = " << n << " is too big";
        EXPECT_FALSE(at_most(n + 1, i - 45)) << "entry " << i << " = " << n << " is too small";
    }
    EXPECT_EQ(TONFAK_A[45].whole, 1);
    EXPECT_EQ(TONFAK_A[45].frac, 0);
}

// Steps count in 440ths of a byte. Period 214 gives 1 and 258, that is 698/440, the floor of 440 *
// 2^(8/12) = 698.46.
TEST(StepTable, PeriodsFindTheirSteps) {
    struct Case {
        uint16_t period, whole, frac;
    } cases[] = {
        {1712, 0, 87}, {856, 0, 174}, {428, 0, 349}, {339, 1, 0},
        {214, 1, 258}, {170, 2, 0},   {107, 3, 76},  {57, 5, 437},
    };
    for (const Case& c : cases) {
        // 99 is none of the expected values, so an output the call did not write would show.
        uint16_t whole = 99, frac = 99;
        EXPECT_EQ(ASM_GETTONFAKTOR(c.period, &whole, &frac), 1) << c.period;
        EXPECT_EQ(whole, c.whole) << c.period;
        EXPECT_EQ(frac, c.frac) << c.period;
    }
    // Besides the periods just past either end, 1000 lies inside the range but is no entry: a
    // period must match exactly and is not rounded to its neighbour.
    for (uint16_t period : {0, 1000, 56, 1713, 4095}) {
        uint16_t whole = 99, frac = 99;
        EXPECT_EQ(ASM_GETTONFAKTOR(period, &whole, &frac), 0) << period;
    }
}

// ---- Rows ----------------------------------------------------------------------------

struct Channels {
    // Pointers to the per-channel globals, so that a test can loop over the channels by index;
    // writing through them changes the sequencer's own state.
    const int8_t** dat[4] = {&DAT1, &DAT2, &DAT3, &DAT4};
    uint16_t* epos[4] = {&EPOS1, &EPOS2, &EPOS3, &EPOS4};
    uint16_t* rpos[4] = {&RPOS1, &RPOS2, &RPOS3, &RPOS4};
    int8_t* vol[4] = {&VOL1, &VOL2, &VOL3, &VOL4};
    uint16_t* vk[4] = {&VK1, &VK2, &VK3, &VK4};
    uint16_t* nk[4] = {&NK1, &NK2, &NK3, &NK4};
    uint16_t* vki[4] = {&VKI1, &VKI2, &VKI3, &VKI4};
    uint16_t* nki[4] = {&NKI1, &NKI2, &NKI3, &NKI4};
    uint8_t* ins[4] = {&INS1, &INS2, &INS3, &INS4};
    uint16_t* eff[4] = {&EFF1, &EFF2, &EFF3, &EFF4};
} ch;

struct Sequencer : ::testing::Test {
    void SetUp() override {
        pc::reset(pc::Options{});
        modtest::reset_music_state();
    }
    void TearDown() override { modtest::reset_music_state(); }

    // Goes through a real file, so the cells are already converted when a test looks at them. It
    // returns void because ASSERT_EQ needs that.
    void load(const ModBuilder& m, const std::string& name = "song.mod") {
        OPEN_MODULE(m.write(name).c_str());
        ASSERT_EQ(ERROR_MODULE(), 0);
    }
    // Sets the channels up from `row` of pattern 0.
    void row(int r) {
        // A row is 16 bytes, four channels of four bytes, so row 3 starts at offset 48. The row is
        // set up directly: no tick is counted and nothing is mixed.
        Pattern_PlayPos = static_cast<uint16_t>(r * 16);
        ASM_Init_Stimmen();
    }
};

// Bytes, volumes and lengths differ between the instruments, so a test can tell which one a
// channel took. The loop of the third is given in words: start 100 and length 50 become bytes 200
// to 300.
ModBuilder three_instruments() {
    ModBuilder m;
    m.sample(1, std::vector<int8_t>(64, 1), 10)
        .sample(2, std::vector<int8_t>(64, 2), 20)
        .sample(3, std::vector<int8_t>(500, 3), 33, 100, 50)
        .patterns(1);
    return m;
}

TEST_F(Sequencer, CellsAreConvertedInPlace) {
    // Instrument 1Fh, period 358h, effect C, parameter 40h.
    load(three_instruments().cell(0, 5, 2, Cell{0x1F, 0x358, 0xC, 0x40}));
    const uint8_t* c = Pattern_Daten + 5 * 16 + 2 * 4;
    // Read as a little-endian number the cell holds the instrument in bits 0 to 7, the period in
    // bits 8 to 19, and effect with parameter in bits 20 to 31: here C403581Fh.
    const uint32_t v = c[0] | c[1] << 8 | c[2] << 16 | uint32_t(c[3]) << 24;
    EXPECT_EQ(v, 0x1Fu | 0x358u << 8 | 0xC40u << 20);
    uint8_t n = 0;
    uint16_t period = 0, effect = 0;
    ASM_DECODEPATTERNNOTE(5 * 16 + 2 * 4, &n, &period, &effect);
    EXPECT_EQ(n, 0x1F);
    EXPECT_EQ(period, 0x358);
    EXPECT_EQ(effect, 0xC40);
}

TEST_F(Sequencer, ANoteRestartsItsChannelOnTheInstrument) {
    ModBuilder m = three_instruments();
    for (int k = 0; k < 4; ++k) m.cell(0, k, k, Cell{3, 428, 0, 0});
    load(m);
    // Row k has a note in channel k only. The stale 77 and 55 must both go back to 0, or the new
    // note would begin in the middle of its sample.
    for (int k = 0; k < 4; ++k) {
        *ch.vk[k] = 77;
        *ch.nk[k] = 55;
        row(k);
        SCOPED_TRACE(k);
        // INS counts from 0, so instrument 3 of the cell is stored as 2 and indexes Ins directly.
        EXPECT_EQ(*ch.ins[k], 2);
        EXPECT_EQ(*ch.vk[k], 0);
        EXPECT_EQ(*ch.nk[k], 0);
        EXPECT_EQ(*ch.vki[k], 0);
        EXPECT_EQ(*ch.nki[k], 349);
        EXPECT_EQ(*ch.dat[k], Ins[2].data);
        EXPECT_EQ(*ch.rpos[k], 200);
        EXPECT_EQ(*ch.epos[k], 300);
        EXPECT_EQ(*ch.vol[k], 33);
    }
}

TEST_F(Sequencer, CellsWithoutANewNoteLeaveTheChannelAlone) {
    // Instrument 0 with a period; instrument numbers past the 31st.
    load(three_instruments()
             .cell(0, 0, 0, Cell{1, 339, 0, 0})
             .cell(0, 1, 0, Cell{0, 428, 0, 0})
             .cell(0, 2, 0, Cell{32, 428, 0, 0})
             .cell(0, 3, 0, Cell{255, 214, 0xC, 7}));
    // Row 0 sets the step to 1 and 0. Periods 428 and 214 of the later rows would give other
    // steps, and a restart would clear the 12, so a note taken by mistake shows.
    row(0);
    VK1 = 12;
    for (int r : {1, 2, 3}) {
        row(r);
        EXPECT_EQ(INS1, 0) << r;
        EXPECT_EQ(VK1, 12) << r;
        EXPECT_EQ(VKI1, 1) << r;
        EXPECT_EQ(NKI1, 0) << r;
        EXPECT_EQ(DAT1, Ins[0].data) << r;
    }
    EXPECT_EQ(VOL1, 7);  // the effect still acts
}

TEST_F(Sequencer, APeriodOutsideTheTableSilencesTheNote) {
    load(three_instruments().cell(0, 0, 1, Cell{2, 0, 0, 0}).cell(0, 1, 1, Cell{2, 1000, 0, 0}));
    for (int r : {0, 1}) {
        // Stale values, so that the zeros below prove the row cleared them. The instrument is
        // still taken over; only position, step and limits become 0.
        VK2 = 5;
        EPOS2 = RPOS2 = 9;
        row(r);
        EXPECT_EQ(INS2, 1);
        EXPECT_EQ(VK2, 0);
        EXPECT_EQ(VKI2, 0);
        EXPECT_EQ(NKI2, 0);
        EXPECT_EQ(EPOS2, 0);
        EXPECT_EQ(RPOS2, 0);
    }
    std::vector<uint8_t> block(220);
    // The mixer writes its 220 samples where this points, here a local buffer. 80h is the zero
    // level of unsigned 8-bit sound.
    AsmDmaBufPtr = block.data();
    Vermische_ASM();
    for (uint8_t b : block) ASSERT_EQ(b, 0x80);
}

TEST_F(Sequencer, VolumeEffectTakesItsParameterAsItIs) {
    load(three_instruments()
             .cell(0, 0, 0, Cell{1, 428, 0xC, 0x40})
             .cell(0, 0, 3, Cell{0, 0, 0xC, 0x50})
             .cell(0, 1, 2, Cell{2, 428, 0xC, 0x00}));
    row(0);
    EXPECT_EQ(VOL1, 64);  // overrides the instrument's 10 in the same row
    EXPECT_EQ(VOL4, 80);  // no limit, and no note needed
    EXPECT_EQ(EFF4, 0xC50);
    row(1);
    EXPECT_EQ(VOL3, 0);
    EXPECT_EQ(VOL1, 64);  // untouched by a row without C for it
}

TEST_F(Sequencer, SpeedEffect) {
    // Parameters up to 1Fh are the ticks per row themselves. From 20h on they are a tempo t, and
    // the expected speeds equal 750 / t rounded down: 20h is 32 and gives 23, 64h is 100 and gives
    // 7. Zero stops the song.
    struct Case {
        uint8_t param, speed, modplay;
    } cases[] = {
        {0x06, 6, 1}, {0x1F, 31, 1}, {0x20, 23, 1}, {0x7D, 6, 1},
        {0x96, 5, 1}, {0x64, 7, 1},  {0xFF, 2, 1},  {0x00, 0, 0},
    };
    for (const Case& c : cases) {
        // SetUp runs once per test, not per case, so each case clears the state the one before it
        // left.
        modtest::reset_music_state();
        load(three_instruments().cell(0, 0, 1, Cell{0, 0, 0xF, c.param}));
        ModPlay = c.param ? 0 : 1;  // the effect sets it either way
        TICKS = 4;
        row(0);
        EXPECT_EQ(SPEED, c.speed) << int(c.param);
        EXPECT_EQ(ModPlay, c.modplay) << int(c.param);
        EXPECT_EQ(TICKS, 4);  // a new speed counts from the next row
    }
}

TEST_F(Sequencer, FirstChannelWithASpeedEffectDecides) {
    // Both effects stand in the same row. The 3 of the lower channel must hold and not be
    // overwritten by the 8 that comes after it.
    load(three_instruments().cell(0, 0, 1, Cell{0, 0, 0xF, 3}).cell(0, 0, 3, Cell{0, 0, 0xF, 8}));
    row(0);
    EXPECT_EQ(SPEED, 3);
}

// Ticks the song on by `n` ticks, as the timer's handler does while it plays.
void ticks(int n) {
    for (int i = 0; i < n; ++i) PlayTick();
}

TEST_F(Sequencer, SongWrapsToItsFirstPositionAfterTheLast) {
    // Three positions, patterns 1, 2, 0; each pattern's row 0 marks itself.
    ModBuilder m = three_instruments();
    m.patterns(3).order({1, 2, 0});
    // Pattern p sets volume p + 1, so VOL1 tells which pattern was set up last: with the order 1,
    // 2, 0 it reads 2, then 3, then 1.
    for (int p = 0; p < 3; ++p) m.cell(p, 0, 0, Cell{0, 0, 0xC, uint8_t(p + 1)});
    load(m);
    EXPECT_EQ(Lied_PatternLen, 3);
    ModPlay = 1;
    SPEED = TICKS = 1;  // one tick per row
    ASM_Init_Stimmen();
    EXPECT_EQ(VOL1, 2);
    // 63 ticks reach the last row, 63 * 16 bytes into pattern 1. Pattern_ActPos counts the rows
    // left, from 64 down to 1.
    ticks(63);
    EXPECT_EQ(Pattern_PlayPos, 1 * 1024 + 63 * 16);
    EXPECT_EQ(Pattern_ActPos, 1);
    ticks(1);
    EXPECT_EQ(Pattern_TableNr, 1);
    EXPECT_EQ(Pattern_PlayPos, 2 * 1024);
    EXPECT_EQ(VOL1, 3);
    // 64 ticks take the song through position 1 and 64 more through position 2, so the last of
    // them wraps to position 0.
    ticks(128);
    EXPECT_EQ(Pattern_TableNr, 0);
    EXPECT_EQ(Pattern_PlayPos, 1 * 1024);
    EXPECT_EQ(Pattern_ActPos, 64);
    EXPECT_EQ(VOL1, 2);
    EXPECT_EQ(ModPlay, 1);
}

TEST_F(Sequencer, WithoutLoopingTheSongStopsAfterSettingUpItsFirstRowAgain) {
    ModBuilder m = three_instruments();
    m.cell(0, 0, 0, Cell{3, 339, 0, 0});
    load(m);
    ModLoop = 0;
    ModPlay = 1;
    SPEED = TICKS = 1;
    ticks(63);
    // A mark that row 0's note must clear: starting from 0, one block of 220 samples at one byte a
    // sample ends at 220, where a channel that merely played on would stand at 260.
    VK1 = 40;
    NowWriteOff = 0;
    ticks(1);
    EXPECT_EQ(ModPlay, 0);
    EXPECT_EQ(Pattern_TableNr, 0);
    EXPECT_EQ(VK1, 220);  // row 0's note restarted and one block mixed
    EXPECT_EQ(NowWriteOff, 220);
}

TEST_F(Sequencer, OrderEntriesBeyondThePatternsPlayAsEmptyPatterns) {
    // Position 1 names pattern 64: 64 * 1024 wraps to 0 in 16 bits, which
    // must not play pattern 0; pattern 9 lies past the one pattern there is.
    ModBuilder m = three_instruments();
    m.order({0, 64, 9}).cell(0, 0, 0, Cell{1, 339, 0xC, 5});
    load(m);
    ModPlay = 1;
    SPEED = TICKS = 1;
    ASM_Init_Stimmen();
    EXPECT_EQ(VOL1, 5);
    for (int pos = 1; pos <= 2; ++pos) {
        // Clears the 5 that pattern 0's row 0 sets, so that it would reappear if pattern 0 were
        // played in place of an empty one.
        VOL1 = 0;
        ticks(64);
        EXPECT_EQ(Pattern_TableNr, pos);
        EXPECT_EQ(EFF1, 0);
        EXPECT_EQ(VOL1, 0);
    }
}

// ---- Timer -------------------------------------------------------------------------

struct Log {
    // Port writes and handler calls go into one list, so their order relative to each other can be
    // checked.
    std::vector<std::string> events;
} lg;

// Starts a fresh log of port writes, each as port<value in hex; reads are left out. The trace
// stays on until the test sets it to nullptr.
void trace_ports() {
    lg.events.clear();
    pc::set_port_trace([](uint16_t port, uint8_t value, bool is_write) {
        if (!is_write) return;
        char buf[32];
        std::snprintf(buf, sizeof buf, "%02X<%02X", port, value);
        lg.events.push_back(buf);
    });
}

TEST_F(Sequencer, TimerRateIsProgrammedAsSpecified) {
    trace_ports();
    ASM_SETTIMERFREQ(50);
    SetOrigFreq();
    pc::set_port_trace(nullptr);
    // 36h to port 43h announces a low then a high byte for channel 0. The timer's input clock of
    // about 1.193 MHz divided by 50 gives 23863, or 5D37h, sent as 37 and 5D. SetOrigFreq puts
    // FFFFh back.
    EXPECT_EQ(lg.events,
              (std::vector<std::string>{"43<36", "40<37", "40<5D", "43<36", "40<FF", "40<FF"}));
}

void previous_timer() {
    lg.events.push_back("previous");
    // Acknowledges the interrupt itself, as a handler that is chained to must when the caller has
    // not.
    outportb(0x20, 0x20);
}

TEST_F(Sequencer, EverySecondTickGoesToThePreviousHandler) {
    setvect(0x08, previous_timer);
    SetTimerInterrupt(50, TimerInterrupt);
    EXPECT_EQ(getvect(0x08), TimerInterrupt);
    EXPECT_EQ(OLDTIMER, previous_timer);
    EXPECT_EQ(OLDTIMERMAX, 2);
    // Tracing starts only after the hook is in place, so the writes that program the timer stay
    // out of the log.
    trace_ports();
    for (int i = 0; i < 50; ++i) geninterrupt(0x08);
    pc::set_port_trace(nullptr);
    std::vector<std::string> want;
    // Ticks come in pairs: the first is acknowledged by our handler, the second is left to the
    // previous one. A second 20<20 of ours in that tick would acknowledge one interrupt twice.
    for (int i = 0; i < 25; ++i) {
        want.push_back("20<20");  // ours
        want.push_back("previous");
        want.push_back("20<20");  // the previous handler's only
    }
    EXPECT_EQ(lg.events, want);
}

TEST_F(Sequencer, HookedTimerRunsAt50HzInVirtualTime) {
    // Static, because the handler is a plain function pointer and its lambda can capture nothing.
    static int previous;
    previous = 0;
    setvect(0x08, [] {
        ++previous;
        outportb(0x20, 0x20);
    });
    SetTimerInterrupt(50, TimerInterrupt);
    // One second of virtual time: 50 ticks, of which every second one is passed on, makes 25.
    pc::idle_until(pc::now() + pc::kPitHz);
    EXPECT_EQ(previous, 25);
    STOP_MODULE();
    EXPECT_NE(getvect(0x08), TimerInterrupt);
    pc::idle_until(pc::now() + pc::kPitHz);
    // With the divisor back at FFFFh the timer runs at about 18.2 Hz, so the next second adds 18
    // whole ticks.
    EXPECT_EQ(previous, 25 + 18);  // the previous handler at its own slow rate
}

TEST_F(Sequencer, StopWithoutStartLeavesTheTimerAlone) {
    const isr_t before = getvect(0x08);
    ModPlay = 1;
    trace_ports();
    // With no handler hooked there is nothing to restore: ModPlay is cleared, but neither the
    // vector nor a port may be touched.
    periodisch_off();
    pc::set_port_trace(nullptr);
    EXPECT_EQ(ModPlay, 0);
    EXPECT_EQ(getvect(0x08), before);
    EXPECT_TRUE(lg.events.empty());
}

TEST_F(Sequencer, PlayStartsWithAnImmediateTickIntoTheSameHalf) {
    ModBuilder m = three_instruments();
    m.cell(0, 0, 0, Cell{1, 339, 0, 0}).cell(0, 1, 0, Cell{2, 339, 0, 0});
    load(m);
    EXPECT_EQ(IS_MODPLAY(), 0);
    PLAY_MODULE();
    EXPECT_EQ(IS_MODPLAY(), 1);
    EXPECT_EQ(getvect(0x08), TimerInterrupt);
    EXPECT_EQ(TICKS, 5);
    EXPECT_EQ(NowWriteOff, 220);  // half 0 mixed twice, then flipped
    EXPECT_EQ(VK1, 64);           // 440 steps, held at the end of 64 bytes
    // The first row lasts five ticks in all.
    for (int i = 0; i < 4; ++i) geninterrupt(0x08);
    EXPECT_EQ(Pattern_PlayPos, 0);
    // The fifth interrupt ends row 0 and sets up row 1, whose instrument 2 shows as INS1 = 1.
    geninterrupt(0x08);
    EXPECT_EQ(Pattern_PlayPos, 16);
    EXPECT_EQ(INS1, 1);
    STOP_MODULE();
    EXPECT_EQ(IS_MODPLAY(), 0);
    EXPECT_NE(getvect(0x08), TimerInterrupt);
}

}  // namespace
