// The wave line: its sine table and the band it shows through colour 0,
// read back per scan line from the emulated VGA after each frame.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "platform/machine.h"
#include "screen/kv_uti.h"
#include "screen/lines.h"

namespace {

class ScreenWave : public ::testing::Test {
  protected:
    void SetUp() override {
        pc::reset(pc::Options{pc::TimeMode::Virtual, 0, pc::from_ms(600000)});
        initline();
        C3 = 0;
    }
    void TearDown() override { pc::power_off(); }
};

// One call of showline, then the start of the next frame's retrace, after
// which the frame it drew is the last completed one.
const std::array<pc::Rgb6, 400>& band_frame() {
    showline();
    WaitVRetrace();
    return pc::last_color0();
}

// The band as it should look with its first line at `first`.
void expect_band_at(const std::array<pc::Rgb6, 400>& lines, int first) {
    for (int line = 0; line < 400; ++line) {
        const int j = line - first;
        pc::Rgb6 want{0, 0, 0};
        if (j >= 0 && j < 64) want = {uint8_t(j), uint8_t(j / 2), 0};
        if (j >= 64 && j < 128) {
            const int v = 63 - (j - 64);
            want = {uint8_t(v), uint8_t(v / 2), uint8_t(v % 2)};
        }
        ASSERT_EQ(lines[line], want) << "scan line " << line << " (band line " << j << ")";
    }
}

TEST_F(ScreenWave, SineTableEntries) {
    struct Entry {
        int c;
        uint16_t value;
    };
    const Entry entries[] = {{0, 135},  {1, 141},  {12, 210}, {16, 230}, {32, 270}, {48, 230},
                             {64, 135}, {65, 128}, {76, 59},  {93, 1},   {94, 0},   {95, 0},
                             {96, 0},   {97, 0},   {98, 0},   {99, 1},   {112, 39}, {127, 128}};
    for (const Entry e : entries) EXPECT_EQ(sintab[e.c], e.value) << "c = " << e.c;
    for (int c = 0; c < 128; ++c) EXPECT_LE(sintab[c], 270) << "c = " << c;
}

TEST_F(ScreenWave, TheFirstFrameShowsTheBandFromLine136) {
    const auto& lines = band_frame();
    expect_band_at(lines, 136);
    EXPECT_EQ(lines[199], (pc::Rgb6{63, 31, 0}));  // the brightest pair
    EXPECT_EQ(lines[200], (pc::Rgb6{63, 31, 1}));
    EXPECT_EQ(C3, 1);
}

TEST_F(ScreenWave, ThePhaseSelectsTheBandsPlace) {
    struct Case {
        uint16_t phase;
        int first_line;
    };
    const Case cases[] = {
        {0, 136}, {32, 271}, {96, 1}, {128, 136}, {160, 271}, {12, 211}, {65535, 129},
    };
    for (const Case c : cases) {
        SCOPED_TRACE(c.phase);
        C3 = c.phase;
        expect_band_at(band_frame(), c.first_line);
        EXPECT_EQ(C3, static_cast<uint16_t>(c.phase + 1));
    }
}

TEST_F(ScreenWave, CallsInARowMoveTheBandOneStepPerFrame) {
    C3 = 94;
    for (int step = 0; step < 8; ++step) {
        SCOPED_TRACE(step);
        const pc::Clocks start = pc::now();
        showline();
        const uint64_t frame = pc::snapshot().number;
        WaitVRetrace();
        EXPECT_EQ(pc::snapshot().number, frame + 1);  // one call, one frame
        EXPECT_LT(pc::to_seconds(pc::now() - start), 2.0 / 70);
        expect_band_at(pc::last_color0(), sintab[(94 + step) % 128] + 1);
    }
}

TEST_F(ScreenWave, WithoutTheTableTheBandStaysAtTheTop) {
    for (uint16_t& v : sintab) v = 0;
    for (const uint16_t phase : {0, 32, 77}) {
        C3 = phase;
        expect_band_at(band_frame(), 1);
    }
}

TEST_F(ScreenWave, ColourZeroIsBlackBetweenCalls) {
    showline();
    EXPECT_EQ(pc::dac_entry(0), (pc::Rgb6{0, 0, 0}));
    // A frame without a call shows no band at all.
    WaitVRetrace();
    WaitVRetrace();
    for (const pc::Rgb6& c : pc::last_color0()) ASSERT_EQ(c, (pc::Rgb6{0, 0, 0}));
}

}  // namespace
