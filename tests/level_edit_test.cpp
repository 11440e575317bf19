// The level editor in virtual time: key scripts draw, undo, check, save and
// play-test levels, and what is saved or shown is checked against the level
// tools and the game.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "front_script.h"
#include "game/records.h"
#include "platform/machine.h"
#include "support/level_builder.h"
#include "tools/level_edit/model.h"
#include "tools/level_edit/screens.h"
#include "tools/level_format.h"

namespace {

using front_test::KeyScript;
using front_test::RowText;
using level_edit::CellAt;
using level_edit::Session;

// Key words as the BIOS gives them: scan code above, character below. The cursor keys and F-keys
// have a zero low byte, while Esc, Enter and Backspace carry 1B, 0D and 08.
constexpr uint16_t kUp = 0x4800, kDown = 0x5000, kLeft = 0x4B00, kRight = 0x4D00;
constexpr uint16_t kHome = 0x4700, kPgUp = 0x4900, kF5 = 0x3F00, kF1 = 0x3B00;
constexpr uint16_t kEsc = 0x011B, kEnter = 0x1C0D, kBackspace = 0x0E08, kDel = 0x5300;

// A file that cannot be opened reads as an empty string, so a missing file shows up in the
// caller's comparison and not here.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The tests here first queue keys and checks in `script`, then call Edit, which plays them. The
// functions given to Then therefore run in the middle of the editor's run and see the screen and
// `s` as they are at that point, while the code after Edit sees the final state.
class EditTest : public ::testing::Test {
  protected:
    // Virtual time and a fixed seed make a run repeatable.
    void SetUp() override {
        pc::reset(pc::Options{pc::TimeMode::Virtual, 1000, pc::from_ms(3600 * 1000)});
        SetRandomizeSeed(4711);
    }
    // The hook is cleared before the power goes off so that nothing set for this test is called
    // once its script is gone, and the seed of SetUp is not left for the next test.
    void TearDown() override {
        pc::set_idle_hook(nullptr);
        pc::power_off();
        SetRandomizeSeed(-1);
    }
    // Opens `path` and runs the editor on the script until it quits.
    void Edit(const std::string& path) {
        // A failed ASSERT leaves this function but not the test that called it, so the checks
        // after Edit still run, on a session that was not opened.
        std::string error;
        ASSERT_TRUE(level_edit::Open(path, &s, &error)) << error;
        script.Install();
        level_edit::Run(&s);
        // Keys left over mean that the editor quit earlier than the script expected, so later
        // checks in it may not have run.
        EXPECT_TRUE(script.Done()) << script.keys_typed() << " keys typed";
    }
    // Moves the cursor from where it is to (x, y).
    KeyScript& MoveTo(int x, int y) {
        // Home and PgUp give a known start, column 2 and row 1, the field's first cell. From there
        // (10, 5) takes 8 steps right and 4 down. The keys are just queued here; the cursor moves
        // once Edit runs.
        script.Key(kHome).Key(kPgUp);
        for (int i = 2; i < x; ++i) script.Key(kRight);
        for (int i = 1; i < y; ++i) script.Key(kDown);
        return script;
    }
    // Declared first, the folder is destroyed last, after the session and the script that work in
    // it.
    ScopedLevelDir dir;
    Session s;
    KeyScript script;
};

// The text source of an open field with the given walls ('#' = 0xB1 0x07,
// '=' = 0xDB 0x4C, '@' = 0xDB 0x07, the editor's first brush), named
// "Drawn", with a worm at 50,12.
std::string Source(const std::vector<std::string>& map, const std::string& worm,
                   const std::string& direction, int speed = 770) {
    std::string t = "name: \"Drawn\"\nworm: " + worm + "\ndirection: " + direction +
                    "\ncolour: 10\ngrowth: 2 2 2 2 3 3 3 3\nbonus: 1000\nbonus-decrement: 1\n"
                    "turbo-decrement: 2\npoints: 10\npenalty: 50\nspeed: " +
                    std::to_string(speed) +
                    "\nturbo-speed: 385\n"
                    "legend: . = free\nlegend: # = 0xB1 0x07\nlegend: = = 0xDB 0x4C\n"
                    "legend: @ = 0xDB 0x07\nmap:\n";
    for (const auto& row : map) t += row + "\n";
    return t;
}

// A source compiled, as `level compile` does it.
level::Image Compiled(const std::string& source) {
    level::Image img{};
    std::vector<level::Diagnostic> errors;
    EXPECT_TRUE(level::ParseText(source, &img, &errors))
        << (errors.empty() ? "" : errors[0].message);
    return img;
}
void WriteImage(const level::Image& img, const std::string& path) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(img.data()), static_cast<std::streamsize>(img.size()));
}
std::string Bytes(const level::Image& img) {
    return std::string(img.begin(), img.end());
}

std::vector<std::string> OpenMap() {
    // The field is 76 columns by 23 rows, which on the screen are columns 2 to 77 and rows 1 to
    // 23.
    return std::vector<std::string>(23, std::string(76, '.'));
}
// Takes screen coordinates, so (2, 1) is map[0][0] and (77, 23) is map[22][75]. Callers must stay
// within the field.
void Mark(std::vector<std::string>& map, int x, int y, char c) {
    map[y - 1][x - 2] = c;
}

// The same level is made twice, once by keys in the editor and once as text for the level
// compiler, and the two files must agree in every byte.
TEST_F(EditTest, DrawnAndSavedLevelEqualsTheCompiledSource) {
    // The brush: 0xB1 in attribute 0x07 from the palette's characters, then
    // 0xDB in 0x4C (light red on red).
    script.Type("p").Key(0x0F09);  // palette, to its characters
    // From the brush's 0xDB (row D, column B) to 0xB1 (row B, column 1).
    script.Key(kUp).Key(kUp);
    // The palette has 16 characters to a row, so the column goes from B to 1 in ten steps.
    for (int i = 0; i < 10; ++i) script.Key(kLeft);
    script.Key(kEnter);
    MoveTo(10, 5).Type("R");  // a filled rectangle from 10,5 ...
    MoveTo(20, 8).Type(" ");  // ... to 20,8
    MoveTo(30, 3).Type("l");  // a line from 30,3 to 40,3
    MoveTo(40, 3).Type(" ");
    MoveTo(60, 20).Type(" ");  // one cell
    MoveTo(10, 6).Key(kDel);   // a gap in the rectangle's edge
    MoveTo(61, 20).Type("x");  // erasing a free cell changes nothing
    // The other brush from the colours: attribute 0x07 -> 0x4C, character 0xDB.
    script.Type("p").Key(0x0F09).Key(kDown).Key(kDown);
    // The palette opens on the current brush, 0xB1, so the way back to 0xDB is two rows down and
    // ten columns right.
    for (int i = 0; i < 10; ++i) script.Key(kRight);
    script.Key(0x0F09);
    // The colours lie with the background as the row and the foreground as the column: from 0x07,
    // four down give background 4 and five right give 7 + 5 = C, together 0x4C.
    for (int i = 0; i < 4; ++i) script.Key(kDown);
    for (int i = 0; i < 5; ++i) script.Key(kRight);
    script.Key(kEnter);
    MoveTo(60, 2).Type("r");  // an outline from 60,2 to 64,4 ...
    MoveTo(64, 4).Type(" ");
    MoveTo(62, 2).Type("x");  // ... with a way in
    // The worm: head at 50,12, lower half, heading down, six segments.
    MoveTo(50, 12).Type("ww").Type("d").Type("++");
    // The name.
    script.Type("e").Key(kBackspace);
    // More presses than the old name has letters; those on the empty field must do nothing, since
    // the saved name has to be exactly "Drawn".
    for (int i = 0; i < 20; ++i) script.Key(kBackspace);
    script.Type("Drawn").Key(kEnter).Key(kEsc);
    script.Then([this] { EXPECT_NE(RowText(24).find("Check: OK"), std::string::npos); });
    script.Type("s").Then([this] {
        EXPECT_NE(RowText(24).find("Saved LEVEL000.LVL"), std::string::npos) << RowText(24);
    });
    // One key is enough to quit, as the save has just left nothing to ask about.
    script.Type("q");
    Edit("LEVEL000.LVL");

    auto map = OpenMap();
    for (int y = 5; y <= 8; ++y)
        for (int x = 10; x <= 20; ++x) Mark(map, x, y, '#');
    // The gap has to come after the filled rectangle, which would cover it again.
    Mark(map, 10, 6, '.');
    for (int x = 30; x <= 40; ++x) Mark(map, x, 3, '#');
    Mark(map, 60, 20, '#');
    for (int x = 60; x <= 64; ++x) Mark(map, x, 2, '='), Mark(map, x, 4, '=');
    Mark(map, 60, 3, '=');
    Mark(map, 64, 3, '=');
    Mark(map, 62, 2, '.');
    // Heading down, the segments lie above the head, half a row apart.
    const std::string src = Source(map, "50,12,l 50,12,u 50,11,l 50,11,u 50,10,l 50,10,u", "down");
    level::Image want;
    std::vector<level::Diagnostic> errors;
    // The message is read when parsing fails, and then there has to be at least one entry in
    // `errors`.
    ASSERT_TRUE(level::ParseText(src, &want, &errors)) << errors[0].message;
    const std::string have = ReadFile("LEVEL000.LVL");
    // The size is settled first because the loop below indexes `have` up to kFileSize.
    ASSERT_EQ(have.size(), level::kFileSize);
    for (size_t i = 0; i < level::kFileSize; ++i)
        ASSERT_EQ(uint8_t(have[i]), want[i]) << "byte " << i;
    EXPECT_FALSE(level_edit::Dirty(s));
}

TEST_F(EditTest, UndoGivesBackTheExactEarlierLevelAndRedoTheLaterOne) {
    LevelBuilder().Name("Undo").WallRect(2, 1, 76, 2, 0xB2, 0x1E).WriteFile("LEVEL003.LVL");
    // The queued functions hold these by reference, so they must live until Edit has returned.
    level::Image before{}, after{};
    MoveTo(20, 10);
    // Taken after the cursor moves, which add no undo step.
    script.Then([&] { before = s.image; });
    script.Type(" ").Key(kRight).Type("R").Key(kDown).Key(kDown).Type(" ");  // paint, rectangle
    script.Key(kDown).Type("f");                                             // fill the field
    script.Type("e").Type("1234").Key(kEnter).Key(kEsc);                     // a new name
    script.Type("w+d");                                                      // the worm
    script.Then([&] {
        after = s.image;
        EXPECT_NE(after, before);
        // One step each for the cell, the rectangle, the fill and the name, and three for w, + and
        // d. The four digits of the name count as a single step.
        EXPECT_EQ(s.undo.size(), 7u);
    });
    for (int i = 0; i < 7; ++i) script.Type("u");
    script.Then([&] {
        EXPECT_EQ(s.image, before);
        // Back at the level as it was opened, there is nothing to save, although the redo list is
        // full.
        EXPECT_FALSE(level_edit::Dirty(s));
    });
    script.Type("u").Then(
        [&] { EXPECT_NE(RowText(24).find("Nothing to undo"), std::string::npos); });
    for (int i = 0; i < 7; ++i) script.Type("y");
    script.Then([&] { EXPECT_EQ(s.image, after); });
    // A change after an undo drops what could have been redone.
    script.Type("u").Key(kLeft).Type("x").Then([&] { EXPECT_TRUE(s.redo.empty()); });
    // The n declines to save, which the file comparison below relies on.
    script.Type("q").Type("n");
    Edit("LEVEL003.LVL");
    // Quit without saving leaves the file as it was.
    const std::string file = ReadFile("LEVEL003.LVL");
    EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.end()),
              LevelBuilder().Name("Undo").WallRect(2, 1, 76, 2, 0xB2, 0x1E).Bytes());
}

// Lays n segments to the left of the head in one row: Straight(20, 40, 5) covers columns 40 down
// to 21. The 3 is the upper half of a cell, shown as u in the check messages.
std::vector<Wurmtile_tag> Straight(int n, int head, int y) {
    std::vector<Wurmtile_tag> w;
    for (int i = 0; i < n; i++) w.push_back({int8_t(head - i), int8_t(y), 3});
    return w;
}

// `level` is both the file written before the run and the bytes expected after it, since a failing
// level must not be saved over.
struct BadLevel {
    const char* what;
    LevelBuilder level;
    const char* shown;  // on the check line
};

TEST_F(EditTest, CheckLineNamesEachFault) {
    // The too-long case adds up: 20 segments at the start and eight growths of 40 make 20 + 8 * 40
    // = 340. For unreachable cells, a wall one column wide over all 23 rows cuts the field in two.
    // The wall at (11, 10) stands directly before the default head at (10, 10).
    const BadLevel kCases[] = {
        {"start on a wall", LevelBuilder().Wall(10, 10),
         "starting segment 0 (10,10,u) is on a wall"},
        {"start outside the field", LevelBuilder().Worm({{1, 10, 3}}, 0),
         "(1,10,u) lies outside the level area"},
        {"overlapping start", LevelBuilder().Worm({{10, 10, 3}, {9, 10, 3}, {10, 10, 3}}, 1),
         "coincides with starting segment 0"},
        {"too long",
         LevelBuilder().Worm(Straight(20, 40, 5), 1).Growth({40, 40, 40, 40, 40, 40, 40, 40}),
         "the worm can grow to 340 segments"},
        {"no free cell", LevelBuilder().WallRect(2, 1, 76, 22).Worm({{10, 23, 3}}, 1),
         "no free cell for the numbers"},
        {"first move into a wall", LevelBuilder().Wall(11, 10), "runs into a wall"},
        {"unreachable cells", LevelBuilder().WallRect(30, 1, 1, 23), "cannot be reached"},
        {"half of no kind", LevelBuilder().Worm({{10, 10, 7}}, 1), "has half 7"},
    };
    for (const BadLevel& c : kCases) {
        SCOPED_TRACE(c.what);
        c.level.WriteFile("LEVEL000.LVL");
        // A fresh script and, further down, a fresh session keep the keys, undo steps and brush of
        // one case out of the next.
        script = KeyScript();
        script.Then([&] {
            EXPECT_NE(RowText(24).find(c.shown), std::string::npos) << RowText(24);
            // Red on cyan marks an error; a mere warning has 0x3E, yellow on cyan.
            EXPECT_EQ(front_test::AttrAt(12, 24), 0x34);
        });
        // The list names it too; a level file that fails is not saved.
        script.Type("c").Then([&] {
            bool found = false;
            // The whole screen is searched, so the test does not depend on where the list is
            // drawn.
            for (int y = 0; y < 25; ++y) found |= RowText(y).find(c.shown) != std::string::npos;
            EXPECT_TRUE(found);
        });
        // Esc closes the list, and the space paints a cell so that there is a change to save. The
        // refusal keeps that change pending, which is why quitting then needs the n.
        script.Key(kEsc).Key(kRight).Type(" s").Then(
            [&] { EXPECT_NE(RowText(24).find("not saved"), std::string::npos) << RowText(24); });
        script.Type("qn");
        s = Session();
        Edit("LEVEL000.LVL");
        const std::string file = ReadFile("LEVEL000.LVL");
        EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.end()), c.level.Bytes());
    }
}

TEST_F(EditTest, FailingLevelIsKeptAsText) {
    auto map = OpenMap();
    Mark(map, 50, 12, '#');  // under the worm's head: the check fails
    WriteImage(Compiled(Source(map, "50,12,l", "down")), "LEVEL000.LVL");
    script.Type("a").Then(
        [] { EXPECT_NE(RowText(24).find("Source saved as LEVEL000.txt"), std::string::npos); });
    script.Type("q");
    Edit("LEVEL000.LVL");
    EXPECT_EQ(Bytes(Compiled(ReadFile("LEVEL000.txt"))),
              Bytes(Compiled(Source(map, "50,12,l", "down"))));

    // A text source saves whatever the check says. The cursor starts at
    // 39,12; the brush is 0xDB in 0x07.
    script = KeyScript();
    script.Key(kRight).Type(" s").Then([] {
        EXPECT_NE(RowText(24).find("Saved LEVEL000.txt"), std::string::npos) << RowText(24);
    });
    script.Type("q");
    s = Session();
    Edit("LEVEL000.txt");
    Mark(map, 40, 12, '@');
    EXPECT_EQ(Bytes(Compiled(ReadFile("LEVEL000.txt"))),
              Bytes(Compiled(Source(map, "50,12,l", "down"))));
}

TEST_F(EditTest, PlayTestReturnsToTheEditorWithTheLevelUnchanged) {
    LevelBuilder().Name("Play").WallRect(40, 1, 1, 10).WriteFile("LEVEL007.LVL");
    const std::string cwd = std::filesystem::current_path().string();
    level::Image before{};
    size_t undo_before = 0;
    // Leaves one undo step and the cursor at (30, 14), both of which must survive the game.
    MoveTo(30, 15).Type(" ").Key(kUp);
    script.Then([&] {
        before = s.image;
        undo_before = s.undo.size();
    });
    // Kept outside the function so that the test can tell after Edit that the game's screen really
    // was seen.
    bool saw_game = false;
    script.Key(kF5).Then([&] {
        // The game's first box, over the game's own status lines.
        saw_game = RowText(12).find("Wenn Sie bereit sind") != std::string::npos &&
                   RowText(24).find("Afterburner OFF") != std::string::npos &&
                   RowText(0).find("Level: 1   Play") != std::string::npos;
        // The game runs in another folder, where the level is the first one, whatever its own
        // name: LEVEL007 shows as level 1 there. No high scores exist yet.
        EXPECT_TRUE(std::filesystem::exists("LEVEL000.LVL"));
        EXPECT_FALSE(std::filesystem::exists("HIGHSCOR.DAT"));
        EXPECT_NE(std::filesystem::current_path().string(), cwd);
    });
    // These keys go to the game: the first leaves its opening box, and Esc with j ends it.
    script.Type(" ").Key(kEsc).Type("j");
    script.Then([&] {
        EXPECT_EQ(std::filesystem::current_path().string(), cwd);
        EXPECT_NE(RowText(24).find("Back from the game"), std::string::npos) << RowText(24);
        // The editor is back to the number from the file name, 7 + 1 = 8.
        EXPECT_EQ(RowText(0).find("Level: 8   Play") != std::string::npos, true) << RowText(0);
        EXPECT_EQ(s.image, before);
        EXPECT_EQ(s.undo.size(), undo_before);
        EXPECT_EQ(s.cx, 30);
        EXPECT_EQ(s.cy, 14);
        const pc::Frame f = pc::snapshot();
        // Cell coordinates are screen coordinates, so the hardware cursor can be compared with cx
        // and cy directly.
        EXPECT_EQ(f.cursor_col, 30);
        EXPECT_EQ(f.cursor_row, 14);
    });
    // Undo still reaches the change made before the play, and with it undone
    // there is nothing to save.
    script.Type("u").Then([&] { EXPECT_TRUE(s.undo.empty()); });
    // No answer follows the q: undoing the one change has made the level clean again.
    script.Type("q");
    Edit("LEVEL007.LVL");
    EXPECT_TRUE(saw_game);
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        (void)e;
        ++files;
    }
    EXPECT_EQ(files, 1);  // the level alone: nothing of the game's folder here
}

// Opening a name that does not exist yet gives the new level, and it counts as unsaved from the
// start, so q asks although nothing was drawn.
TEST_F(EditTest, NewLevelStartsPlayableAndQuitAsksFirst) {
    script.Then([] {
        EXPECT_NE(RowText(24).find("Check: OK"), std::string::npos) << RowText(24);
        EXPECT_NE(RowText(0).find("Level: 1   New Level"), std::string::npos) << RowText(0);
    });
    script.Key(kF1).Then([] {
        bool found = false;
        for (int y = 0; y < 25; ++y)
            found |= RowText(y).find("The level editor's keys") != std::string::npos;
        EXPECT_TRUE(found);
    });
    script.Key(kEsc).Type("q").Then([] {
        EXPECT_NE(RowText(12).find("Save the changes first?"), std::string::npos) << RowText(12);
    });
    // Esc takes back the quit itself, not just the question, so the editor goes on and takes the
    // second q.
    script.Key(kEsc).Then(
        [] { EXPECT_EQ(RowText(12).find("Save the changes"), std::string::npos); });
    script.Type("q").Type("y");
    Edit("mine.txt");
    level::Image img;
    std::vector<level::Diagnostic> errors;
    ASSERT_TRUE(level::ParseText(ReadFile("mine.txt"), &img, &errors));
    EXPECT_EQ(img, level_edit::NewLevel());
}

// `a` beside a hand-written text source asks before it replaces it; N
// keeps it.
TEST_F(EditTest, TextSourceOfSomeoneElseIsReplacedOnlyWhenAsked) {
    LevelBuilder().WriteFile("LEVEL000.LVL");
    const std::string mine = "# my notes on this level\n";
    std::ofstream("LEVEL000.txt") << mine;
    script.Type("a").Then([] {
        bool asked = false;
        for (int y = 0; y < 25; ++y)
            asked |= RowText(y).find("LEVEL000.txt exists") != std::string::npos;
        EXPECT_TRUE(asked);
    });
    script.Type("n").Then([&mine] {
        EXPECT_EQ(ReadFile("LEVEL000.txt"), mine);
        EXPECT_NE(RowText(24).find("Not saved"), std::string::npos) << RowText(24);
    });
    script.Type("a").Type("y").Then([&mine] { EXPECT_NE(ReadFile("LEVEL000.txt"), mine); });
    // Written by the editor now: the next `a` asks nothing.
    script.Type("a").Then(
        [] { EXPECT_NE(RowText(24).find("Source saved as"), std::string::npos) << RowText(24); });
    script.Type("q");
    Edit("LEVEL000.LVL");
}

// The time per move as the game takes it. Without music 466 units are 466 x
// 256 timer clocks, 100 ms; with music the clock's fraction counts only in
// each half of the music timer's 50 Hz period, and 466 units come out as
// two whole ticks of the day count (25 a second) a move: 80 ms, as the game
// takes it in play.
TEST_F(EditTest, PropertiesShowTheTimePerMove) {
    script.Type("e");
    for (int i = 0; i < 8; ++i) script.Key(kDown);
    script.Type("466").Key(kEnter).Then([] {
        bool found = false;
        for (int y = 0; y < 25; ++y)
            found |= RowText(y).find("100 ms, 80 ms with music") != std::string::npos;
        EXPECT_TRUE(found);
    });
    script.Type("x").Key(kEnter).Then([] {
        bool found = false;
        for (int y = 0; y < 25; ++y)
            found |= RowText(y).find("a number from -32768 to 32767") != std::string::npos;
        EXPECT_TRUE(found);
    });
    script.Key(kEsc).Type("qn");
    Edit("LEVEL000.LVL");
    EXPECT_EQ(level::GetI16(s.image, level::kOffNormalSpeed), 466);
    EXPECT_EQ(level::GetI16(s.image, level::kOffTurboSpeed), 385);
}

TEST_F(EditTest, MousePaintsAndPicksWhereItIsPressed) {
    LevelBuilder().Wall(40, 20, 0xB2, 0x1E).WriteFile("LEVEL000.LVL");
    // The press is handled before the next key: it paints at column 20 and takes the cursor there,
    // and the Right key then moves it on to 21.
    script.Then([] { level_edit::QueueMouse(20, 5, 1); }).Key(kRight).Then([&] {
        EXPECT_EQ(CellAt(s.image, 20, 5)[0], 0xDB);
        EXPECT_EQ(s.cx, 21);
        EXPECT_EQ(s.cy, 5);
    });
    // The right button takes the cell as the brush; the left one paints it.
    script.Then([] {
        // Both presses wait in the queue together and have to be taken in order, as the second
        // paints with the brush that the first picks up.
        level_edit::QueueMouse(40, 20, 3);
        level_edit::QueueMouse(41, 20, 1);
    });
    // No key follows the presses, so an idle turn lets the editor take them before the checks run.
    script.Idle(1).Then([&] {
        EXPECT_EQ(s.brush_ch, 0xB2);
        EXPECT_EQ(s.brush_attr, 0x1E);
        EXPECT_EQ(CellAt(s.image, 41, 20)[1], 0x1E);
    });
    // Presses on the border, or made while the palette is open, paint nothing.
    script.Then([] { level_edit::QueueMouse(1, 5, 1); }).Type("p").Then([] {
        level_edit::QueueMouse(30, 5, 1);
    });
    script.Key(kEsc).Then([&] {
        EXPECT_EQ(CellAt(s.image, 30, 5)[0], 0);
        // The two steps are the painted cells at (20, 5) and (41, 20). Picking up a brush is no
        // change to the level.
        EXPECT_EQ(s.undo.size(), 2u);
    });
    script.Type("qn");
    Edit("LEVEL000.LVL");
}

TEST_F(EditTest, LevelWithOnlyWarningsIsSavedAsALevelFile) {
    auto map = OpenMap();
    WriteImage(Compiled(Source(map, "50,12,l", "down", 0)), "LEVEL000.LVL");
    script.Then([] {
        EXPECT_NE(RowText(24).find("warning: speed is 0"), std::string::npos) << RowText(24);
        EXPECT_EQ(front_test::AttrAt(12, 24), 0x3E);
    });
    script.Key(kRight).Type(" s").Then([] {
        EXPECT_NE(RowText(24).find("Saved LEVEL000.LVL"), std::string::npos) << RowText(24);
    });
    script.Type("q");
    Edit("LEVEL000.LVL");
    Mark(map, 40, 12, '@');
    EXPECT_EQ(ReadFile("LEVEL000.LVL"), Bytes(Compiled(Source(map, "50,12,l", "down", 0))));
}

TEST(EditFiles, SaveReplacesTheFileWholeAndKeepsItsMode) {
    ScopedLevelDir dir;
    Session s;
    std::string error;
    LevelBuilder().WriteFile("LEVEL001.LVL");
    chmod("LEVEL001.LVL", 0640);
    ASSERT_TRUE(level_edit::Open("LEVEL001.LVL", &s, &error)) << error;
    EXPECT_EQ(s.format, level_edit::Format::Lvl);
    EXPECT_EQ(s.level_number, 2);
    level_edit::Change(&s, [](level::Image& img) { level_edit::PutCell(img, 3, 3, 0xB0, 0x02); });
    ASSERT_TRUE(level_edit::Save(&s, &error)) << error;
    struct stat st;
    ASSERT_EQ(stat("LEVEL001.LVL", &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        (void)e;
        ++files;
    }
    EXPECT_EQ(files, 1);  // no temporary file left
    EXPECT_EQ(ReadFile("LEVEL001.LVL"), std::string(s.image.begin(), s.image.end()));
}

// Runs `body` in a child process as a user who may not add files to the
// folder `dir` but may write the files in it (the superuser's child becomes
// nobody for it). The child's exit status, or -1 when that user cannot be had.
int AsPlayerInReadOnlyFolder(const std::string& dir, const std::function<int()>& body) {
    constexpr uid_t kNobody = 65534;
    const bool root = geteuid() == 0;
    if (root)
        for (const auto& e : std::filesystem::directory_iterator(dir))
            if (chown(e.path().c_str(), kNobody, kNobody) != 0) return -1;
    if (chmod(dir.c_str(), 0555) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        if (root && (setgroups(0, nullptr) != 0 || setresgid(kNobody, kNobody, kNobody) != 0 ||
                     setresuid(kNobody, kNobody, kNobody) != 0))
            _exit(100);
        _exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    chmod(dir.c_str(), 0755);
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 100) return -1;
    return WEXITSTATUS(status);
}

// A level in a folder that takes no new file is written in place.
TEST(EditFiles, AFolderThatTakesNoNewFileGetsTheLevelInPlace) {
    ScopedLevelDir dir;
    chmod(".", 0755);
    std::filesystem::create_directory("ro");
    LevelBuilder().WriteFile("ro/LEVEL000.LVL");
    const int status = AsPlayerInReadOnlyFolder("ro", [] {
        Session r;
        std::string error;
        if (!level_edit::Open("ro/LEVEL000.LVL", &r, &error)) return 1;
        level_edit::Change(&r, [](level::Image& img) { level_edit::PutCell(img, 3, 3, 1, 2); });
        if (!level_edit::Save(&r, &error)) return 2;
        const std::string file = ReadFile("ro/LEVEL000.LVL");
        return file == std::string(r.image.begin(), r.image.end()) ? 0 : 3;
    });
    if (status < 0) GTEST_SKIP() << "cannot run as a user without write access to a folder";
    EXPECT_EQ(status, 0) << "1: not opened, 2: not saved, 3: not the level saved";
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator("ro"), {}), 1)
        << "a new file left in the folder";
}

// Saves that must not replace what they find, or must not lose the old
// file: each leaves the old bytes, no new file, and says why.
TEST(EditFiles, SavesThatFailKeepTheOldFileAndSayWhy) {
    const struct {
        const char* name;
        mode_t mode;
        rlim_t size_limit;
        const char* says;
    } cases[] = {
        {"a read-only file (even for the superuser)", 0444, RLIM_INFINITY, "is read-only"},
        {"a file-size limit", 0644, 1000, "File too large"},
    };
    for (const auto& c : cases) {
        ScopedLevelDir dir;
        LevelBuilder().WriteFile("LEVEL000.LVL");
        chmod("LEVEL000.LVL", c.mode);
        Session s;
        std::string error;
        ASSERT_TRUE(level_edit::Open("LEVEL000.LVL", &s, &error)) << error;
        level_edit::Change(&s, [](level::Image& img) { level_edit::PutCell(img, 3, 3, 1, 2); });
        struct rlimit old;
        getrlimit(RLIMIT_FSIZE, &old);
        const sighandler_t xfsz = signal(SIGXFSZ, SIG_IGN);
        struct rlimit lim = old;
        lim.rlim_cur = c.size_limit;
        setrlimit(RLIMIT_FSIZE, &lim);
        const bool saved = level_edit::Save(&s, &error);
        setrlimit(RLIMIT_FSIZE, &old);
        signal(SIGXFSZ, xfsz);
        EXPECT_FALSE(saved) << c.name;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.name << ": " << error;
        const std::string file = ReadFile("LEVEL000.LVL");
        EXPECT_EQ(std::vector<uint8_t>(file.begin(), file.end()), LevelBuilder().Bytes()) << c.name;
        struct stat st;
        ASSERT_EQ(stat("LEVEL000.LVL", &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.mode) << c.name;
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator("."), {}), 1)
            << c.name << ": a new file left";
    }
}

// A symbolic link, live or dangling, is written through: the link stays
// and the file it names gets the level.
TEST(EditFiles, ADanglingLinkIsWrittenThrough) {
    ScopedLevelDir dir;
    std::filesystem::create_directory("levels");
    ASSERT_EQ(symlink("levels/mine.LVL", "LEVEL000.LVL"), 0);
    Session s;
    std::string error;
    ASSERT_TRUE(level_edit::Open("LEVEL000.LVL", &s, &error)) << error;
    ASSERT_TRUE(level_edit::Save(&s, &error)) << error;
    EXPECT_TRUE(std::filesystem::is_symlink("LEVEL000.LVL"));
    EXPECT_EQ(ReadFile("levels/mine.LVL"), std::string(s.image.begin(), s.image.end()));
}

// Before a file is replaced that another program has changed, made or put
// there since the editor read it, and before `a` replaces a text source
// that the editor did not write, the editor asks.
TEST(EditFiles, ReplacingWhatAnotherProgramWroteAsksFirst) {
    ScopedLevelDir dir;
    LevelBuilder().WriteFile("LEVEL000.LVL");
    Session s;
    std::string error;
    ASSERT_TRUE(level_edit::Open("LEVEL000.LVL", &s, &error)) << error;
    EXPECT_EQ(level_edit::SaveQuestion(s), "");
    EXPECT_EQ(level_edit::TextBesideQuestion(s), "");
    // Another program writes the file anew, with the same size.
    LevelBuilder().Wall(5, 5).WriteFile("LEVEL000.LVL");
    struct timespec later[2] = {{0, UTIME_OMIT}, {2000000000, 0}};
    utimensat(AT_FDCWD, "LEVEL000.LVL", later, 0);
    EXPECT_NE(level_edit::SaveQuestion(s).find("changed by another program"), std::string::npos);
    ASSERT_TRUE(level_edit::Save(&s, &error)) << error;
    EXPECT_EQ(level_edit::SaveQuestion(s), "") << "the editor's own save is no change";

    // The text source: none, then one of the editor's, then a hand-written one.
    std::string written;
    ASSERT_TRUE(level_edit::SaveTextBeside(&s, &written, &error)) << error;
    EXPECT_EQ(written, "LEVEL000.txt");
    EXPECT_EQ(level_edit::TextBesideQuestion(s), "") << "the editor wrote it";
    std::ofstream("LEVEL000.txt") << "# my notes\n";
    EXPECT_NE(level_edit::TextBesideQuestion(s).find("LEVEL000.txt"), std::string::npos);
    Session fresh;
    ASSERT_TRUE(level_edit::Open("LEVEL000.LVL", &fresh, &error)) << error;
    EXPECT_NE(level_edit::TextBesideQuestion(fresh).find("exists"), std::string::npos);

    // A new level whose name another program takes meanwhile.
    Session made;
    ASSERT_TRUE(level_edit::Open("LEVEL001.LVL", &made, &error)) << error;
    EXPECT_EQ(level_edit::SaveQuestion(made), "");
    LevelBuilder().WriteFile("LEVEL001.LVL");
    EXPECT_NE(level_edit::SaveQuestion(made).find("made by another program"), std::string::npos);
}

// The editor reads no more than a level file or a level text can hold, and
// only files: a FIFO, a device or a huge file is refused at once.
TEST(EditFiles, WhatIsNoLevelIsRefusedAtOnce) {
    ScopedLevelDir dir;
    ASSERT_EQ(mkfifo("fifo.LVL", 0644), 0);
    std::ofstream("big.LVL") << std::string(level::kFileSize + 1, 'x');
    { std::ofstream huge("huge.txt"); }
    ASSERT_EQ(truncate("huge.txt", off_t(3) << 30), 0);
    const struct {
        const char* path;
        const char* says;
    } cases[] = {
        {"fifo.LVL", "is a FIFO"},
        {"/dev/zero", "is a device"},
        {"huge.txt", "holds more than 1048576 bytes"},
        {"big.LVL", "holds more than 3642 bytes"},
    };
    for (const auto& c : cases) {
        Session s;
        std::string error;
        EXPECT_FALSE(level_edit::Open(c.path, &s, &error)) << c.path;
        EXPECT_NE(error.find(c.says), std::string::npos) << c.path << ": " << error;
    }
}

TEST(EditFiles, SavedSourceKeepsItsOpeningComment) {
    ScopedLevelDir dir;
    const std::string text = ReadFile(SERPENT_SOURCE_DIR "/data/levels/level003.txt");
    // Searching backwards from position 0 can match only at the very start, so this makes sure
    // that the source does open with a comment.
    ASSERT_EQ(text.rfind("# Level 4", 0), 0u);
    {
        // The inner block closes the stream, so the text is on disk before Open reads it.
        std::ofstream out("level003.txt", std::ios::binary);
        out << text;
    }
    Session s;
    std::string error;
    ASSERT_TRUE(level_edit::Open("level003.txt", &s, &error)) << error;
    EXPECT_EQ(s.level_number, 4);
    level_edit::Change(&s, [](level::Image& img) { level_edit::PutCell(img, 77, 23, 0xB0, 0x02); });
    ASSERT_TRUE(level_edit::Save(&s, &error)) << error;
    const std::string saved = ReadFile("level003.txt");
    // The opening comment is taken to be all that stands before the line with the name.
    const std::string head = text.substr(0, text.find("\nname:"));
    EXPECT_EQ(saved.substr(0, head.size()), head);
    level::Image img;
    std::vector<level::Diagnostic> errors;
    ASSERT_TRUE(level::ParseText(saved, &img, &errors));
    EXPECT_EQ(img, s.image);
}

// An extension decides in either case of letters and even against the content: level000.txt stays
// text with a level file's bytes in it. Without one, a content of kFileSize bytes means a level
// file, and other or no content means text.
TEST(EditFiles, FormatByNameThenContent) {
    const std::string lvl(level::kFileSize, '\0');
    const std::string txt = "name: x\n";
    EXPECT_EQ(level_edit::FormatOf("a/LEVEL000.LVL", nullptr), level_edit::Format::Lvl);
    EXPECT_EQ(level_edit::FormatOf("level.lvl", nullptr), level_edit::Format::Lvl);
    EXPECT_EQ(level_edit::FormatOf("level000.txt", &lvl), level_edit::Format::Text);
    EXPECT_EQ(level_edit::FormatOf("level", &lvl), level_edit::Format::Lvl);
    EXPECT_EQ(level_edit::FormatOf("level", &txt), level_edit::Format::Text);
    EXPECT_EQ(level_edit::FormatOf("level", nullptr), level_edit::Format::Text);
}

TEST(EditTools, LineRectangleAndFillTouchTheirCellsOnly) {
    // Draws the corner of the field from (2, 1) to (9, 6) as text, with a slash after each row, so
    // that a shape can be compared at a glance.
    auto walls = [](level::Image img) {
        std::string out;
        for (int y = 1; y <= 6; ++y) {
            for (int x = 2; x <= 9; ++x) out += CellAt(img, x, y)[0] ? '#' : '.';
            out += '/';
        }
        return out;
    };
    level::Image img{};
    level_edit::DrawLine(img, 2, 1, 5, 4, 1, 7);
    EXPECT_EQ(walls(img), "#......./.#....../..#...../...#..../......../......../");
    img = {};
    level_edit::DrawRect(img, 8, 6, 3, 2, false, 1, 7);  // corners in any order
    EXPECT_EQ(walls(img), "......../.######./.#....#./.#....#./.#....#./.######./");
    // The fill starts on a free cell and stops at the outline, which keeps its character 1.
    level_edit::FloodFill(img, 5, 4, 2, 7);  // the inside alone
    EXPECT_EQ(CellAt(img, 4, 3)[0], 2);
    EXPECT_EQ(CellAt(img, 3, 2)[0], 1);
    EXPECT_EQ(CellAt(img, 2, 1)[0], 0);
    // The small picture ends at column 9, so the field's far corner is checked to show that the
    // fill spreads over all of the outside.
    level_edit::FloodFill(img, 2, 1, 3, 7);  // the outside, up to the field's edges
    EXPECT_EQ(CellAt(img, 77, 23)[0], 3);
    EXPECT_EQ(CellAt(img, 4, 3)[0], 2);
    // Off the field nothing is painted.
    level::Image before = img;
    // Column 1 lies left of the field and row 24 below it, so both calls must leave the image
    // alone.
    level_edit::PutCell(img, 1, 5, 9, 9);
    level_edit::PutCell(img, 20, 24, 9, 9);
    EXPECT_EQ(img, before);
}

TEST(EditWorm, SegmentsLieBehindTheHeadHalfACellApartVertically) {
    using level_edit::Seg;
    // Heading up, the body hangs below the head. Half 3 is the upper one and 2 the lower, so two
    // segments fill a cell before the row goes from 14 to 15.
    auto segs = level_edit::LayOut({6, 14, 3}, 2, 4);  // heading up
    ASSERT_EQ(segs.size(), 4u);
    const Seg want_up[] = {{6, 14, 3}, {6, 14, 2}, {6, 15, 3}, {6, 15, 2}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(segs[i].x, want_up[i].x);
        EXPECT_EQ(segs[i].y, want_up[i].y);
        EXPECT_EQ(segs[i].p, want_up[i].p);
    }
    // Sideways a segment takes a whole column and stays in its half, so the third one lies at 30 -
    // 2 = 28.
    segs = level_edit::LayOut({30, 12, 3}, 1, 3);  // heading right
    EXPECT_EQ(segs[2].x, 28);
    EXPECT_EQ(segs[2].y, 12);
    EXPECT_EQ(segs[2].p, 3);
}

}  // namespace
