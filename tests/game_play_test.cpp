// Whole games in virtual time: keys come from a script that looks at the
// text page as a player would, and what the player sees is checked there.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "game/play.h"
#include "game/records.h"
#include "platform/machine.h"
#include "screen/kv_uti.h"
#include "support/level_builder.h"

namespace {

// BIOS key words: scan code high, character low.
constexpr uint16_t kEsc = 0x011B, kSpace = 0x3920, kF1 = 0x3B00;
constexpr uint16_t kUp = 0x4800, kDown = 0x5000, kLeft = 0x4B00, kRight = 0x4D00;
constexpr uint16_t kA = 0x1E61, kP = 0x1970, kX = 0x2D78, kN = 0x316E, kJ = 0x244A;
// The low byte is zero because these keys carry no character. kAltP and kP share scan code 0x19
// and kAltN and kN share 0x31, so just the low byte tells the cheat key from the plain one.
constexpr uint16_t kAltL = 0x2600, kAltP = 0x1900, kAltN = 0x3100, kAltV = 0x2F00;

// The text page holds 80 cells a row, two bytes each, character first and attribute second. Ch(22,
// 7) therefore reads offset 160 * 7 + 44 = 1164. Nothing checks the range: x = 80 would read the
// start of the next row.
uint8_t Ch(int x, int y) {
    return vram_peek(uint16_t(160 * y + 2 * x));
}
uint8_t Attr(int x, int y) {
    return vram_peek(uint16_t(160 * y + 2 * x + 1));
}
// The result is always 80 characters long, so an index into it is a screen column. The substr
// calls below rely on that.
std::string Row(int y) {
    std::string s;
    for (int x = 0; x < 80; x++) s += char(Ch(x, y));
    return s;
}
// A missing label gives -99999, which no test expects, so it can't pass for a real zero. strtol
// skips the blanks after the label and stops at the first character that isn't part of the number.
long NumberAfter(const std::string& row, const std::string& label) {
    size_t at = row.find(label);
    if (at == std::string::npos) return -99999;
    return std::strtol(row.c_str() + at + label.size(), nullptr, 10);
}
std::string Trim(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    while (!s.empty() && s.front() == ' ') s.erase(0, 1);
    return s;
}

// The box centred on the screen, as Center_Rahmen_Text draws it: its text
// on row 12 between the frame's sides, or "" when there is none.
std::string CentredBoxText() {
    std::string row = Row(12);
    // 0xB3 is the vertical frame line. The outermost two on the row are taken as the sides, and
    // the corners and colours are then checked, since level graphics could hold the same
    // character.
    size_t left = row.find('\xB3');
    size_t right = row.rfind('\xB3');
    // A single line on the row makes both searches meet, and the length right - left - 1 would
    // wrap around to a huge value.
    if (left == std::string::npos || right == left) return "";
    // The upper left and lower right corners must lie one row above and one below the text. The
    // taller help box has no corner on row 11, so it gives "" here and needs its own test in
    // BoxOnScreen.
    if (Ch(int(left), 11) != 0xDA || Ch(int(right), 13) != 0xD9) return "";
    if (Attr(int(left), 11) != 0x0F || Attr(int(left) + 1, 12) != 0x1E) return "";
    return row.substr(left + 1, right - left - 1);
}

// What the player sees whenever a box asks for a key.
struct Seen {
    std::string box;  // "box0".."box5", "quit", "help", or the text of another box
    // These are read from the screen and not from Player, so a stale display fails a test. Each is
    // -99999 when its label wasn't on the page.
    long lives, score, bonus;
    std::string level;  // the level line of the top row
};

// Plays the part of the player. The idle hook looks at the page: if a box is up, it notes what is
// shown and sends the keys from answers_; if not, it counts a frame and asks in_play_ for a key.
// Tests fill these in, call Game() and then compare seen_ with what they expect. Esc and an answer
// of J to "quit" is the usual way to end a game early.
class GameTest : public ::testing::Test {
  protected:
    void SetUp() override {
        pc::reset(pc::Options{pc::TimeMode::Virtual, 1000, pc::from_ms(3600 * 1000)});
        InitClock();
        VIDEO_OFFS = 0;
        // This and the values set next to it are globals that outlive a test, so each test has to
        // start from known ones.
        is_cheatmode_activ = 0;
        SetRandomizeSeed(4711);
        std::strcpy(LevelFileName, "LEVEL000.LVL");
        pc::set_idle_hook([this] { Hook(); });
    }
    void TearDown() override {
        // The hook holds a pointer to this fixture, so it has to be removed before the object is
        // destroyed.
        pc::set_idle_hook(nullptr);
        pc::power_off();
        SetRandomizeSeed(-1);
        is_cheatmode_activ = 0;
    }

    std::string BoxOnScreen() const {
        if (Ch(22, 7) == 0xDA && Row(9).substr(25, 30) == "A             =  Afterburner  ")
            return "help";
        std::string text = CentredBoxText();
        if (text.empty()) return "";
        // The text is compared untrimmed, blanks at the ends included. The index in WaitTxtArr
        // becomes the name, so entry 4 is seen as "box4".
        for (int i = 0; i < 6; i++)
            if (text == WaitTxtArr[i]) return "box" + std::to_string(i);
        // The literal is split because "c" is a hex digit: written in one piece, the escape would
        // run on as \x81c.
        if (text ==
            " Wirklich zum Hauptmen\x81 zur\x81"
            "ckkehren? (J/N)")
            return "quit";
        // Any other box goes by its own text without the outer blanks. Tests use that full text as
        // the key in answers_.
        return Trim(text);
    }

    // Calls made while a box is up count neither as frames nor as calls of in_play_, so frame_
    // numbers just the waits of the running game.
    void Hook() {
        std::string box = BoxOnScreen();
        if (!box.empty()) {
            // A box is noted at the first key of its answer only. Later calls for the same box
            // send the rest, so an answer of three keys still gives one entry in seen_.
            if (answer_pos_ == 0) {
                std::string top = Row(0), bottom = Row(24);
                seen_.push_back({box, NumberAfter(top, "\x03 "), NumberAfter(bottom, "Punkte: "),
                                 NumberAfter(bottom, "Bonus: "), Trim(top.substr(20, 50))});
                // This runs before the lookup below, so a test can still change the answer to the
                // very box it is told about.
                if (on_box_) on_box_(box);
            }
            auto it = answers_.find(box);
            // A box without an entry is answered with Space. An entry must hold at least one key,
            // because keys[0] is read unchecked.
            std::vector<uint16_t> keys =
                it != answers_.end() ? it->second : std::vector<uint16_t>{kSpace};
            pc::push_key(keys[answer_pos_]);
            // After the last key the position wraps to 0. If the box is still up then, it is noted
            // a second time, and the comparison of Boxes() shows that the answer didn't close it.
            answer_pos_ = answer_pos_ + 1 < keys.size() ? answer_pos_ + 1 : 0;
            return;
        }
        // With no box up, the next one starts at its first key, even if the last box closed before
        // its answer was used up.
        answer_pos_ = 0;
        // Counted before in_play_ runs, so the first frame is number 1 for the scripts.
        frame_++;
        frame_start_.push_back(pc::now());
        uint16_t key = in_play_ ? in_play_() : 0;
        if (key) pc::push_key(key);
    }

    // Steers the head to the number by the shortest turns that are allowed.
    static uint16_t Autopilot() {
        const Wurmtile_tag& h = Wurm.Teile[0];
        int tx = Env.Num2Get.x, ty = Env.Num2Get.y, r = Wurm.Richtung;
        // The column is settled first, then the row. Directions are 0 left, 1 right, 2 up and 3
        // down; half 3 is the upper one of a cell and half 2 the lower.
        if (h.x != tx) {
            int want = tx > h.x ? 1 : 0;
            if (r == want) return 0;
            // 0 and 1 are opposites, so 1 - want is the way straight back, which the game ignores.
            // A vertical turn comes first, towards the number's row if that differs.
            if (r == 1 - want) {  // no reversal: half a row first, within the cell
                if (h.y > ty) return kUp;
                if (h.y < ty) return kDown;
                // Already in the right row: from the upper half go down, from the lower go up.
                // Either step stays in the cell, and the worm can turn back on the next frame.
                return h.p == 3 ? kDown : kUp;
            }
            return want == 1 ? kRight : kLeft;
        }
        int want = ty < h.y ? 2 : 3;
        if (r == want) return 0;
        // 2 and 3 add up to 5, so this is the vertical reversal. With the head at (30, 10) going
        // down and the number at (30, 5), want is 2 and r is 3, so the worm steps aside to the
        // right first. A number never lies in column 77, so that step stays on the field.
        if (r == 5 - want) return kRight;
        return want == 2 ? kUp : kDown;
    }

    std::vector<std::string> Boxes() const {
        std::vector<std::string> b;
        for (const Seen& s : seen_) b.push_back(s.box);
        return b;
    }

    ScopedLevelDir dir_;
    std::vector<Seen> seen_;
    std::map<std::string, std::vector<uint16_t>> answers_;
    std::function<void(const std::string&)> on_box_;
    // Called once per frame; 0 means no key. It may stay empty when the game never gets past its
    // boxes.
    std::function<uint16_t()> in_play_;
    size_t answer_pos_ = 0;
    // Runs on through boxes, lost lives and new levels, and Game() doesn't reset it. A test that
    // plays twice and counts frames has to set it back itself.
    int frame_ = 0;
    std::vector<pc::Clocks> frame_start_;
};

using Strings = std::vector<std::string>;

TEST_F(GameTest, NoFirstLevelReturnsAtOnceAndShowsNothing) {
    LevelBuilder().WriteFile("LEVEL001.LVL");
    // 80 * 25 cells of two bytes make 4000, the whole page. The filler shows up any write, even
    // one of blanks.
    for (uint16_t i = 0; i < 4000; i++) vram_poke(i, 0x5A);
    Game();
    EXPECT_TRUE(seen_.empty());
    for (uint16_t i = 0; i < 4000; i++) ASSERT_EQ(vram_peek(i), 0x5A) << i;
}

TEST_F(GameTest, ALevelCompletedCreditsTheBonusAndTheNextOneFollows) {
    LevelBuilder().Name("Erste").Points(10, 50).WriteFile("LEVEL000.LVL");
    LevelBuilder().Name("Zweite").WriteFile("LEVEL001.LVL");
    std::string digits;
    in_play_ = [&]() -> uint16_t {
        if (Player.LevelNummer == 2) return kEsc;
        // The number the player sees, where the game keeps it.
        char shown = char(Ch(Env.Num2Get.x, Env.Num2Get.y));
        EXPECT_EQ(Attr(Env.Num2Get.x, Env.Num2Get.y), 0x0F);
        // A digit is added when it changes, not on every frame, so the string holds each number
        // once in the order shown.
        if (digits.empty() || digits.back() != shown) digits += shown;
        return Autopilot();
    };
    answers_["quit"] = {kJ};
    Game();

    EXPECT_EQ(Boxes(), (Strings{"box0", "box5", "box0", "quit"}));
    EXPECT_EQ(digits, "123456789");
    const Seen& done = seen_[1];
    EXPECT_EQ(done.level, "Level: 1   Erste");
    EXPECT_GT(done.bonus, 0);
    EXPECT_LT(done.bonus, 1000);
    // Nine numbers at 10 points make 90, and the bonus left is added on top. It is under 1000
    // because moves use it up.
    EXPECT_EQ(done.score, 90 + done.bonus);
    const Seen& next = seen_[2];
    EXPECT_EQ(next.level, "Level: 2   Zweite");
    EXPECT_EQ(next.score, done.score);
    EXPECT_EQ(next.bonus, 1000);
    EXPECT_EQ(next.lives, 3);
    EXPECT_EQ(Player.LevelNummer, 2);
    EXPECT_EQ(Player.Punkte, done.score);
}

TEST_F(GameTest, TheLastLevelCompletedEndsTheGameAfterAGap) {
    LevelBuilder().Name("Nur").Points(7, 50).WriteFile("LEVEL000.LVL");
    // LEVEL001 is missing, so the game must stop at the gap and not search on for this file. The
    // closing box is then box2 instead of box5.
    LevelBuilder().Name("Hinter der Luecke").WriteFile("LEVEL002.LVL");
    in_play_ = Autopilot;
    Game();
    EXPECT_EQ(Boxes(), (Strings{"box0", "box2"}));
    // Nine numbers at 7 points make 63. The bonus is credited after the last level too.
    EXPECT_EQ(seen_[1].score, 63 + seen_[1].bonus);
    EXPECT_EQ(seen_[1].level, "Level: 1   Nur");
    EXPECT_EQ(Player.Punkte, seen_[1].score);
    EXPECT_EQ(Player.LevelNummer, 1);
}

TEST_F(GameTest, AReadOnlyNextLevelCountsAsTheEnd) {
    LevelBuilder().WriteFile("LEVEL000.LVL");
    LevelBuilder().WriteFile("LEVEL001.LVL");
    // The file can still be read but not written, and the game has to treat it as if there were no
    // next level.
    ASSERT_EQ(chmod("LEVEL001.LVL", 0444), 0);
    is_cheatmode_activ = 1;
    in_play_ = [] { return kAltN; };
    Game();
    EXPECT_EQ(Boxes(), (Strings{"box0", "box2"}));
}

struct DeathCase {
    bool cheat_points;
    // The score shown after each of the four deaths. With the cheat it starts at 100000 and falls
    // by 50 each time; without it, it starts at 0 and must not go negative.
    long scores[4];
};

TEST_F(GameTest, FourDeathsEndTheGameWithLivesShownThreeTwoOneZero) {
    const DeathCase cases[] = {{true, {99950, 99900, 99850, 99800}}, {false, {0, 0, 0, 0}}};
    for (const DeathCase& c : cases) {
        // Both cases run in the same fixture, so the boxes of the first game have to be dropped.
        seen_.clear();
        // The starting worm points at the left edge: every attempt dies in
        // its first frame.
        LevelBuilder().Worm({{2, 10, 3}}, 0).Points(10, 50).WriteFile("LEVEL000.LVL");
        is_cheatmode_activ = c.cheat_points ? 1 : 0;
        bool first = true;
        in_play_ = [&]() -> uint16_t {
            // The points are asked for once per game. Asking on each attempt would hide the
            // penalties that add up.
            if (!c.cheat_points || !first) return 0;
            first = false;
            return kAltP;
        };
        Game();
        // This has to be an ASSERT, since the loop below indexes eight entries. A death with a
        // life to spare gives box4, the final one box3.
        ASSERT_EQ(Boxes(),
                  (Strings{"box0", "box4", "box0", "box4", "box0", "box4", "box0", "box3"}));
        // The attempt begun with 0 lives is still played, which is why three lives allow four
        // deaths.
        const long lives_at_start[] = {3, 2, 1, 0};
        for (int attempt = 0; attempt < 4; attempt++) {
            EXPECT_EQ(seen_[2 * attempt].lives, lives_at_start[attempt]) << attempt;
            // The box after a death shows the penalty taken and the life gone.
            EXPECT_EQ(seen_[2 * attempt + 1].lives, attempt < 3 ? lives_at_start[attempt] - 1 : 0);
            EXPECT_EQ(seen_[2 * attempt + 1].score, c.scores[attempt]) << attempt;
        }
        EXPECT_EQ(Player.Leben, 0);
        EXPECT_EQ(Player.Punkte, c.scores[3]);
    }
}

TEST_F(GameTest, ALostLifeStartsAgainAtNumberOneWithTheFullBonus) {
    LevelBuilder().Points(100, 50).Bonus(1000, 5, 5).WriteFile("LEVEL000.LVL");
    int attempt = 1;
    on_box_ = [&](const std::string& box) {
        if (box == "box4") attempt++;
    };
    in_play_ = [&]() -> uint16_t {
        // Number 3 on show means two were eaten. The worm then runs up into the edge; if it is
        // heading down, it turns left first because it can't reverse.
        if (attempt == 1 && Env.Num2Get.nr >= 3) return Wurm.Richtung == 3 ? kLeft : kUp;
        if (attempt == 2) return kEsc;
        return Autopilot();
    };
    answers_["quit"] = {kJ};
    Game();
    ASSERT_EQ(Boxes(), (Strings{"box0", "box4", "box0", "quit"}));
    // Two numbers at 100 points less the penalty of 50.
    EXPECT_EQ(seen_[1].score, 150);
    EXPECT_EQ(seen_[1].lives, 2);
    EXPECT_EQ(seen_[2].bonus, 1000);
    EXPECT_EQ(seen_[2].score, 150);
    EXPECT_EQ(Env.Num2Get.nr, 1);
}

TEST_F(GameTest, EscAnsweredNoGoesOnWithTheMoveAndYesEndsTheGame) {
    LevelBuilder().Worm({{10, 10, 3}}, 1).WriteFile("LEVEL000.LVL");
    int esc_frame = 0, head_after = 0;
    int escapes = 0;
    in_play_ = [&]() -> uint16_t {
        // The hook sees the head before the frame's move: column 10 in frame 1, 12 in frame 3. If
        // the move of frame 3 is made after the "N", frame 4 shows 13.
        if (esc_frame == 3 && frame_ == 4) head_after = Wurm.Teile[0].x;
        if (frame_ == 3 || frame_ == 8) {
            esc_frame = frame_;
            escapes++;
            return kEsc;
        }
        return 0;
    };
    // X and Space must leave the question open; N then closes it. All three belong to one showing,
    // so "quit" is noted once.
    answers_["quit"] = {kX, kSpace, kN};
    on_box_ = [&](const std::string& box) {
        // The second Esc gets a "J". The change takes effect at once because Hook looks up the
        // answer after this call.
        if (box == "quit" && escapes == 2) answers_["quit"] = {kJ};
    };
    Game();
    EXPECT_EQ(Boxes(), (Strings{"box0", "quit", "quit"}));
    // After "N" the frame of the Esc key made its move.
    EXPECT_EQ(head_after, 13);
    EXPECT_EQ(frame_, 8);
    EXPECT_EQ(Wurm.Teile[0].x, 17);  // "J": no move in that frame
    EXPECT_EQ(CentredBoxText(), "");
    EXPECT_EQ(Player.LevelNummer, 1);
    EXPECT_EQ(Player.Leben, 3);
}

TEST_F(GameTest, PauseWaitsForSpaceAndDropsOtherKeys) {
    LevelBuilder().Worm({{10, 10, 3}}, 1).WriteFile("LEVEL000.LVL");
    std::vector<int> heads;
    in_play_ = [&]() -> uint16_t {
        heads.push_back(Wurm.Teile[0].x);
        if (frame_ == 3) return kP;
        if (frame_ == 6) return kEsc;
        return 0;
    };
    // The first three keys must be swallowed. An Esc that got through would show up as an extra
    // "quit".
    answers_["box1"] = {kX, kA, kEsc, kSpace};
    answers_["quit"] = {kJ};
    Game();
    EXPECT_EQ(Boxes(), (Strings{"box0", "box1", "quit"}));
    // No column is missing or doubled: the frame of the P key makes its move once the pause is
    // over.
    EXPECT_EQ(heads, (std::vector<int>{10, 11, 12, 13, 14, 15}));
    EXPECT_EQ(Env.turbo_activ, 0);  // the 'a' went to the pause box
}

TEST_F(GameTest, HelpBoxShowsTheKeys) {
    LevelBuilder().Worm({{10, 10, 3}}, 1).WriteFile("LEVEL000.LVL");
    Strings rows;
    in_play_ = [&]() -> uint16_t {
        if (frame_ == 2) return kF1;
        if (frame_ == 3) return kEsc;
        return 0;
    };
    on_box_ = [&](const std::string& box) {
        if (box != "help") return;
        // The rows are copied while the box is up, because the field is back by the time Game()
        // returns.
        for (int y : {9, 10, 11, 12, 14}) rows.push_back(Row(y).substr(25, 30));
        EXPECT_EQ(Ch(22, 7), 0xDA);
        EXPECT_EQ(Ch(57, 16), 0xD9);
        EXPECT_EQ(Attr(57, 16), 0x0F);
        EXPECT_EQ(Attr(23, 8), 0x1E);
        EXPECT_EQ(Attr(56, 15), 0x1E);
        EXPECT_EQ(Attr(30, 14), 0x1E);
    };
    answers_["quit"] = {kJ};
    Game();
    EXPECT_EQ(Boxes(), (Strings{"box0", "help", "quit"}));
    EXPECT_EQ(rows, (Strings{"A             =  Afterburner  ", "Cursortasten  =  Lenkung      ",
                             "F1            =  diese Hilfe  ", "Esc           =  zum Hauptmenu",
                             "      Weiter mit <SPACE>      "}));
}

TEST_F(GameTest, AfterburnerSwitchesSpeedAlsoAfterTheSlowCheat) {
    LevelBuilder().Worm({{3, 3, 3}}, 1).Speeds(466, 233).WriteFile("LEVEL000.LVL");
    is_cheatmode_activ = 1;
    std::vector<int> speeds;
    Strings burner;
    in_play_ = [&]() -> uint16_t {
        // Noted before this frame's key is handled, so a key sent in frame 3 shows first in entry
        // 3, which is frame 4.
        speeds.push_back(Env.speed);
        burner.push_back(Trim(Row(24).substr(2, 16)));
        switch (frame_) {
            case 3:
                return kAltV;
            case 6:
                return kA;
            case 9:
                return kA;
            case 12:
                return kEsc;
        }
        return 0;
    };
    answers_["quit"] = {kJ};
    Game();
    // The slow cheat adds 100 to 466. Switching the burner on sets 233, and switching it off goes
    // back to the level's 466, not to 566.
    EXPECT_EQ(speeds,
              (std::vector<int>{466, 466, 466, 566, 566, 566, 233, 233, 233, 466, 466, 466}));
    EXPECT_EQ(burner[5], "Afterburner OFF");
    EXPECT_EQ(burner[6], "Afterburner ON");
    EXPECT_EQ(burner[9], "Afterburner OFF");
    // Each frame lasts its speed in clock units of 256 timer input clocks.
    // The key of a frame already counts for its own wait.
    for (size_t f = 0; f + 1 < frame_start_.size(); f++) {
        // With f = 2 this is the length of frame 3, in which the slow cheat was pressed. It is
        // compared with speeds[3] = 566, the speed after that key.
        double units = double(frame_start_[f + 1] - frame_start_[f]) / 256.0;
        EXPECT_NEAR(units, speeds[f + 1], 2.0) << "frame " << f + 1;
    }
}

TEST_F(GameTest, LevelSkipCheatCreditsTheWholeBonus) {
    LevelBuilder().Name("Eins").Bonus(1000, 3, 3).WriteFile("LEVEL000.LVL");
    LevelBuilder().Name("Zwei").Bonus(700, 3, 3).WriteFile("LEVEL001.LVL");
    is_cheatmode_activ = 1;
    in_play_ = [&]() -> uint16_t {
        // One move in the second level first: 3 of its bonus are gone.
        return Player.LevelNummer == 2 && frame_ == 2 ? 0 : kAltN;
    };
    Game();
    EXPECT_EQ(Boxes(), (Strings{"box0", "box5", "box0", "box2"}));
    EXPECT_EQ(seen_[1].score, 1000);
    EXPECT_EQ(seen_[1].level, "Level: 1   Eins");
    // The second level starts with 700 and its one move costs 3, so 697 is added to the 1000 from
    // the first.
    EXPECT_EQ(seen_[3].score, 1000 + 697);
    EXPECT_EQ(Player.Punkte, 1697);
}

TEST_F(GameTest, CheatKeysNeedTheCheatMode) {
    LevelBuilder().Worm({{10, 10, 3}}, 1).WriteFile("LEVEL000.LVL");
    in_play_ = [&]() -> uint16_t {
        const uint16_t keys[] = {kAltN, kAltL, kAltP, kAltV, kEsc};
        // With cheats off, the four cheat keys must change nothing before the Esc in frame 5.
        return frame_ <= 5 ? keys[frame_ - 1] : 0;
    };
    answers_["quit"] = {kJ};
    Game();
    EXPECT_EQ(Boxes(), (Strings{"box0", "quit"}));
    EXPECT_EQ(Player.Leben, 3);
    EXPECT_EQ(Player.Punkte, 0);
    EXPECT_EQ(Env.speed, 466);

    seen_.clear();
    // The first game left this at 5. Without the reset no key would be sent, and the Esc would
    // never come.
    frame_ = 0;
    is_cheatmode_activ = 1;
    in_play_ = [&]() -> uint16_t {
        const uint16_t keys[] = {kAltL, kAltP, kEsc};
        return frame_ <= 3 ? keys[frame_ - 1] : 0;
    };
    Game();
    // The cheat adds 20 to the 3 lives of a new game.
    EXPECT_EQ(Player.Leben, 23);
    EXPECT_EQ(Player.Punkte, 100000);
}

TEST_F(GameTest, ADamagedFirstLevelIsRefusedWithABox) {
    LevelBuilder().WriteFile("LEVEL000.LVL", 1200);
    // X closes this box although it isn't Space. If it didn't, the box would be noted again.
    answers_["LEVEL000.LVL is damaged: 1200 bytes, 3642 expected"] = {kX};
    Game();
    EXPECT_EQ(Boxes(), (Strings{"LEVEL000.LVL is damaged: 1200 bytes, 3642 expected"}));
    // The game ended as a quit before the first move would have.
    EXPECT_EQ(frame_, 0);
    EXPECT_EQ(Player.Punkte, 0);
    EXPECT_EQ(Player.LevelNummer, 1);
    EXPECT_EQ(Player.Leben, 3);
}

TEST_F(GameTest, ADamagedNextLevelEndsTheGameAfterTheLevelBefore) {
    LevelBuilder().WriteFile("LEVEL000.LVL");
    LevelBuilder().BegLen(0).WriteFile("LEVEL001.LVL");
    is_cheatmode_activ = 1;
    in_play_ = [] { return kAltN; };
    const std::string refusal =
        "LEVEL001.LVL is damaged: the worm starts with 0 segments, 1 to 20 allowed";
    answers_[refusal] = {kN};
    Game();
    // box5 comes first because the next file exists and is writable. The damage is found on
    // loading, so the refusal takes the place of box0.
    EXPECT_EQ(Boxes(), (Strings{"box0", "box5", refusal}));
    EXPECT_EQ(Player.Punkte, 1000);
}

TEST_F(GameTest, FrameWaitEndsWhenTheClockStartsAgainAtMidnight) {
    // 0x1800B0 is the number of BIOS timer ticks in a day, so the clock starts two ticks before
    // midnight.
    pc::reset(pc::Options{pc::TimeMode::Virtual, 0x1800B0 - 2, pc::from_ms(60000)});
    InitClock();
    my_time = GetClock();
    My_Delay(5000);  // over a second: the clock passes midnight first
    int32_t after = GetClock();
    // One tick is 256 clock units. The wait must end within three ticks of the restart; the time
    // it was waiting for lies past the end of the day and wouldn't be reached.
    EXPECT_LT(after, 3 * 256);

    my_time = GetClock();
    My_Delay(466);
    EXPECT_GE(GetClock() - my_time, 466);
    EXPECT_LE(GetClock() - my_time, 468);
    // A frame whose work took longer does not wait.
    my_time = GetClock() - 1000;
    // 1000 units are already gone, more than the 466 asked for, so hardly any time may be added.
    My_Delay(466);
    EXPECT_LT(GetClock() - my_time, 1010);
}

}  // namespace
