// The worm: moves on the half-cell grid, turning, growth and the collision
// test with its five results.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "game/records.h"
#include "game/score.h"
#include "game/wurm.h"
#include "screen/kv_uti.h"
#include "support/level_builder.h"

namespace {

// A place on the grid is column, row and half together; two segments in the same cell but in
// different halves are not equal.
bool operator==(const Wurmtile_tag& a, const Wurmtile_tag& b) {
    return a.x == b.x && a.y == b.y && a.p == b.p;
}

// Sets up the global worm and level by hand and calls single steps. Most tests lay out segments
// with SetWorm, call MoveWurm and then check the segments or the result of Kolissionsabfrage, the
// same order in which a move is made and judged.
class WurmTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::memset(&Wurm, 0, sizeof Wurm);
        std::memset(&Env, 0, sizeof Env);
        std::memset(&Player, 0, sizeof Player);
        Level = LevelBuilder().Build();
        // The number far away from every case below.
        Env.Num2Get = {1, '1', 70, 20};
    }
    // The first segment is the head. Lengthen isn't touched, so it stays 0 from SetUp unless a
    // test sets it, and the worm then keeps its length when it moves.
    static void SetWorm(std::vector<Wurmtile_tag> segments, uint8_t richtung) {
        Wurm.Length = int16_t(segments.size());
        for (size_t i = 0; i < segments.size(); i++)
            SetWurmTeil(int16_t(i), segments[i].x, segments[i].y, segments[i].p);
        Wurm.Richtung = richtung;
    }
};

TEST_F(WurmTest, InitWurmTakesTheLevelsStart) {
    Level = LevelBuilder().Worm({{30, 4, 2}, {30, 4, 3}, {30, 5, 2}}, 2).Color(17).Build();
    // Leftovers from an earlier level, which Init_Wurm must not keep.
    Wurm.Lengthen = 7;
    Wurm.Length = 250;
    Init_Wurm();
    EXPECT_EQ(Wurm.Length, 3);
    EXPECT_EQ(Wurm.Lengthen, 0);
    EXPECT_EQ(Wurm.Richtung, 2);
    EXPECT_EQ(Wurm.Color, 17);
    EXPECT_TRUE((Wurm.Teile[0] == Wurmtile_tag{30, 4, 2}));
    EXPECT_TRUE((Wurm.Teile[2] == Wurmtile_tag{30, 5, 2}));
}

TEST_F(WurmTest, InitWurmNeverReadsPastTwentyStartingSegments) {
    // Set directly in the record. A level holds at most 20 starting segments, so the length has to
    // be cut to that.
    Level.wurm_beg_len = 200;
    Init_Wurm();
    EXPECT_EQ(Wurm.Length, 20);
}

struct MoveCase {
    Wurmtile_tag from;
    uint8_t richtung;
    Wurmtile_tag to;
};

TEST_F(WurmTest, HeadMovesOnTheHalfCellGrid) {
    // Left and right change the column and keep the half. Up from the lower half 2 stays in the
    // row and gives half 3; up from half 3 gives half 2 of the row above, and down is the mirror
    // of that. Directions above 3 don't move the head.
    const MoveCase cases[] = {
        {{10, 5, 3}, 0, {9, 5, 3}},  {{10, 5, 2}, 1, {11, 5, 2}},   {{10, 5, 2}, 2, {10, 5, 3}},
        {{10, 5, 3}, 2, {10, 4, 2}}, {{10, 5, 3}, 3, {10, 5, 2}},   {{10, 5, 2}, 3, {10, 6, 3}},
        {{10, 5, 3}, 4, {10, 5, 3}}, {{10, 5, 2}, 255, {10, 5, 2}},
    };
    for (const MoveCase& c : cases) {
        SetWorm({c.from}, c.richtung);
        MoveWurm();
        const Wurmtile_tag& h = Wurm.Teile[0];
        EXPECT_TRUE(h == c.to) << "richtung " << int(c.richtung) << " from (" << int(c.from.x)
                               << "," << int(c.from.y) << "," << int(c.from.p) << ") gave ("
                               << int(h.x) << "," << int(h.y) << "," << int(h.p) << ")";
        // The step alone, as the level checker takes it, is the same.
        EXPECT_TRUE(WurmHeadStep(c.from, c.richtung) == c.to) << "richtung " << int(c.richtung);
    }
}

TEST_F(WurmTest, BodyFollowsAndTheOldTailDropsOut) {
    // The head goes down within its cell, and each segment takes the place of the one before it.
    // (8, 5, 3) had the tail and is given up.
    SetWorm({{10, 5, 3}, {9, 5, 3}, {8, 5, 3}}, 3);
    MoveWurm();
    ASSERT_EQ(Wurm.Length, 3);
    EXPECT_TRUE((Wurm.Teile[0] == Wurmtile_tag{10, 5, 2}));
    EXPECT_TRUE((Wurm.Teile[1] == Wurmtile_tag{10, 5, 3}));
    EXPECT_TRUE((Wurm.Teile[2] == Wurmtile_tag{9, 5, 3}));
}

TEST_F(WurmTest, GrowthAddsOneSegmentPerMoveWhereTheTailWas) {
    SetWorm({{10, 5, 3}, {9, 5, 3}}, 1);
    Wurm.Lengthen = 3;
    const int16_t expected_length[] = {3, 4, 5, 5};
    // While the worm grows, the tail stays at column 9. The fourth move has no growth left, so it
    // is the first to pull the tail on to column 10.
    const Wurmtile_tag expected_tail[] = {{9, 5, 3}, {9, 5, 3}, {9, 5, 3}, {10, 5, 3}};
    for (int move = 0; move < 4; move++) {
        MoveWurm();
        EXPECT_EQ(Wurm.Length, expected_length[move]) << "move " << move + 1;
        EXPECT_TRUE(Wurm.Teile[Wurm.Length - 1] == expected_tail[move]) << "move " << move + 1;
    }
    EXPECT_EQ(Wurm.Lengthen, 0);
}

TEST_F(WurmTest, GrowthStopsAtThreeHundredSegments) {
    Wurm.Length = 299;
    // Fills rows of 76 columns from column 2: segment 76 is at (2, 2) and the last one, 298, at
    // (72, 4).
    for (int16_t i = 0; i < 299; i++) SetWurmTeil(i, int8_t(2 + i % 76), int8_t(1 + i / 76), 3);
    // Direction 4 makes no step, so the moves can change nothing but the length.
    Wurm.Richtung = 4;
    Wurm.Lengthen = 5;
    for (int move = 0; move < 5; move++) MoveWurm();
    // Five segments were asked for but there is room for just one.
    EXPECT_EQ(Wurm.Length, 300);
}

struct TurnCase {
    uint8_t richtung;
    uint8_t key;
    uint8_t after;
};

TEST_F(WurmTest, TurningNeverReversesTheWorm) {
    // The first four are reversals and must be ignored. The next turns are at right angles and
    // take effect, and a key that isn't an arrow leaves the direction alone.
    const TurnCase cases[] = {
        {0, KEY_RIGHT, 0},       {1, KEY_LEFT, 1}, {2, KEY_DOWN, 2}, {3, KEY_UP, 3},
        {0, KEY_UP, 2},          {0, KEY_DOWN, 3}, {2, KEY_LEFT, 0}, {2, KEY_RIGHT, 1},
        {1, KEY_RIGHT, 1},       {3, KEY_LEFT, 0}, {1, KEY_NONE, 1}, {1, KEY_SPACE, 1},
        {1, KEY_AFTERBURNER, 1},
    };
    for (const TurnCase& c : cases) {
        Wurm.Richtung = c.richtung;
        TurnWurm(c.key);
        EXPECT_EQ(Wurm.Richtung, c.after)
            << "richtung " << int(c.richtung) << " key " << int(c.key);
    }
}

struct CollisionCase {
    const char* what;
    std::vector<Wurmtile_tag> worm;
    uint8_t richtung;
    // 0 is a free move, -1 the edge of the field, -2 a wall and -3 the worm itself.
    int16_t expected;
};

TEST_F(WurmTest, CollisionCases) {
    // The second wall is drawn with a blank. It still stops the worm, because only character 0
    // means a free cell.
    Level = LevelBuilder().Wall(30, 10).Wall(31, 10, ' ').Build();
    // The segments are given as they lie before the move. In "into itself" the fifth one matters:
    // without it, (20, 5, 2) would be the tail and would be gone when the head arrives. With
    // direction 7 the head stays and the next segment moves onto it, which is a hit for two
    // segments but not for one.
    const CollisionCase cases[] = {
        {"left edge", {{2, 5, 3}}, 0, -1},
        {"right edge", {{77, 5, 3}}, 1, -1},
        {"top edge", {{40, 1, 3}}, 2, -1},
        {"bottom edge", {{40, 23, 2}}, 3, -1},
        {"upper half of the top row", {{40, 1, 2}}, 2, 0},
        {"lower half of the bottom row", {{40, 23, 3}}, 3, 0},
        {"last column", {{76, 5, 3}}, 1, 0},
        {"wall, upper half", {{29, 10, 3}}, 1, -2},
        {"wall, lower half", {{30, 9, 2}}, 3, -2},
        {"a space is a wall", {{32, 10, 2}}, 0, -2},
        {"into itself", {{20, 5, 3}, {21, 5, 3}, {21, 5, 2}, {20, 5, 2}, {19, 5, 2}}, 3, -3},
        {"free half beside the body", {{20, 5, 2}, {21, 5, 2}, {21, 5, 3}}, 2, 0},
        {"no move, two segments", {{20, 5, 3}, {19, 5, 3}}, 7, -3},
        {"no move, one segment", {{20, 5, 3}}, 7, 0},
    };
    for (const CollisionCase& c : cases) {
        SetWorm(c.worm, c.richtung);
        MoveWurm();
        EXPECT_EQ(Kolissionsabfrage(), c.expected) << c.what;
    }
}

TEST_F(WurmTest, SelfTestComparesEveryPairNotOnlyTheHead) {
    // Two body segments on one place: the head is nowhere near them.
    SetWorm({{40, 5, 3}, {39, 5, 3}, {38, 5, 3}, {38, 5, 3}}, 1);
    // There is no MoveWurm before this, because a move would drop the last segment and with it the
    // overlap.
    EXPECT_EQ(Kolissionsabfrage(), -3);
}

TEST_F(WurmTest, WallTestIgnoresWallsUnderTheBody) {
    Level = LevelBuilder().Wall(20, 5).Build();
    SetWorm({{22, 5, 3}, {21, 5, 3}, {20, 5, 3}}, 1);
    MoveWurm();
    EXPECT_EQ(Kolissionsabfrage(), 0);
}

TEST_F(WurmTest, EatingTheNinthNumberCompletesTheLevel) {
    // The worm enters the cell in its lower half. Number 9 is the one that ends the level with -4;
    // the lower ones give 0.
    Env.Num2Get = {9, '9', 41, 5};
    SetWorm({{40, 5, 2}}, 1);
    MoveWurm();
    EXPECT_EQ(Kolissionsabfrage(), -4);
}

TEST_F(WurmTest, WallAndSelfTestsComeBeforeTheNumber) {
    Level = LevelBuilder().Wall(41, 5).Build();
    Env.Num2Get = {9, '9', 41, 5};
    SetWorm({{40, 5, 2}}, 1);
    MoveWurm();
    // The head is on a wall and on the ninth number at once. The wall decides, and the number's
    // points must not be credited.
    EXPECT_EQ(Kolissionsabfrage(), -2);
    EXPECT_EQ(Player.Punkte, 0);
}

}  // namespace
