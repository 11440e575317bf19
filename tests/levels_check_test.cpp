// 'serpent-tools level check': every problem that makes a level unfit to
// play is reported on its own line, and a sound level gives none.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "game/level.h"
#include "game/records.h"
#include "support/level_builder.h"
#include "tools/level_check.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A worm of `n` segments in row `y`, upper halves, head at column `head`,
// heading right.
std::vector<Wurmtile_tag> Straight(int n, int head, int y) {
    // Each later segment lies one column left of the one before, so Straight(20, 40, 5) covers
    // columns 40 down to 21. The caller must pass direction 1 (right) to match, and keep head - n
    // + 1 at 2 or more for the tail to stay inside the level area.
    std::vector<Wurmtile_tag> w;
    for (int i = 0; i < n; i++) w.push_back({int8_t(head - i), int8_t(y), 3});
    return w;
}

// One damaged or sound level and the messages it must give. The level is built by a function, so
// each test that walks the table gets fresh bytes. An empty `problems` means that the check must
// stay silent.
struct CheckCase {
    const char* what;
    std::function<Bytes()> make;
    std::vector<std::string> problems;  // each found in its own message, in this order
};

// Both table tests walk these cases. The number of messages must match exactly, so a case may
// break nothing beyond what it lists. Many cases lean on the builder's default worm, a single
// upper half at column 10, row 10, heading right. Directions are 0 left, 1 right, 2 up and 3 down;
// the level area spans columns 2 to 77 and rows 1 to 23.
const CheckCase kCases[] = {
    {"a sound level", [] { return LevelBuilder().Bytes(); }, {}},
    {"a sound level with a long worm and growth up to 300",
     [] {
         // Exactly at the limit: 20 starting segments plus 8 times 35 growth make 300, which must
         // still pass.
         return LevelBuilder()
             .Worm(Straight(20, 40, 5), 1)
             .Growth({35, 35, 35, 35, 35, 35, 35, 35})
             .Bytes();
     },
     {}},

    // File size and the limits of the record.
    {"a short file",
     [] {
         // The bytes are cut after building, so the size is the only complaint expected; nothing
         // is to be said about the fields that remain.
         Bytes b = LevelBuilder().Bytes();
         b.resize(1200);
         return b;
     },
     {"size is 1200 bytes, expected 3642"}},
    {"a long file",
     [] {
         // The extra bytes are filled with 0x55 rather than zero, and still only the size may be
         // reported.
         Bytes b = LevelBuilder().Bytes();
         b.resize(3700, 0x55);
         return b;
     },
     {"size is 3700 bytes, expected 3642"}},
    // Values the game plays, though not as a level is meant: warnings.
    {"a speed of 0",
     [] { return LevelBuilder().Speeds(0, 233).Bytes(); },
     {"warning: speed is 0: a move takes no time"}},
    {"speeds below 0",
     [] { return LevelBuilder().Speeds(-5, -32768).Bytes(); },
     {"warning: speed is -5", "warning: turbo-speed is -32768"}},
    {"a speed of 1", [] { return LevelBuilder().Speeds(1, 1).Bytes(); }, {}},
    {"a name of 30 characters",
     [] { return LevelBuilder().Name(std::string(30, 'N')).Bytes(); },
     {}},
    {"a name of 31 characters",
     [] { return LevelBuilder().Name(std::string(31, 'N')).Bytes(); },
     {"warning: the name has 31 characters; the status line shows 30"}},
    // What the game refuses, flagged with the game's own limits.
    {"direction 4, one beyond down",
     [] {
         // With no valid direction there is no first move to judge, so no second message about it
         // is expected.
         return LevelBuilder().Worm({{40, 12, 3}}, 4).Bytes();
     },
     {"starting direction is 4, expected 0..3"}},
    {"half 0",
     [] {
         return LevelBuilder().Worm({{40, 12, 0}}, 1).Bytes();
     },
     {"starting segment 0 (40,12,0) has half 0"}},
    {"a head outside the field",
     [] {
         // Direction 0 takes the head from column 78 to 77, back inside the area. The first move
         // is therefore fine and only the segment's own place is reported.
         return LevelBuilder().Worm({{78, 12, 3}}, 0).Bytes();
     },
     {"starting segment 0 (78,12,u) lies outside the level area"}},
    {"no starting segment",
     [] { return LevelBuilder().BegLen(0).Bytes(); },
     {"wurm_beg_len is 0, expected 1..20"}},
    {"21 starting segments",
     [] { return LevelBuilder().Worm(Straight(20, 40, 5), 1).BegLen(21).Bytes(); },
     {"wurm_beg_len is 21, expected 1..20"}},
    {"a name that fills all 40 bytes",
     [] { return LevelBuilder().Name(std::string(40, 'A')).Bytes(); },
     {"the name has no zero byte within its 40 bytes"}},
    {"growth beyond 300 segments",
     [] {
         // One over the limit: the default worm's single segment plus 8 times 40 makes 321.
         return LevelBuilder().Growth({40, 40, 40, 40, 40, 40, 40, 40}).Bytes();
     },
     {"the worm can grow to 321 segments"}},
    {"a colour mode beyond 17",
     [] { return LevelBuilder().Color(18).Bytes(); },
     {"colour mode is 18"}},
    {"a half that is neither upper nor lower",
     [] {
         return LevelBuilder().Worm({{10, 10, 1}}, 1).Bytes();
     },
     {"starting segment 0 (10,10,1) has half 1, expected 3 (upper) or 2 (lower)"}},

    // Misplaced starting segments.
    {"the head on a wall",
     [] { return LevelBuilder().Wall(10, 10).Bytes(); },
     {"starting segment 0 (10,10,u) is on a wall"}},
    {"a body segment on a wall",
     [] {
         // The wall is under the second segment while the head moves right to column 11, so the
         // first move adds no message.
         return LevelBuilder().Worm({{10, 10, 3}, {9, 10, 3}}, 1).Wall(9, 10).Bytes();
     },
     {"starting segment 1 (9,10,u) is on a wall"}},
    {"the tail left of the level area",
     [] {
         return LevelBuilder().Worm({{3, 10, 3}, {2, 10, 3}, {1, 10, 3}}, 1).Bytes();
     },
     {"starting segment 2 (1,10,u) lies outside the level area"}},
    {"the head below the level area",
     [] {
         // Heading up from the upper half of row 24 leads to the lower half of row 23, which is
         // inside, so only the starting place is wrong.
         return LevelBuilder().Worm({{10, 24, 3}}, 2).Bytes();
     },
     {"starting segment 0 (10,24,u) lies outside the level area"}},
    {"the head right of the level area",
     [] {
         return LevelBuilder().Worm({{78, 10, 2}}, 0).Bytes();
     },
     {"starting segment 0 (78,10,l) lies outside the level area"}},
    {"two segments in one place",
     [] {
         // The later segment of the pair is the one reported, and it names the earlier one, so a
         // pair gives one message and not two.
         return LevelBuilder().Worm({{10, 10, 3}, {9, 10, 3}, {9, 10, 3}}, 1).Bytes();
     },
     {"starting segment 2 (9,10,u) coincides with starting segment 1"}},

    // The first move kills the worm.
    {"first move into a wall",
     [] { return LevelBuilder().Wall(11, 10).Bytes(); },
     {"the first move (right, to 11,10,u) runs into a wall"}},
    {"first move over the left edge",
     [] {
         return LevelBuilder().Worm({{2, 10, 3}}, 0).Bytes();
     },
     {"the first move (left, to 1,10,u) leaves the level area"}},
    {"first move over the top edge",
     [] {
         // A move up or down covers half a row: from the upper half of row 1 the next place is the
         // lower half of row 0, already outside.
         return LevelBuilder().Worm({{10, 1, 3}}, 2).Bytes();
     },
     {"the first move (up, to 10,0,l) leaves the level area"}},
    {"first move back into the body",
     [] {
         return LevelBuilder().Worm({{10, 10, 3}, {9, 10, 3}, {8, 10, 3}}, 0).Bytes();
     },
     {"the first move (left, to 9,10,u) runs the worm into itself"}},

    // Where the numbers go.
    {"walls everywhere but row 23, where no number goes",
     [] {
         // The rectangles are column, row, width and height. The first walls in the whole area of
         // 76 by 23 cells, then row 23 is opened again so that the worm has a legal start and a
         // free first move.
         return LevelBuilder()
             .WallRect(2, 1, 76, 23)
             .FreeRect(2, 23, 76, 1)
             .Worm({{10, 23, 3}}, 1)
             .Bytes();
     },
     {"no free cell for the numbers"}},
    {"the only free cell for a number under the worm",
     [] {
         // Cell 10,22 is the one opening above row 23, and the last two segments fill its lower
         // and upper half. The worm bends down from there into row 23 and heads right to column
         // 12, so its start and first move are sound and only the numbers lack a place.
         return LevelBuilder()
             .WallRect(2, 1, 76, 23)
             .FreeRect(2, 23, 76, 1)
             .FreeRect(10, 22, 1, 1)
             .Worm({{11, 23, 3}, {10, 23, 3}, {10, 22, 2}, {10, 22, 3}}, 1)
             .Bytes();
     },
     {"no free cell for the numbers"}},
    {"a wall from top to bottom cuts the field in two",
     [] { return LevelBuilder().WallRect(40, 1, 1, 23).Bytes(); },
     {"792 free cells where numbers can appear cannot be reached from the start (the first "
      "at column 41, row 1)"}},

    // Several problems at once are all told.
    {"three faults in one file",
     [] {
         // The head's target, 1,10, is both outside the area and taken by segment 1. Only leaving
         // the area is reported for the move, which keeps the total at three.
         return LevelBuilder().Color(200).Worm({{2, 10, 3}, {1, 10, 3}}, 0).Bytes();
     },
     {"colour mode is 200", "starting segment 1 (1,10,u) lies outside",
      "the first move (left, to 1,10,u) leaves the level area"}},
};

// Messages are matched by position and by part of their text, so a case can quote just the start
// of a long message, but a change in the order of the checks fails here.
TEST(LevelCheck, EachProblemIsReportedOnce) {
    for (const CheckCase& c : kCases) {
        SCOPED_TRACE(c.what);
        const std::vector<std::string> got = level::Check(c.make());
        std::string all;
        for (const auto& m : got) all += "\n  " + m;
        // This has to stop the test, since the loop below uses the same index for both lists. It
        // also ends the walk through the table, so cases after a wrong count are not run.
        ASSERT_EQ(got.size(), c.problems.size()) << all;
        for (size_t i = 0; i < got.size(); i++)
            EXPECT_NE(got[i].find(c.problems[i]), std::string::npos)
                << "expected \"" << c.problems[i] << "\" in" << all;
    }
}

// Whatever the game would refuse to play, the check refuses too.
TEST(LevelCheck, RefusesWhatTheGameRefuses) {
    // The test goes one way only: a level the game accepts may still draw messages, as a wall
    // across the field does.
    for (const CheckCase& c : kCases) {
        SCOPED_TRACE(c.what);
        const Bytes bytes = c.make();
        // Starting from zeroes gives CheckLevel defined values even where a short file leaves
        // fields unfilled. The true byte count is passed on beside the record, because the record
        // alone can't show a wrong file size.
        Level_tag decoded{};
        LevelFromBytes(bytes.data(), bytes.size(), &decoded);
        if (CheckLevel(decoded, bytes.size(), "x", nullptr, 0) != kLevelOk) {
            EXPECT_FALSE(level::Check(bytes).empty());
        }
    }
}

// The command line: one line per problem, each with its file's name, and a
// failing exit status when there was any.
class LevelCheckCommand : public ::testing::Test {
  protected:
    void SetUp() override {
        // A skip raised in SetUp also keeps the test body from running, so a build without the
        // tool reports these tests as skipped and not as failed.
        tool_ = std::filesystem::path(SERPENT_BINARY_DIR) / "serpent-tools";
        if (!std::filesystem::exists(tool_)) GTEST_SKIP() << tool_ << " is not built";
    }

    // Runs 'level check' on `files`; returns the exit status, stdout in *out.
    int Check(const std::vector<std::string>& files, std::string* out) {
        // Each path is put in single quotes so that spaces survive the shell; a name must not
        // contain a single quote itself.
        std::string cmd = "'" + tool_.string() + "' level check";
        for (const auto& f : files) cmd += " '" + f + "'";
        cmd += " >out.txt 2>err.txt";
        // std::system returns a wait status, not the exit code, hence the macros below. The -1 for
        // an abnormal end can't be mistaken for an exit code, which lies between 0 and 255.
        const int status = std::system(cmd.c_str());
        std::ifstream in("out.txt");
        out->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // A newline at the end adds no empty last entry, so the size is the number of lines printed;
    // empty text gives an empty list.
    static std::vector<std::string> Lines(const std::string& s) {
        std::vector<std::string> lines;
        std::istringstream in(s);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    // No test uses this by name. It is held for what its constructor and destructor do, and as a
    // member it exists before SetUp runs and until the test is over.
    ScopedLevelDir dir_;
    std::filesystem::path tool_;
};

TEST_F(LevelCheckCommand, NamesTheFileOfEveryProblemAndFails) {
    LevelBuilder().WriteFile("GOOD.LVL");
    LevelBuilder().WriteFile("SHORT.LVL", 1200);
    LevelBuilder().Color(18).Worm({{2, 10, 3}}, 0).WriteFile("BAD.LVL");
    {
        // The block closes the stream, so the text is on disk before the tool reads it.
        std::ofstream src("walled.txt");
        src << "name: \"Walled\"\nworm: 10,5,u\ndirection: right\ncolour: 3\n"
               "growth: 1 1 1 1 1 1 1 1\nbonus: 100\nbonus-decrement: 1\n"
               "turbo-decrement: 1\npoints: 1\npenalty: 1\nspeed: 466\nturbo-speed: 233\n"
               "legend: . = free\nlegend: # = 0xDB 0x07\nmap:\n";
        // The map has 23 rows of 76 characters, starting at column 2, row 1. Index 4 is row 5, and
        // the # after eight dots is column 10, right under the worm's 10,5,u.
        for (int r = 0; r < 23; r++)
            src << (r == 4 ? std::string(8, '.') + "#" + std::string(67, '.')
                           : std::string(76, '.'))
                << "\n";
    }

    std::string out;
    EXPECT_EQ(Check({"GOOD.LVL"}, &out), 0);
    EXPECT_EQ(out, "");

    // One bad file is enough for status 1, and the files after it are still checked. The sound
    // file adds no line, SHORT.LVL one, BAD.LVL two and walled.txt one, in the order of the
    // arguments.
    EXPECT_EQ(Check({"GOOD.LVL", "SHORT.LVL", "BAD.LVL", "walled.txt"}, &out), 1);
    const std::vector<std::string> lines = Lines(out);
    ASSERT_EQ(lines.size(), 4u) << out;
    EXPECT_EQ(lines[0], "SHORT.LVL: size is 1200 bytes, expected 3642");
    // rfind with position 0 can match only at the very start, so this tests for a prefix.
    EXPECT_EQ(lines[1].rfind("BAD.LVL: colour mode is 18", 0), 0u) << lines[1];
    EXPECT_EQ(lines[2].rfind("BAD.LVL: the first move (left, to 1,10,u)", 0), 0u) << lines[2];
    EXPECT_EQ(lines[3], "walled.txt: starting segment 0 (10,5,u) is on a wall");

    EXPECT_EQ(Check({"MISSING.LVL"}, &out), 1);
    EXPECT_EQ(out.rfind("MISSING.LVL: cannot read", 0), 0u) << out;
}

// Warnings are shown but pass the check.
TEST_F(LevelCheckCommand, WarningsDoNotFailTheCheck) {
    // Both speeds are 0, and each gets its own warning, hence two lines with status 0.
    LevelBuilder().Speeds(0, 0).WriteFile("FAST.LVL");
    std::string out;
    EXPECT_EQ(Check({"FAST.LVL"}, &out), 0);
    EXPECT_EQ(Lines(out).size(), 2u) << out;
    EXPECT_EQ(out.rfind("FAST.LVL: warning: speed is 0", 0), 0u) << out;
}

// Files that are no level files or texts, for every action: named, with
// what they are, status 1, never read beyond what the format holds.
TEST_F(LevelCheckCommand, DirectoriesAndEndlessFilesAreRefusedByName) {
    std::filesystem::create_directory("DIR.LVL");
    std::filesystem::create_directory("dir.txt");
    {
        // One byte over the limit of 1048576 for a text. The block closes the file before the tool
        // is run.
        std::ofstream big("big.txt");
        big << std::string((1 << 20) + 1, '#');
    }
    const struct {
        std::string args;
        std::string says;
    } cases[] = {
        {"check DIR.LVL", "DIR.LVL: is a directory, not a level file"},
        {"check dir.txt", "dir.txt: is a directory, not a level text"},
        {"check /dev/zero", "/dev/zero: holds more than 3642 bytes"},
        {"compile dir.txt X.LVL", "dir.txt: is a directory, not a level text"},
        {"compile /dev/zero X.LVL", "/dev/zero: holds more than 1048576 bytes"},
        {"compile big.txt X.LVL", "big.txt: holds more than 1048576 bytes"},
        {"decompile DIR.LVL x.txt", "DIR.LVL: is a directory, not a level file"},
        {"decompile /dev/zero x.txt", "/dev/zero: holds more than 3642 bytes"},
    };
    for (const auto& c : cases) {
        // An endless read of /dev/zero would hang the test; timeout ends it after 20 seconds with
        // a status other than 1, so it shows up as a failure. Both output streams go into one
        // file, as the cases don't care which one carries the message.
        const std::string cmd =
            "timeout 20 '" + tool_.string() + "' level " + c.args + " >out.txt 2>&1";
        const int status = std::system(cmd.c_str());
        std::ifstream in("out.txt");
        const std::string out((std::istreambuf_iterator<char>(in)), {});
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << c.args << ": " << out;
        EXPECT_NE(out.find(c.says), std::string::npos) << c.args << ": " << out;
        // A refused compile must not leave an output file behind, not even an empty one.
        EXPECT_FALSE(std::filesystem::exists("X.LVL")) << c.args;
    }
}

// 'level dump --json': the settings, the worm and which cells are free, for
// scripts; the name's code page 437 characters as \u escapes.
TEST_F(LevelCheckCommand, DumpPrintsTheLevelAsOneJsonObject) {
    LevelBuilder()
        .Name("M\x81hle \"1\"")
        .Worm({{11, 10, 3}, {10, 10, 2}}, 3)
        .Color(17)
        .Speeds(770, 385)
        .Wall(2, 1)
        .Wall(77, 23, 0xDB, 0x1E)
        .WriteFile("DUMP.LVL");
    const std::string cmd =
        "'" + tool_.string() + "' level dump --json DUMP.LVL >out.txt 2>err.txt";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    std::ifstream in("out.txt");
    const std::string out{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    // Row 1, then 21 open rows, then row 23. Both walls print as # though the second is given its
    // own character and colour bytes, because the map tells only free from not free.
    std::string map = "\"#" + std::string(75, '.') + "\"";
    for (int r = 1; r < 22; r++) map += ", \"" + std::string(76, '.') + "\"";
    map += ", \"" + std::string(75, '.') + "#\"";
    // The whole output is compared, so key order, spacing and the final newline count too. Growth,
    // bonus, points and the other values not set above are the builder's defaults, and changing
    // those means changing this text.
    EXPECT_EQ(out,
              "{\"name\": \"M\\u00FChle \\\"1\\\"\", \"worm\": [[11, 10, \"u\"], [10, 10, \"l\"]], "
              "\"direction\": \"down\", \"colour\": 17, \"growth\": [0, 0, 0, 0, 0, 0, 0, 0], "
              "\"bonus\": 1000, \"bonus-decrement\": 1, \"turbo-decrement\": 2, \"points\": 10, "
              "\"penalty\": 50, \"speed\": 770, \"turbo-speed\": 385, \"map\": [" +
                  map + "]}\n");
    EXPECT_NE(
        std::system(("'" + tool_.string() + "' level dump --json NONE.LVL 2>err.txt").c_str()), 0);
}

}  // namespace
