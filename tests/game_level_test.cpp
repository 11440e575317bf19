// Level files: names, which files count as present, the file image, and the
// files the game refuses to play.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "game/level.h"
#include "game/records.h"
#include "support/level_builder.h"

namespace {

// Writes level files with LevelBuilder and puts them through the game's steps: GibtsNochALevel()
// forms the name and looks for the file, CheckLevelFile() judges it, and the loaders copy it into
// the global Level. LevelFileName and Level keep their contents between calls, so many tests check
// what a failed call leaves unchanged. The byte tests fix the 3642-byte image, and the refusal
// table fixes each result code together with the text the player gets.
class LevelFileTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::strcpy(LevelFileName, "LEVEL000.LVL");
        std::memset(&Level, 0, sizeof Level);
    }
    ScopedLevelDir dir_;
};

TEST_F(LevelFileTest, NamesFollowTheNumber) {
    const struct {
        int16_t nr;
        const char* name;
    } cases[] = {{0, "LEVEL000.LVL"},  {7, "LEVEL007.LVL"},   {42, "LEVEL042.LVL"},
                 {99, "LEVEL099.LVL"}, {100, "LEVEL100.LVL"}, {999, "LEVEL999.LVL"}};
    for (const auto& c : cases) {
        // The name is set even when the file is missing, so the result -1 and the new name are
        // checked together before the file is written.
        EXPECT_EQ(GibtsNochALevel(c.nr), -1) << c.name;  // nothing on disk yet
        EXPECT_STREQ(LevelFileName, c.name);
        LevelBuilder().WriteFile(c.name);
        EXPECT_EQ(GibtsNochALevel(c.nr), 0) << c.name;
        EXPECT_STREQ(LevelFileName, c.name);
    }
}

TEST_F(LevelFileTest, NumbersOutsideTheRangeLeaveTheNameAlone) {
    LevelBuilder().WriteFile("LEVEL042.LVL");
    // A successful lookup first puts a known name in place, so a later change to it by a refused
    // number would show.
    ASSERT_EQ(GibtsNochALevel(42), 0);
    // Three digits hold 0 to 999. The cases are the nearest numbers outside that range and both
    // ends of int16_t.
    for (int16_t nr : {1000, -1, 32767, -32768}) {
        EXPECT_EQ(GibtsNochALevel(nr), -1) << nr;
        EXPECT_STREQ(LevelFileName, "LEVEL042.LVL") << nr;
    }
}

TEST_F(LevelFileTest, ReadOnlyFilesAndDirectoriesCountAsAbsent) {
    // Whoever runs this, the superuser included: a file nobody may write
    // is what a read-only attribute was.
    LevelBuilder().WriteFile("LEVEL000.LVL");
    LevelBuilder().WriteFile("LEVEL001.LVL");
    // No write bit for anyone, which makes the file count as absent although it can be read.
    ASSERT_EQ(chmod("LEVEL001.LVL", 0444), 0);
    // A directory carrying a valid level name must not pass for a level.
    ASSERT_EQ(mkdir("LEVEL002.LVL", 0755), 0);
    LevelBuilder().WriteFile("LEVEL003.LVL");
    // Write permission for the owner alone is enough for the file to count.
    ASSERT_EQ(chmod("LEVEL003.LVL", 0600), 0);
    EXPECT_EQ(GibtsNochALevel(0), 0);
    EXPECT_EQ(GibtsNochALevel(1), -1);
    EXPECT_EQ(GibtsNochALevel(2), -1);
    EXPECT_EQ(GibtsNochALevel(3), 0);
}

TEST_F(LevelFileTest, TheImageHasTheFileLayout) {
    Level_tag l = LevelBuilder()
                      .Name("Wald")
                      .Wall(2, 1, 0xB2, 0x1A)
                      .Wall(77, 23, 0xDB, 0x4C)
                      .Worm({{-3, 100, 3}, {40, 12, 2}}, 3)
                      .Color(17)
                      .Growth({1, 2, 3, 4, 5, 6, 7, 8})
                      .Bonus(-2, 0x1234, 0x0102)
                      .Points(300, -40)
                      .Speeds(466, 7000)
                      .Build();
    // Order of the image: 3496 bytes of cells, the name at 3496, the segment count at 3536, twenty
    // segments of four bytes from 3538, the colour at 3618, eight growth values from 3619, the
    // direction at 3627 and seven 16-bit values from 3628 to the end at 3642.
    uint8_t b[kLevelFileBytes];
    LevelToBytes(l, b);
    EXPECT_EQ(b[0], 0xB2);
    EXPECT_EQ(b[1], 0x1A);
    // Cell (77, 23) is the last of 76 * 23 = 1748 cells, so its character is at 2 * 1747 = 3494.
    EXPECT_EQ(b[3494], 0xDB);
    EXPECT_EQ(b[3495], 0x4C);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(b + 3496)), "Wald");
    EXPECT_EQ(b[3536], 2);
    // Each segment takes x, y, half and a zero byte. The coordinates are signed, so -3 is stored
    // as 0xFD.
    const uint8_t beg[] = {0xFD, 100, 3, 0, 40, 12, 2, 0};
    EXPECT_EQ(std::memcmp(b + 3538, beg, sizeof beg), 0);
    EXPECT_EQ(b[3618], 17);
    EXPECT_EQ(b[3619], 1);
    EXPECT_EQ(b[3626], 8);
    EXPECT_EQ(b[3627], 3);
    // The values are stored low byte first: 300 is 2C 01 and -40 is D8 FF. The file has 0x0102
    // before 0x1234, the reverse of the order in which Bonus() takes them.
    const uint8_t tail[] = {0xFE, 0xFF, 0x02, 0x01, 0x34, 0x12, 0x2C,
                            0x01, 0xD8, 0xFF, 0xD2, 0x01, 0x58, 0x1B};
    EXPECT_EQ(std::memcmp(b + 3628, tail, sizeof tail), 0);

    // The level read back is compared as file bytes, not as a struct, so any padding inside
    // Level_tag plays no part. The fields checked after that show that signs and the order of the
    // bonus values survive.
    Level_tag back{};
    LevelFromBytes(b, sizeof b, &back);
    uint8_t again[kLevelFileBytes];
    LevelToBytes(back, again);
    EXPECT_EQ(std::memcmp(b, again, sizeof b), 0);
    EXPECT_EQ(back.wurm_beg[0].x, -3);
    EXPECT_EQ(back.totpoints, -40);
    EXPECT_EQ(back.bonus_turbodec, 0x0102);
}

TEST_F(LevelFileTest, LoadLevelReadsTheWholeImage) {
    LevelBuilder().Name("Erste").Speeds(321, 123).Wall(5, 5).WriteFile("LEVEL000.LVL");
    ASSERT_EQ(GibtsNochALevel(0), 0);
    Load_Level(LevelFileName);
    EXPECT_STREQ(Level.level_name, "Erste");
    // The turbo speed is the last field of the file, so finding it right shows that the read went
    // to the end.
    EXPECT_EQ(Level.turbo_speed, 123);
    EXPECT_EQ(LevelChar(Level, 5, 5), 0xB1);
}

TEST_F(LevelFileTest, AShortFileOverlaysOnlyTheStart) {
    LevelBuilder().Name("Altername").Speeds(111, 222).WriteFile("LEVEL000.LVL");
    Load_Level("LEVEL000.LVL");
    // Cut to 3498 bytes, the file holds all the cells and two bytes of the name. "Ne" replaces
    // "Al" in "Altername" and gives "Netername"; both speeds lie beyond the cut and keep their old
    // values.
    LevelBuilder().Name("Neuer").Wall(3, 3).Speeds(999, 999).WriteFile("LEVEL001.LVL", 3498);
    Load_Level("LEVEL001.LVL");
    EXPECT_EQ(LevelChar(Level, 3, 3), 0xB1);
    EXPECT_STREQ(Level.level_name, "Netername");
    EXPECT_EQ(Level.normal_speed, 111);
    EXPECT_EQ(Level.turbo_speed, 222);
}

TEST_F(LevelFileTest, LoadLevelOfAMissingFileLeavesTheLevel) {
    LevelBuilder().Name("Bleibt").WriteFile("LEVEL000.LVL");
    Load_Level("LEVEL000.LVL");
    // Load_Level() reports nothing to its caller, so the unchanged name is what shows that the
    // missing file had no effect.
    Load_Level("LEVEL005.LVL");
    EXPECT_STREQ(Level.level_name, "Bleibt");
}

// One file to be judged: the level, how many of its bytes get written, and the code and exact text
// expected. An accepted level has an empty text.
struct RefusalCase {
    const char* what;
    LevelBuilder level;
    size_t size;
    int16_t code;
    const char* reason;
};

// Twenty segments in row 5, head at column 40, heading right.
std::vector<Wurmtile_tag> Straight20() {
    std::vector<Wurmtile_tag> w;
    // Fills columns 40 down to 21, using all twenty starting segments a level may have.
    for (int i = 0; i < 20; i++) w.push_back({int8_t(40 - i), 5, 3});
    return w;
}

TEST_F(LevelFileTest, CheckRefusesLevelsThatCannotBePlayedSafely) {
    LevelBuilder walled;
    // Walls cover columns 2 to 76 and rows 1 to 22, leaving column 77 and row 23 free; the worm
    // starts in that row. The refusal shows that neither the last column nor the last row counts
    // as room for a number.
    walled.WallRect(2, 1, 75, 22).FreeRect(10, 23, 5, 1).Worm({{10, 23, 3}}, 1);
    LevelBuilder only_worm_free;
    // The whole area is wall except for one cell, which the starting worm occupies, so there is no
    // place for a number.
    only_worm_free.WallRect(2, 1, 76, 23).FreeRect(30, 10, 1, 1).Worm({{30, 10, 2}}, 1);
    // The growth cases sit on both sides of the limit: 20 segments plus 8 * 35 make 300 and pass,
    // while a last value of 36 makes 301 and is refused. The last case puts the head on (77, 23),
    // the far corner of the area, which is allowed as a start even though numbers do not go there.
    const RefusalCase cases[] = {
        {"good", LevelBuilder(), kLevelFileBytes, kLevelOk, ""},
        {"short", LevelBuilder(), 1200, kLevelShort,
         "LEVEL003.LVL is damaged: 1200 bytes, 3642 expected"},
        {"empty", LevelBuilder(), 0, kLevelShort,
         "LEVEL003.LVL is damaged: 0 bytes, 3642 expected"},
        {"no segments", LevelBuilder().BegLen(0), kLevelFileBytes, kLevelBadStart,
         "LEVEL003.LVL is damaged: the worm starts with 0 segments, 1 to 20 allowed"},
        {"21 segments", LevelBuilder().BegLen(21), kLevelFileBytes, kLevelBadStart,
         "LEVEL003.LVL is damaged: the worm starts with 21 segments, 1 to 20 allowed"},
        {"growth to 300",
         LevelBuilder().Worm(Straight20(), 1).Growth({35, 35, 35, 35, 35, 35, 35, 35}),
         kLevelFileBytes, kLevelOk, ""},
        {"growth to 301",
         LevelBuilder().Worm(Straight20(), 1).Growth({35, 35, 35, 35, 35, 35, 35, 36}),
         kLevelFileBytes, kLevelTooLong,
         "LEVEL003.LVL is damaged: the worm would grow to 301 segments, 300 at most"},
        {"only column 77 and row 23 free", walled, kLevelFileBytes, kLevelNoRoom,
         "LEVEL003.LVL is damaged: no free cell for the numbers"},
        {"the only free cell holds the worm", only_worm_free, kLevelFileBytes, kLevelNoRoom,
         "LEVEL003.LVL is damaged: no free cell for the numbers"},
        // What the level checker flags as outside the limits, the game does
        // not play either.
        {"direction 4", LevelBuilder().Worm({{40, 12, 3}}, 4), kLevelFileBytes, kLevelBadDirection,
         "LEVEL003.LVL is damaged: starting direction 4, 0 to 3 allowed"},
        {"half 0", LevelBuilder().Worm({{20, 10, 0}}, 1), kLevelFileBytes, kLevelBadSegment,
         "LEVEL003.LVL is damaged: starting segment 0 at 20,10 half 0"},
        {"head left of the area", LevelBuilder().Worm({{1, 10, 3}}, 1), kLevelFileBytes,
         kLevelBadSegment, "LEVEL003.LVL is damaged: starting segment 0 at 1,10 half 3"},
        {"tail below the area", LevelBuilder().Worm({{20, 23, 2}, {20, 24, 3}}, 2), kLevelFileBytes,
         kLevelBadSegment, "LEVEL003.LVL is damaged: starting segment 1 at 20,24 half 3"},
        {"head at the last column and row", LevelBuilder().Worm({{77, 23, 2}}, 0), kLevelFileBytes,
         kLevelOk, ""},
    };
    for (const RefusalCase& c : cases) {
        // The same name is overwritten for each case, and a size below 3642 cuts the file short.
        c.level.WriteFile("LEVEL003.LVL", c.size);
        // Filled beforehand, so an accepted level has to empty the text instead of leaving the
        // buffer alone.
        char reason[80] = "stale";
        EXPECT_EQ(CheckLevelFile("LEVEL003.LVL", reason, sizeof reason), c.code) << c.what;
        EXPECT_STREQ(reason, c.reason) << c.what;
        // The reasons must fit a box on the screen, with a space each side.
        EXPECT_LE(std::strlen(reason), 76u) << c.what;
    }
    char reason[80];
    // No case writes LEVEL004.LVL, so opening it fails, which has its own code apart from the one
    // for a short file.
    EXPECT_EQ(CheckLevelFile("LEVEL004.LVL", reason, sizeof reason), kLevelUnreadable);
    EXPECT_STREQ(reason, "LEVEL004.LVL cannot be opened");
}

TEST_F(LevelFileTest, CheckedLoadKeepsTheOldLevelOnARefusal) {
    LevelBuilder().Name("Gut").WriteFile("LEVEL000.LVL");
    LevelBuilder().Name("Kaputt").BegLen(0).WriteFile("LEVEL001.LVL");
    char reason[80];
    ASSERT_EQ(Load_Level_Checked("LEVEL000.LVL", reason, sizeof reason), kLevelOk);
    EXPECT_STREQ(Level.level_name, "Gut");
    // The level is checked before anything is copied, so the refused file must not replace even
    // the name of the level already loaded.
    EXPECT_EQ(Load_Level_Checked("LEVEL001.LVL", reason, sizeof reason), kLevelBadStart);
    EXPECT_STREQ(Level.level_name, "Gut");
    // A caller that does not want the text may pass a null buffer of size 0 and still gets the
    // code.
    EXPECT_EQ(Load_Level_Checked("LEVEL001.LVL", nullptr, 0), kLevelBadStart);
}

}  // namespace
