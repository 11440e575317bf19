// Numbers to collect, the bonus countdown and scoring.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "game/records.h"
#include "game/score.h"
#include "game/wurm.h"
#include "support/level_builder.h"

namespace {

class ScoreTest : public ::testing::Test {
  protected:
    // Score, worm and number are globals shared by all tests. The fixed seed makes every random
    // placement repeat from run to run.
    void SetUp() override {
        std::memset(&Wurm, 0, sizeof Wurm);
        std::memset(&Env, 0, sizeof Env);
        std::memset(&Player, 0, sizeof Player);
        Level = LevelBuilder().Build();
        SeedRandom(1);
    }
};

TEST_F(ScoreTest, RandomStaysInRange) {
    for (int16_t n : {1, 2, 14, 22, 75, 97, 32767}) {
        // Both start outside the valid range, so the first draw replaces them.
        int16_t lo = n, hi = -1;
        for (int i = 0; i < 20000; i++) {
            int16_t r = random(n);
            lo = std::min(lo, r);
            hi = std::max(hi, r);
        }
        EXPECT_EQ(lo, 0) << n;
        EXPECT_LE(hi, n - 1) << n;
        // With 20000 draws, each value up to 97 comes up about 200 times, so the largest must
        // appear. For 32767 a single value may well be missed, and only the bound is checked.
        if (n <= 97) {
            EXPECT_EQ(hi, n - 1) << n;
        }
    }
}

// The generator is the game's own, so these numbers are the same on every
// host: seed 1 gives the C standard's example sequence r = 16838, 5758,
// 10113, 17515, 31051, 5627, scaled by random(n) as (r * n) / 32768.
TEST_F(ScoreTest, RandomIsTheGamesOwnGenerator) {
    SeedRandom(1);
    // Scaling by 32767 / 32768 takes just under one off: 16838 becomes 16837.49 and is cut to
    // 16837. That is why each number is one below its r.
    for (int16_t expected : {16837, 5757, 10112, 17514, 31050, 5626})
        EXPECT_EQ(random(32767), expected);
    SeedRandom(4711);
    for (int16_t expected : {79, 13, 37}) EXPECT_EQ(random(97), expected);
    // randomize() seeds with the day count (or the tests' seed) and starts
    // the same sequence again.
    SetRandomizeSeed(4711);
    // This moves the generator on, so the 79 below, the first number of seed 4711, can only come
    // from a restart.
    random(5);
    randomize();
    EXPECT_EQ(random(97), 79);
    SetRandomizeSeed(-1);
}

TEST_F(ScoreTest, InitPlayerAndInitEnv) {
    Player = {555, 7, 0};
    Init_Player();
    EXPECT_EQ(Player.Punkte, 0);
    EXPECT_EQ(Player.LevelNummer, 1);
    EXPECT_EQ(Player.Leben, 3);

    Level = LevelBuilder().Bonus(1234, 3, 9).Speeds(500, 250).Build();
    Init_Wurm();
    // Leftovers of an earlier game, with the ninth number due: Init_Env must go back to number 1
    // and take bonus and speed from the level.
    Env = {0, {9, '9', 0, 0}, 250, 1};
    Init_Env();
    EXPECT_EQ(Env.Num2Get.nr, 1);
    EXPECT_EQ(Env.Num2Get.ch, '1');
    EXPECT_EQ(Env.Actual_Bonus_Points, 1234);
    EXPECT_EQ(Env.turbo_activ, 0);
    EXPECT_EQ(Env.speed, 500);
}

TEST_F(ScoreTest, NumberIsNeverOnWallsWormColumn77OrRow23) {
    // Walls on every other column; the worm covers the lower half of cells
    // in row 2 (the upper half must count as well).
    LevelBuilder b;
    // The walls stand on the even columns 2 to 76. That leaves the odd ones, so 75 is the last
    // column a number can get, and seeing it shows that the range is not cut short.
    for (int x = 2; x <= 77; x += 2) b.WallRect(x, 1, 1, 23);
    Level = b.Worm({{3, 2, 2}, {5, 2, 2}, {7, 2, 2}, {9, 2, 3}}, 1).Build();
    Init_Wurm();
    bool seen_col75 = false, seen_row22 = false;
    for (int i = 0; i < 5000; i++) {
        GetNew_Num2Get();
        int x = Env.Num2Get.x, y = Env.Num2Get.y;
        ASSERT_GE(x, 2);
        ASSERT_LE(x, 76);
        ASSERT_GE(y, 1);
        ASSERT_LE(y, 22);
        ASSERT_EQ(LevelChar(Level, x, y), 0) << x << "," << y;
        // Only x and y are compared, not p: a segment blocks its whole cell whichever half it
        // fills.
        for (int s = 0; s < Wurm.Length; s++)
            ASSERT_FALSE(Wurm.Teile[s].x == x && Wurm.Teile[s].y == y) << x << "," << y;
        seen_col75 |= x == 75;
        seen_row22 |= y == 22;
    }
    EXPECT_TRUE(seen_col75);
    EXPECT_TRUE(seen_row22);
}

TEST_F(ScoreTest, PlacementFindsTheOnlyFreeCell) {
    // Two cells are free of walls, but the worm lies on (77, 5), so only (40, 12) remains.
    Level = LevelBuilder()
                .WallRect(2, 1, 76, 23)
                .FreeRect(40, 12, 1, 1)
                .FreeRect(77, 5, 1, 1)
                .Worm({{77, 5, 3}}, 1)
                .Build();
    Init_Wurm();
    for (int i = 0; i < 20; i++) {
        // Clearing x makes sure that each round really places the number and does not just keep
        // the last position.
        Env.Num2Get.x = 0;
        GetNew_Num2Get();
        EXPECT_EQ(Env.Num2Get.x, 40);
        EXPECT_EQ(Env.Num2Get.y, 12);
    }
}

TEST_F(ScoreTest, PlacementWithNoFreeCellEndsAndKeepsTheNumber) {
    // Only column 77 and row 23 are free: no cell the number may take.
    Level = LevelBuilder().WallRect(2, 1, 75, 22).Worm({{77, 5, 3}}, 1).Build();
    Init_Wurm();
    Env.Num2Get = {3, '3', 50, 9};
    GetNew_Num2Get();
    EXPECT_EQ(Env.Num2Get.x, 50);
    EXPECT_EQ(Env.Num2Get.y, 9);
}

TEST_F(ScoreTest, BonusRunsDownToZeroAndStays) {
    Level = LevelBuilder().Bonus(1000, 3, 7).Build();
    Env.Actual_Bonus_Points = 1000;
    // 333 moves at 3 points take 999 and leave 1. The next step would reach -2 and has to stop at
    // 0.
    for (int move = 1; move <= 333; move++) BonusCountdown();
    EXPECT_EQ(Env.Actual_Bonus_Points, 1);
    BonusCountdown();
    EXPECT_EQ(Env.Actual_Bonus_Points, 0);
    BonusCountdown();
    EXPECT_EQ(Env.Actual_Bonus_Points, 0);

    Env.Actual_Bonus_Points = 100;
    // With the afterburner on, the level's second rate counts: 100 - 7 = 93.
    Env.turbo_activ = 1;
    BonusCountdown();
    EXPECT_EQ(Env.Actual_Bonus_Points, 93);
}

TEST_F(ScoreTest, MoveWurmRunsTheBonusDown) {
    Level = LevelBuilder().Bonus(1000, 3, 7).Build();
    Init_Wurm();
    Env.Actual_Bonus_Points = 1000;
    MoveWurm();
    EXPECT_EQ(Env.Actual_Bonus_Points, 997);
}

TEST_F(ScoreTest, EatingNumbersOneToEightScoresGrowsAndPlacesTheNext) {
    Level = LevelBuilder().Points(25, 0).Growth({1, 2, 3, 4, 5, 6, 7, 250}).Build();
    Init_Wurm();
    Player.Punkte = 100;
    int expected_growth = 0;
    for (uint8_t nr = 1; nr <= 8; nr++) {
        // The number is put under the head, so the collision check finds it eaten without a move.
        Env.Num2Get = {nr, int8_t('0' + nr), Wurm.Teile[0].x, Wurm.Teile[0].y};
        ASSERT_EQ(Kolissionsabfrage(), 0);
        // Numbers count from 1 and the growth table from 0. Growth adds up while the worm has not
        // moved: after three numbers it is 1 + 2 + 3 = 6.
        expected_growth += Level.wurm_lengthen[nr - 1];
        EXPECT_EQ(Player.Punkte, 100 + 25 * nr);
        EXPECT_EQ(Wurm.Lengthen, expected_growth);
        EXPECT_EQ(Env.Num2Get.nr, nr + 1);
        EXPECT_EQ(Env.Num2Get.ch, '0' + nr + 1);
        EXPECT_FALSE(Env.Num2Get.x == Wurm.Teile[0].x && Env.Num2Get.y == Wurm.Teile[0].y);
    }
}

TEST_F(ScoreTest, TheNinthNumberScoresButAddsNothingElse) {
    Level = LevelBuilder().Points(25, 0).Growth({9, 9, 9, 9, 9, 9, 9, 9}).Build();
    Init_Wurm();
    Env.Num2Get = {9, '9', Wurm.Teile[0].x, Wurm.Teile[0].y};
    // The ninth number is reported by -4 instead of 0. Its points are still added, but there is no
    // growth, no tenth number and no new place.
    EXPECT_EQ(Kolissionsabfrage(), -4);
    EXPECT_EQ(Player.Punkte, 25);
    EXPECT_EQ(Wurm.Lengthen, 0);
    EXPECT_EQ(Env.Num2Get.nr, 9);
    EXPECT_EQ(Env.Num2Get.x, Wurm.Teile[0].x);
}

TEST_F(ScoreTest, TheNumberFillsTheWholeCell) {
    // The worm starts in the lower half, and the move changes only p. The number must count as
    // eaten although the head is now in the other half.
    Level = LevelBuilder().Points(10, 0).Worm({{20, 8, 2}}, 2).Build();
    Init_Wurm();
    Env.Num2Get = {4, '4', 20, 8};
    MoveWurm();  // into the upper half of the same cell
    EXPECT_EQ(Kolissionsabfrage(), 0);
    EXPECT_EQ(Player.Punkte, 10);
    EXPECT_EQ(Env.Num2Get.nr, 5);
}

TEST_F(ScoreTest, NegativeLevelValuesAreSignExtended) {
    Level = LevelBuilder().Points(-5, 0).Build();
    Init_Wurm();
    // 70000 does not fit in 16 bits, so both widths are tested: -5 read as the unsigned 65531
    // would give 135531 instead of 69995.
    Player.Punkte = 70000;
    Env.Num2Get = {1, '1', Wurm.Teile[0].x, Wurm.Teile[0].y};
    Kolissionsabfrage();
    EXPECT_EQ(Player.Punkte, 69995);
}

TEST_F(ScoreTest, ScoreWrapsAtThirtyTwoBits) {
    Player.Punkte = 2147483647;
    AddPunkte(1);
    // The lowest 32-bit number is written as a difference because 2147483648 does not fit in an
    // int. Plain signed addition has no defined result at this point in C++, so the wrap must be
    // made on purpose.
    EXPECT_EQ(Player.Punkte, int32_t(-2147483647 - 1));
}

}  // namespace
