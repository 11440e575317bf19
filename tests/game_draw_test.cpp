// The playfield frame as the player sees it on the text page: the level, the
// number, the worm in half blocks and colour modes, border and status lines.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "game/draw.h"
#include "game/records.h"
#include "game/wurm.h"
#include "platform/machine.h"
#include "screen/kv_uti.h"
#include "support/level_builder.h"

namespace {

// A cell takes two bytes, the character and then its attribute, and a row takes 160. Cell (2, 1)
// therefore starts at byte 164, and the last one, (79, 24), at 3998.
uint8_t Ch(int x, int y) {
    return vram_peek(uint16_t(160 * y + 2 * x));
}
uint8_t Attr(int x, int y) {
    return vram_peek(uint16_t(160 * y + 2 * x + 1));
}
std::string Text(int x, int y, int n) {
    std::string s;
    for (int i = 0; i < n; i++) s += char(Ch(x + i, y));
    return s;
}

class DrawTest : public ::testing::Test {
  protected:
    // The game's state is global, so whatever the last test left is cleared here before anything
    // is drawn. Two values come back in many checks below: RandZeichen 0x20 and RandColor 0x3F are
    // the character and attribute expected in the border.
    void SetUp() override {
        pc::reset(pc::Options{pc::TimeMode::Virtual, 0, pc::from_ms(60000)});
        VIDEO_OFFS = 0;
        std::memset(&Wurm, 0, sizeof Wurm);
        std::memset(&Env, 0, sizeof Env);
        Player = {0, 1, 3};
        RandColor = 0x3F;
        RandZeichen = 0x20;
        Level = LevelBuilder().Name("Wald").Build();
        Env.Num2Get = {1, '1', 60, 20};
        Env.Actual_Bonus_Points = 1000;
    }
    void TearDown() override { pc::power_off(); }
    // Segments are listed from the head on, and p picks the half of the cell: 3 is expected as the
    // upper half block (223), 2 as the lower one (220). Length must restart at 0 because it is
    // also the index of the next segment; a second call thus replaces the worm.
    static void SetWorm(std::initializer_list<Wurmtile_tag> segments, uint8_t color) {
        Wurm.Length = 0;
        for (const Wurmtile_tag& t : segments) SetWurmTeil(Wurm.Length++, t.x, t.y, t.p);
        Wurm.Color = color;
    }
};

TEST_F(DrawTest, LevelCopyCoversExactlyTheLevelArea) {
    // 4000 bytes are the whole page, 80 * 25 cells of two bytes. The filler makes a write outside
    // the level area visible.
    for (uint16_t i = 0; i < 4000; i++) vram_poke(i, 0xEE);
    uint8_t data[kLevelDataBytes];
    // The pattern repeats only after 256 bytes, while a level row has 152, so a copy shifted by a
    // row or with character and attribute swapped does not match.
    for (int i = 0; i < kLevelDataBytes; i++) data[i] = uint8_t(i * 13 + 1);
    DrawLevelASM(data);
    EXPECT_EQ(Ch(2, 1), data[0]);
    EXPECT_EQ(Attr(2, 1), data[1]);
    EXPECT_EQ(Ch(77, 23), data[kLevelDataBytes - 2]);
    EXPECT_EQ(Attr(77, 23), data[kLevelDataBytes - 1]);
    // One row of the area is 76 cells or 152 bytes, so byte 152 must land at the start of the
    // second row.
    EXPECT_EQ(Ch(2, 2), data[152]);
    for (int y = 0; y < 25; y++) {
        for (int x = 0; x < 80; x++) {
            bool inside = x >= 2 && x <= 77 && y >= 1 && y <= 23;
            if (inside) {
                // The area starts at (2, 1), hence the subtractions. The last cell, (77, 23),
                // gives 2 * (76 * 22 + 75) = 3494, the last pair of the data.
                int off = 2 * (76 * (y - 1) + (x - 2));
                ASSERT_EQ(Ch(x, y), data[off]) << x << "," << y;
                ASSERT_EQ(Attr(x, y), data[off + 1]) << x << "," << y;
            } else {
                ASSERT_EQ(Ch(x, y), 0xEE) << x << "," << y;
                ASSERT_EQ(Attr(x, y), 0xEE) << x << "," << y;
            }
        }
    }
}

TEST_F(DrawTest, StatusLinesAndBorder) {
    Player = {4711, 12, 3};
    Level = LevelBuilder().Name("Wald").Wall(10, 5, 0xB2, 0x2A).Build();
    SetWorm({{30, 10, 3}}, 5);
    DrawWurm();

    EXPECT_EQ(Text(2, 0, 15), "Xaver Quendlein");
    EXPECT_EQ(Attr(2, 0), 0x3E);
    // "Level: 12   Wald" is 16 long: (79 - 16) / 2 = 31.
    EXPECT_EQ(Text(31, 0, 16), "Level: 12   Wald");
    EXPECT_EQ(Attr(31, 0), 0x31);
    // The 16 characters from column 31 end at column 46.
    EXPECT_EQ(Attr(46, 0), 0x31);
    // Column 30 is the last one left of the centred text and must still show the border's fill.
    EXPECT_EQ(Ch(30, 0), ' ');
    EXPECT_EQ(Attr(30, 0), 0x3F);
    // Lives and bonus are set flush right, ending in column 77: three characters start at 75, and
    // the 11 of "Bonus: 1000" start at 67.
    EXPECT_EQ(Text(75, 0, 3), "\x03 3");
    EXPECT_EQ(Attr(75, 0), 0x34);
    // "Punkte: 4711" is 12 long: (79 - 12) / 2 = 33.
    EXPECT_EQ(Text(33, 24, 12), "Punkte: 4711");
    EXPECT_EQ(Attr(33, 24), 0x34);
    EXPECT_EQ(Text(67, 24, 11), "Bonus: 1000");
    EXPECT_EQ(Attr(77, 24), 0x31);
    EXPECT_EQ(Text(2, 24, 15), "Afterburner OFF");
    EXPECT_EQ(Attr(2, 24), 0x3F);

    // The outermost columns stay blank in 0x0F, and the fill begins one column further in. Both
    // hold on all 25 rows, the two status lines included.
    for (int y = 0; y < 25; y++) {
        EXPECT_EQ(Ch(0, y), ' ');
        EXPECT_EQ(Attr(0, y), 0x0F);
        EXPECT_EQ(Attr(79, y), 0x0F);
        EXPECT_EQ(Ch(1, y), 0x20);
        EXPECT_EQ(Attr(1, y), 0x3F);
        EXPECT_EQ(Attr(78, y), 0x3F);
    }
    EXPECT_EQ(Ch(10, 5), 0xB2);
    EXPECT_EQ(Attr(10, 5), 0x2A);
    EXPECT_EQ(Ch(60, 20), '1');
    EXPECT_EQ(Attr(60, 20), 0x0F);
    EXPECT_EQ(Ch(30, 10), 223);
    EXPECT_EQ(Attr(30, 10), 5);
}

TEST_F(DrawTest, AfterburnerTextLeavesNothingBehind) {
    SetWorm({{30, 10, 3}}, 5);
    Env.turbo_activ = 1;
    DrawWurm();
    // The blank after ON belongs to the text: it overwrites the last F of OFF in column 16. Only
    // the third frame, ON after OFF, can show a letter left over.
    EXPECT_EQ(Text(2, 24, 15), "Afterburner ON ");
    EXPECT_EQ(Attr(16, 24), 0x3F);
    Env.turbo_activ = 0;
    DrawWurm();
    EXPECT_EQ(Text(2, 24, 16), "Afterburner OFF ");
    Env.turbo_activ = 1;
    DrawWurm();
    EXPECT_EQ(Text(2, 24, 15), "Afterburner ON ");
}

TEST_F(DrawTest, NegativeNumbersAndUnterminatedNames) {
    Player = {-12, 1, -1};
    Env.Actual_Bonus_Points = 0;
    // The name fills all its 40 bytes, so drawing has to stop by length and cannot wait for a
    // terminating zero.
    Level = LevelBuilder().Name(std::string(40, 'N')).Build();
    SetWorm({{30, 10, 3}}, 5);
    DrawWurm();
    // The minus sign makes the text four long, so it starts one column further left and still ends
    // in column 77.
    EXPECT_EQ(Text(74, 0, 4), "\x03 -1");
    EXPECT_EQ(Text(34, 24, 11), "Punkte: -12");
    EXPECT_EQ(Text(70, 24, 8), "Bonus: 0");
    // "Level: 1   " and the 40 bytes of the name: 51 long, from column 14.
    EXPECT_EQ(Text(14, 0, 51), "Level: 1   " + std::string(40, 'N'));
    // 51 characters from column 14 end at column 64; column 65 must be border again, with nothing
    // read past the name.
    EXPECT_EQ(Attr(65, 0), 0x3F);
}

TEST_F(DrawTest, HalfBlocksMergeIntoAFullBlockInTheLaterColour) {
    // Colours 1, 2, 3, 4 from the head: the tail half decides the full cell.
    SetWorm({{20, 5, 3}, {21, 5, 3}, {21, 5, 2}, {22, 7, 2}}, 17);
    DrawWurm();
    EXPECT_EQ(Ch(20, 5), 223);
    EXPECT_EQ(Attr(20, 5), 1);
    EXPECT_EQ(Ch(21, 5), 219);
    EXPECT_EQ(Attr(21, 5), 3);
    EXPECT_EQ(Ch(22, 7), 220);
    EXPECT_EQ(Attr(22, 7), 4);

    // Lower half first, upper half later.
    SetWorm({{40, 9, 2}, {40, 9, 3}}, 9);
    DrawWurm();
    EXPECT_EQ(Ch(40, 9), 219);
    EXPECT_EQ(Attr(40, 9), 9);
    // The level copy of the next frame removes the old worm.
    EXPECT_EQ(Ch(20, 5), 0);
    EXPECT_EQ(Attr(20, 5), 0);
}

// Mode 17 counts the colours 1 to 15 along the worm and starts over: the fifteenth segment gets
// 15, the sixteenth 1 again. Modes 0 to 15 are one fixed colour, and the values tried above 17
// give 0.
TEST_F(DrawTest, FixedAndCyclingColourModes) {
    const struct {
        uint8_t mode;
        uint8_t head, second, sixteenth;
    } cases[] = {
        {0, 0, 0, 0}, {5, 5, 5, 5}, {15, 15, 15, 15}, {17, 1, 2, 1}, {18, 0, 0, 0}, {255, 0, 0, 0},
    };
    for (const auto& c : cases) {
        Wurm.Length = 16;
        // The worm lies leftward from column 40, so segment i is at 40 - i: the second at 39, the
        // fifteenth at 26, the sixteenth at 25.
        for (int16_t i = 0; i < 16; i++) SetWurmTeil(i, int8_t(40 - i), 12, 3);
        Wurm.Color = c.mode;
        DrawWurm();
        EXPECT_EQ(Attr(40, 12), c.head) << int(c.mode);
        EXPECT_EQ(Attr(39, 12), c.second) << int(c.mode);
        EXPECT_EQ(Attr(26, 12), c.mode == 17 ? 15 : c.head) << int(c.mode);
        EXPECT_EQ(Attr(25, 12), c.sixteenth) << int(c.mode);
        EXPECT_EQ(Ch(25, 12), 223);
    }
}

TEST_F(DrawTest, RandomColoursRunOnFromFrameToFrame) {
    // Neighbouring entries differ, so a colour read from the entry next to the right one is
    // noticed.
    for (int i = 0; i < 97; i++) RandomColArr[i] = uint8_t(1 + i % 14);
    // Two segments use entries 94 and 95, which leaves only entry 96 before the table's end for
    // the next frame.
    RandomArrIndx = 94;
    SetWorm({{40, 12, 3}, {39, 12, 3}}, 16);
    DrawWurm();
    EXPECT_EQ(Attr(40, 12), RandomColArr[94]);
    EXPECT_EQ(Attr(39, 12), RandomColArr[95]);
    // The next frame goes on at entry 96, then jumps to a random entry.
    SeedRandom(77);
    DrawWurm();
    EXPECT_EQ(Attr(40, 12), RandomColArr[96]);
    // Seeding again with 77 repeats the draw that DrawWurm made, provided the jump was the first
    // random number it took after the seed.
    SeedRandom(77);
    uint16_t jump = uint16_t(random(97));
    EXPECT_EQ(Attr(39, 12), RandomColArr[jump]);
    // The index already points past the entry just used, ready for the next segment.
    EXPECT_EQ(RandomArrIndx, jump + 1);
}

TEST_F(DrawTest, InitRandomColNeverPicksBlackOrWhite) {
    for (int64_t seed : {1, 2, 3, 12345}) {
        SetRandomizeSeed(seed);
        InitRandomCol();
        EXPECT_LT(RandomArrIndx, 97);
        for (uint8_t c : RandomColArr) {
            EXPECT_GE(c, 1);
            EXPECT_LE(c, 14);
        }
    }
    // The same seed, the same table.
    SetRandomizeSeed(5);
    InitRandomCol();
    uint8_t first[97];
    std::memcpy(first, RandomColArr, sizeof first);
    // No new seed is set in between, so equal tables show that InitRandomCol restarts the
    // generator itself.
    InitRandomCol();
    EXPECT_EQ(std::memcmp(first, RandomColArr, sizeof first), 0);
    // The seed is global and would otherwise carry over into later tests.
    SetRandomizeSeed(-1);
}

TEST_F(DrawTest, AHeadOutsideTheAreaIsCoveredByTheBorder) {
    // Column 1 is border and column 2 is the first of the playfield: the head disappears under the
    // border while the segment behind it stays visible.
    SetWorm({{1, 5, 3}, {2, 5, 3}}, 5);
    DrawWurm();
    EXPECT_EQ(Ch(1, 5), 0x20);
    EXPECT_EQ(Attr(1, 5), 0x3F);
    EXPECT_EQ(Ch(2, 5), 223);
    // Now the head is in row 0. "Level: 1   Wald" covers columns 32 to 46 there, so column 40
    // shows the text's attribute and not the worm's colour 5.
    SetWorm({{40, 0, 2}, {40, 1, 3}}, 5);
    DrawWurm();
    EXPECT_EQ(Attr(40, 0), 0x31);  // under the level text
    EXPECT_EQ(Ch(40, 1), 223);
}

TEST_F(DrawTest, TheFrameStartsAtAVerticalRetrace) {
    SetWorm({{30, 10, 3}}, 5);
    DrawWurm();  // the first wait may find the beam anywhere
    DrawWurm();
    // The second frame has waited for a retrace, so t0 lies one drawing time after it. The third
    // frame ends one drawing time after the next retrace, and the drawing times cancel out.
    pc::Clocks t0 = pc::now();
    DrawWurm();
    pc::Clocks frame = pc::now() - t0;
    // One 70 Hz frame apart, give or take what drawing costs.
    EXPECT_NEAR(double(frame), double(pc::kPitHz) / 70.0, double(pc::kPitHz) / 700.0);
}

}  // namespace
