// The main menu: its screen, its choice keys and the access code that
// switches the cheat mode; the farewell screen and the attribute sweep.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "front_script.h"
#include "frontend/mainmenu.h"
#include "frontend/settings.h"
#include "game/records.h"
#include "screen/kv_uti.h"
#include "screen/lines.h"

using namespace front_test;

namespace {

// Runs Menu(), EndeBox() and center_setattr_back() on a virtual PC and checks the text page, the
// clock and the globals they leave behind. Keys come from a KeyScript hooked into the idle hook:
// when the program finds the keyboard empty, the script first runs its pending Then checks and
// then types one key. A check therefore sees the screen exactly as the program left it while
// waiting. When the script runs dry it throws ScriptEnd out of Menu(), and tests use that to show
// that the keys typed so far chose nothing. Whole screens are built as a Page and compared through
// FirstDifference, which returns an empty string on a match.
const std::string kCode = "purple-widget";
const std::string kOnMessage = "  You ashole - Cheat-Mode is now active!  ";
const std::string kOffMessage = "  Cheat-Mode is now deactive!  ";

// The cheat flag, the music switch and the code are globals, so each test starts by setting them
// again.
class MenuTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The reset has to come before script.Install(), because it clears the idle hook through
        // which the script types.
        pc::reset(pc::Options{pc::TimeMode::Virtual, 0, pc::from_ms(600000)});
        script.Install();
        VIDEO_OFFS = 0;
        is_cheatmode_activ = 0;
        nomusic = 1;
        cheat = kDefaultCheatCode;
        initline();
    }
    void TearDown() override {
        is_cheatmode_activ = 0;
        pc::power_off();
    }
    // Gives a loop case a fresh machine inside one test. The script object itself is not cleared,
    // so steps left over from one case would run in the next.
    void Restart() {
        TearDown();
        SetUp();
    }
    KeyScript script;
};

// The menu as it must look, cell by cell.
Page MenuPage(bool cheat_on) {
    Page p;
    // Attribute 0x0F is laid over the whole page first; PutKeepAttr then writes characters without
    // touching it.
    p.Clear(' ', 0x0F);
    p.PutKeepAttr(30, 3, "The Quick-Tinkers");
    p.PutKeepAttr(35, 4, "present");
    p.Put(26, 6, "===- Tangled Serpent -===", 0x0E);
    p.Put(26, 19, "===- Tangled Serpent -===", 0x0E);
    p.PutKeepAttr(32, 21, "programmed by");
    // Both forms keep the name in column 35: the long one starts two columns earlier, at 33, to
    // make room for the star and blank.
    if (cheat_on)
        p.Put(33, 22, "* ZEB-RAK *", 0x04);
    else
        p.Put(35, 22, "ZEB-RAK", 0x04);
    const char* lines[] = {"[N]ew Game", "[H]igh-Score", "[A]bout", "[Q]uit"};
    for (int i = 0; i < 4; ++i) {
        p.PutKeepAttr(33, 11 + i, lines[i]);
        // The bracket stands in column 33, so column 34 is the key letter, the one cell of the
        // entry in another colour.
        p.SetAttr(34, 11 + i, 0x02);
    }
    return p;
}

TEST_F(MenuTest, ScreenCellByCell) {
    // The check is queued ahead of the "q", so it runs at the menu's first wait, before any key
    // arrives.
    script.Then([] { EXPECT_EQ(FirstDifference(MenuPage(false)), ""); }).Type("q");
    EXPECT_EQ(Menu(), kMenuQuit);
    EXPECT_TRUE(script.Done());
}

TEST_F(MenuTest, LowerCaseLettersChoose) {
    const struct {
        char key;
        int16_t code;
    } cases[] = {{'n', kMenuNewGame}, {'h', kMenuHighScore}, {'a', kMenuAbout}, {'q', kMenuQuit}};
    for (const auto& c : cases) {
        // The leading "xz" must be passed over before the letter chooses. The script is emptied by
        // each case, so no Restart is needed here.
        script.Type("xz").Key(KeyWord(c.key));
        EXPECT_EQ(Menu(), c.code) << c.key;
        EXPECT_TRUE(script.Done());
    }
}

TEST_F(MenuTest, UpperCaseLettersChooseNothing) {
    // Upper and lower case share a scan code: 'n' is the word 0x316E and 'N' is 0x314E. The choice
    // therefore has to depend on the character byte.
    script.Type("NHAQ").Key(kKeyCursorUp).Key(kKeyF1);
    EXPECT_THROW(Menu(), ScriptEnd);
    // Six keys typed and then ScriptEnd means that the menu took all six and came back for a
    // seventh.
    EXPECT_EQ(script.keys_typed(), 6);
}

// Whether typing `keys` on one menu toggles the cheat mode.
struct CodeCase {
    const char* name;
    std::vector<uint16_t> keys;
    bool toggles;
};

// Turns text into key words, scan code high and character low: 'p' becomes 0x1970 and '-' becomes
// 0x0C2D.
std::vector<uint16_t> Keys(const std::string& text) {
    std::vector<uint16_t> k;
    for (char c : text) k.push_back(KeyWord(c));
    return k;
}
// Takes the left side by value, so it can be extended and returned while the caller's list stays
// as it was.
std::vector<uint16_t> operator+(std::vector<uint16_t> a, const std::vector<uint16_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The code contains none of the letters n, h, a and q, so typing it never leaves the menu by a
// choice. In the case with the doubled 'p', the second 'p' is compared with 'u', breaks the match
// and is dropped. The 'u' and 'r' that follow cannot start a match, the next 'p' starts one that
// 'l' breaks, and the rest never completes the code.
TEST_F(MenuTest, AccessCodeMatching) {
    const CodeCase cases[] = {
        {"the code", Keys(kCode), true},
        {"after other keys", Keys("xyz") + Keys(kCode), true},
        {"one wrong character", Keys("purple-wid9et"), false},
        {"wrong character, then the rest", Keys("purplX") + Keys("e-widget"), false},
        {"wrong character, then the whole code", Keys("purplX") + Keys(kCode), true},
        // The key that breaks a match is dropped, not taken as a new start.
        {"breaking key is not a new start", Keys("p") + Keys(kCode), false},
        {"upper case", Keys("PURPLE-WIDGET"), false},
        {"upper case inside", Keys("purPle-widget"), false},
        {"cursor key inside",
         Keys("purp") + std::vector<uint16_t>{kKeyCursorUp} + Keys("le-widget"), false},
        {"code without its last character", Keys("purple-widge"), false},
    };
    for (const CodeCase& c : cases) {
        Restart();
        for (uint16_t k : c.keys) script.Key(k);
        // Both outcomes end in ScriptEnd: without a toggle the menu itself is waiting, with one it
        // is the message box.
        EXPECT_THROW(Menu(), ScriptEnd) << c.name;
        EXPECT_EQ(is_cheatmode_activ, c.toggles ? 1 : 0) << c.name;
        if (c.toggles) {
            // The message is up and waits for its key.
            EXPECT_EQ(TextAt(19, 12, static_cast<int>(kOnMessage.size())), kOnMessage) << c.name;
        }
    }
}

TEST_F(MenuTest, CodeTogglesOnAndOffWithItsMessages) {
    // The box is the message plus one frame column on each side, centred and rounded down. The 42
    // characters of the on message give x = 18 with text from column 19; the 31 of the off message
    // give (80 - 31 - 2) / 2 = 23.
    const int x = (80 - static_cast<int>(kOnMessage.size()) - 2) / 2;
    const int x_off = (80 - static_cast<int>(kOffMessage.size()) - 2) / 2;
    // The whole chain plays within the one call of Menu() below, so the checks may hold x and
    // x_off by reference.
    script.Type(kCode)
        .Then([&] {
            EXPECT_EQ(is_cheatmode_activ, 1);
            EXPECT_EQ(TextAt(x + 1, 12, static_cast<int>(kOnMessage.size())), kOnMessage);
            for (int i = 0; i < static_cast<int>(kOnMessage.size()); ++i)
                EXPECT_EQ(AttrAt(x + 1 + i, 12), 0x1E);
            EXPECT_EQ(CharAt(x, 11), 0xDA);  // single-line frame in bright white
            EXPECT_EQ(AttrAt(x, 11), 0x0F);
            // The lower right corner: column 18 + 42 + 1 = 61, two rows below the upper left one.
            EXPECT_EQ(CharAt(x + static_cast<int>(kOnMessage.size()) + 1, 13), 0xD9);
        })
        .Type("q")  // dismisses the message and selects nothing
        .Then([] { EXPECT_EQ(FirstDifference(MenuPage(true)), ""); })
        .Type(kCode)
        .Then([&] {
            EXPECT_EQ(is_cheatmode_activ, 0);
            EXPECT_EQ(TextAt(x_off + 1, 12, static_cast<int>(kOffMessage.size())), kOffMessage);
        })
        .Type("n")
        .Then([] { EXPECT_EQ(FirstDifference(MenuPage(false)), ""); })
        .Type("h");
    // Getting the high score here also shows that the 'n' before it was used up by the off
    // message; otherwise the menu would have returned kMenuNewGame.
    EXPECT_EQ(Menu(), kMenuHighScore);
    EXPECT_TRUE(script.Done());
    EXPECT_EQ(is_cheatmode_activ, 0);
}

TEST_F(MenuTest, MenuLetterInsideTheCodeChoosesAndTheMatchIsForgotten) {
    // Four characters of the code have matched when 'h' makes Menu() return. If that position
    // survived the call, the remaining "le-widget" would complete the code.
    script.Type("purp").Type("h");
    EXPECT_EQ(Menu(), kMenuHighScore);
    // A new call of the menu starts the match afresh.
    script.Type("le-widget");
    EXPECT_THROW(Menu(), ScriptEnd);
    EXPECT_EQ(is_cheatmode_activ, 0);
}

TEST_F(MenuTest, CheatModeStaysOnAcrossMenuCalls) {
    // The "x" answers the message; "a" is the first key that reaches the menu again.
    script.Type(kCode).Type("x").Type("a");
    EXPECT_EQ(Menu(), kMenuAbout);
    EXPECT_EQ(is_cheatmode_activ, 1);
    script.Then([] { EXPECT_EQ(FirstDifference(MenuPage(true)), ""); }).Type("q");
    EXPECT_EQ(Menu(), kMenuQuit);
}

TEST_F(MenuTest, TheCodeComesFromTheSetting) {
    // Changed after SetUp, so the menu has to compare with the current value of the setting and
    // not with the default code.
    cheat = "xyz";
    script.Type("xyz");
    EXPECT_THROW(Menu(), ScriptEnd);
    EXPECT_EQ(is_cheatmode_activ, 1);
}

TEST_F(MenuTest, WaveLineRunsOnlyWithoutMusic) {
    for (uint8_t music_off : {1, 0}) {
        Restart();
        nomusic = music_off;
        const uint16_t before = C3;
        // Five finds of an empty keyboard pass without a key before "q" ends the menu.
        script.Idle(5).Type("q");
        EXPECT_EQ(Menu(), kMenuQuit);
        // C3 must advance once for each of the five idle finds, or stay put when music is on. The
        // cast keeps the difference right if the 16-bit value wraps: from 0xFFFE to 0x0003 is
        // still 5.
        if (music_off)
            EXPECT_EQ(static_cast<uint16_t>(C3 - before), 5);
        else
            EXPECT_EQ(C3, before);
    }
}

TEST_F(MenuTest, SweepLightsOneCellAtATimeAndGivesEachItsColour) {
    // Colours 1 to 7 repeat across the row, so neighbouring cells differ and a colour put back in
    // the wrong column shows up.
    for (int x = 0; x < 80; ++x) PutAttributXY(static_cast<uint8_t>(x % 7 + 1), x, 5);
    std::vector<std::vector<uint8_t>> seen;
    const pc::Clocks t0 = pc::now();
    for (int i = 0; i < 10; ++i) {
        // Samples are taken in the middle of each 20 ms step, at 10, 30, 50 ms and so on, away
        // from the moments when the lit cell moves.
        pc::schedule_at(t0 + pc::from_ms(20 * i + 10), [&seen] {
            std::vector<uint8_t> row;
            for (int x = 0; x < 80; ++x) row.push_back(AttrAt(x, 5));
            seen.push_back(row);
        });
    }
    center_setattr_back(10, 0x7C, 5, 20);
    EXPECT_EQ(pc::now() - t0, 10 * pc::from_ms(20));
    ASSERT_EQ(seen.size(), 10u);
    const int x0 = (79 - 10) / 2 - 1;  // 33
    // At step i the lit cell is column 33 + i, and the other 79 cells must already show their own
    // colour again.
    for (int i = 0; i < 10; ++i)
        for (int x = 0; x < 80; ++x)
            EXPECT_EQ(seen[i][x], x == x0 + i ? 0x7C : x % 7 + 1) << "step " << i << " x " << x;
    for (int x = 0; x < 80; ++x) EXPECT_EQ(AttrAt(x, 5), x % 7 + 1);
}

TEST_F(MenuTest, SweepOfOneCellLightsColumn38) {
    // Stays -1 if no cell is lit at the sample, 5 ms into the 10 ms step. The column follows from
    // the same formula as above: (79 - 1) / 2 - 1 = 38.
    int lit = -1;
    pc::schedule_at(pc::now() + pc::from_ms(5), [&lit] {
        for (int x = 0; x < 80; ++x)
            if (AttrAt(x, 0) == 0x4F) lit = x;
    });
    center_setattr_back(1, 0x4F, 0, 10);
    EXPECT_EQ(lit, 38);
}

TEST_F(MenuTest, FarewellScreenSweepsRow12AndEndsCleared) {
    // The cursor is moved away and switched off first, so the closing checks can tell that
    // EndeBox() itself brings it home and turns it on.
    SetCursorPos(10, 10);
    CursorOff();
    const pc::Clocks t0 = pc::now();
    std::vector<std::vector<uint8_t>> seen;
    for (int i = 0; i < 28; ++i) {
        // The sweep covers 28 cells at 30 ms each, sampled in mid-step. Its first column is (79 -
        // 28) / 2 - 1 = 24.
        pc::schedule_at(t0 + pc::from_ms(30 * i + 15), [&seen] {
            std::vector<uint8_t> row;
            for (int x = 0; x < 80; ++x) row.push_back(AttrAt(x, 12));
            seen.push_back(row);
        });
    }
    bool shaded = true;
    // The sweep is over after 28 * 30 = 840 ms and the pause lasts until 1840 ms, so 900 ms falls
    // inside it. By then row 12 must have its shade colour back as well.
    pc::schedule_at(t0 + pc::from_ms(900), [&shaded] {
        for (int i = 0; i < 2000; ++i)
            shaded = shaded && vram_peek(static_cast<uint16_t>(2 * i)) == 0xB0 &&
                     vram_peek(static_cast<uint16_t>(2 * i + 1)) == 0x71;
    });
    // The script is empty, so a wait for a key in here would throw ScriptEnd and fail the test.
    EndeBox();
    EXPECT_TRUE(shaded) << "light shade, blue on light grey, during the pause";
    ASSERT_EQ(seen.size(), 28u);
    for (int i = 0; i < 28; ++i)
        for (int x = 0; x < 80; ++x)
            EXPECT_EQ(seen[i][x], x == 24 + i ? 0x7C : 0x71) << "step " << i << " x " << x;
    EXPECT_EQ(pc::now() - t0, 28 * pc::from_ms(30) + pc::from_ms(1000));
    Page blank;
    blank.Clear(' ', 0x07);
    EXPECT_EQ(FirstDifference(blank), "");
    EXPECT_EQ(CURSORFLAG, 1);
    const pc::Frame f = pc::snapshot();
    EXPECT_EQ(f.cursor_col, 0);
    EXPECT_EQ(f.cursor_row, 0);
    EXPECT_TRUE(script.Done()) << "asks for no key";
}

}  // namespace
