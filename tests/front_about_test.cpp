// The About screen: its lines, their colours and timing, the date's sweep,
// and the key that ends it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "front_script.h"
#include "frontend/about.h"
#include "frontend/settings.h"
#include "screen/kv_uti.h"

using namespace front_test;

namespace {

// `ms` is the time for one character, not for the line: row 13 has 65 characters of 40 ms and
// takes 2600 ms.
struct Line {
    int row;
    uint8_t attr;
    int ms;
};
const Line kLines[] = {
    {10, 0x02, 20}, {11, 0x02, 40}, {12, 0x0A, 20}, {13, 0x09, 40}, {14, 0x03, 80}};

class AboutTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Time is virtual, so the test can compare exact times. The page starts full of '#' in
        // 5Ah, so that a cell the screen fails to clear shows up.
        pc::reset(pc::Options{pc::TimeMode::Virtual, 0, pc::from_ms(600000)});
        VIDEO_OFFS = 0;
        ClearScreen('#', 0x5A);
    }
    void TearDown() override { pc::power_off(); }
};

// Finds the right end of a text that starts at column 6, counting back from column 79 over blanks
// in 07h. A trailing space in the line's own colour still counts; a row with nothing in it gives
// 0.
int LineLength(int row) {
    int n = 80 - 6;
    while (n > 0 && CharAt(6 + n - 1, row) == ' ' && AttrAt(6 + n - 1, row) == 0x07) --n;
    return n;
}

TEST_F(AboutTest, KeyTypedDuringTheLinesEndsTheScreenOnlyWhenItIsBuilt) {
    pc::push_key(KeyWord('x'));  // already waiting when the screen starts
    // Sample the date line halfway through the sweep's fifth cell.
    const pc::Clocks t0 = pc::now();
    pc::Clocks typing = pc::from_ms(500) + 18 * pc::from_ms(40);
    const int lengths[] = {67, 64, 67, 65, 67};
    // The five lines take 1340 + 2560 + 1340 + 2600 + 5360 = 13200 ms; with the 500 ms and the
    // sweep's 18 steps of 40 ms that makes 14420 ms.
    for (int i = 0; i < 5; ++i) typing += lengths[i] * pc::from_ms(kLines[i].ms);
    std::vector<uint8_t> mid_sweep;
    // Fourteen steps before the end, four of the sweep's 18 are done, and 20 ms more is the middle
    // of the fifth. This must be scheduled before About(), during which the virtual clock passes
    // that moment.
    pc::schedule_at(t0 + typing - 14 * pc::from_ms(40) + pc::from_ms(20), [&mid_sweep] {
        for (int x = 29; x < 47; ++x) mid_sweep.push_back(AttrAt(x, 15));
    });

    About();

    EXPECT_EQ(pc::now() - t0, typing) << "the whole screen is built before the key is taken";
    uint16_t word = 0;
    EXPECT_FALSE(bios_key_peek(&word)) << "the waiting key ended the screen";
    // An ASSERT, because the loop below indexes 18 entries and the vector is empty if the sample
    // was never taken.
    ASSERT_EQ(mid_sweep.size(), 18u);
    for (int i = 0; i < 18; ++i) EXPECT_EQ(mid_sweep[i], i == 4 ? 0x0C : 0x04) << i;
}

TEST_F(AboutTest, Screen) {
    pc::push_key(KeyWord(' '));
    About();
    EXPECT_EQ(TextAt(26, 6, 25), "===- Tangled Serpent -===");
    EXPECT_EQ(TextAt(26, 19, 25), "===- Tangled Serpent -===");
    for (int x = 26; x < 51; ++x) {
        EXPECT_EQ(AttrAt(x, 6), 0x0E);
        EXPECT_EQ(AttrAt(x, 19), 0x0E);
    }
    EXPECT_EQ(TextAt(6, 10, 67),
              "This program was only coded to see how it works and for having fun.");
    EXPECT_EQ(TextAt(6, 11, 64),
              "For itself including an editor, I just needed a day and a night.");
    EXPECT_EQ(TextAt(6, 13, 65),
              "If you wanna cheat,try this: <Shift><Strg><Alt><Entf> - it works!");
    const int lengths[] = {67, 64, 67, 65, 67};
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(LineLength(kLines[i].row), lengths[i]) << "row " << kLines[i].row;
        // LineLength looks at the right end alone; this holds the line to its left edge at column
        // 6.
        EXPECT_NE(CharAt(6, kLines[i].row), ' ');
        for (int x = 6; x < 6 + lengths[i]; ++x)
            EXPECT_EQ(AttrAt(x, kLines[i].row), kLines[i].attr);
    }
    EXPECT_NE(TextAt(6, 12, 67).find("C++"), std::string::npos) << "says what it is written in";
    EXPECT_EQ(TextAt(29, 15, 18), "01.04.97 - Eastern");
    for (int x = 29; x < 47; ++x) EXPECT_EQ(AttrAt(x, 15), 0x04) << "no cell left lit, x " << x;
    // Everything else is the blank light grey of the cleared screen.
    auto expected_region = [&](int x, int y) {
        if (y == 6 || y == 19) return x >= 26 && x < 51;
        if (y == 15) return x >= 29 && x < 47;
        for (int i = 0; i < 5; ++i)
            if (y == kLines[i].row) return x >= 6 && x < 6 + lengths[i];
        return false;
    };
    // Goes through all 2000 cells, so a leftover '#' or a text that runs past its region is found.
    for (int y = 0; y < 25; ++y)
        for (int x = 0; x < 80; ++x)
            if (!expected_region(x, y)) {
                EXPECT_EQ(CharAt(x, y), ' ') << x << "," << y;
                EXPECT_EQ(AttrAt(x, y), 0x07) << x << "," << y;
            }
}

}  // namespace
