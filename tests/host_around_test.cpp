// What the hosts do around the game: the hints for the screens the game
// names, a lost focus that pauses a game in play, the second set of
// steering keys, and the loudness keys.
#include <gtest/gtest.h>

#include <cstring>

#include "front_script.h"
#include "game/play.h"
#include "game/records.h"
#include "host/common/around.h"
#include "host/common/sound_level.h"
#include "platform/machine.h"
#include "platform/screen.h"
#include "screen/kv_uti.h"
#include "support/level_builder.h"

using namespace front_test;
using host::messages::Language;

namespace {

// hint_text depends on the screen passed in and on the global set_hints state, so each case sets
// language and switch anew. With hints off, every screen must give an empty text.
TEST(Hints, EachScreenInEachLanguage) {
    struct Case {
        uint8_t screen;
        const char *de, *en;
    };
    const Case cases[] = {
        {kScreenNone, "", ""},
        {kScreenSpace, "Leertaste: weiter", "Space: go on"},
        {kScreenQuestion, "J: ja, N: nein", "Y: yes, N: no"},
        {kScreenEntry,
         "Ein neuer Rekord: drei Tasten als Zeichen, dann der Name und Enter (ohne Korrektur)",
         "A new high score: three keys for your sign, then your name and Enter (no editing)"},
        {kScreenFarewell, "", ""},
    };
    for (const Case& c : cases) {
        host::set_hints(true, Language::German);
        EXPECT_EQ(host::hint_text(c.screen), c.de) << int(c.screen);
        host::set_hints(true, Language::English);
        EXPECT_EQ(host::hint_text(c.screen), c.en) << int(c.screen);
        host::set_hints(false, Language::English);
        EXPECT_EQ(host::hint_text(c.screen), "") << int(c.screen);
    }
    for (Language l : {Language::German, Language::English}) {
        host::set_hints(true, l);
        // Walks the screen numbers from the first to the last, so the longer play and menu texts
        // are covered too.
        for (uint8_t screen = kScreenNone; screen <= kScreenFarewell; ++screen)
            for (char c : host::hint_text(screen))
                EXPECT_LT(static_cast<unsigned char>(c), 0x80) << "plain ASCII: " << int(screen);
    }
    host::set_hints(true, Language::English);
    EXPECT_NE(host::hint_text(kScreenPlay).find("p: pause, F1: help"), std::string::npos);
    EXPECT_NE(host::hint_text(kScreenMenu).find("q: quit"), std::string::npos);
    pc_screen(kScreenMenu);
    // Unlike hint_text, window_hint goes by the screen the game named last. It adds the window's
    // own keys in the menu but not during play.
    EXPECT_EQ(host::window_hint(),
              host::hint_text(kScreenMenu) + " - F11: full screen, F12: screenshot");
    pc_screen(kScreenPlay);
    EXPECT_EQ(host::window_hint(), host::hint_text(kScreenPlay));
    pc_screen(kScreenNone);
    host::set_hints(true, Language::German);
}

TEST(SoundKeys, MuteQuieterLouder) {
    // The result tells whether the key was taken. Code 8 toggles the mute, 9 is quieter and 10
    // louder, in steps of 10; 7 and 11 are the neighbours that must be left alone.
    EXPECT_FALSE(host::sound_key(8)) << "only once the program turns them on";
    host::set_sound_keys(true);
    host::set_volume(100);
    host::set_muted(false);
    EXPECT_FALSE(host::sound_key(7));
    EXPECT_FALSE(host::sound_key(11));
    EXPECT_TRUE(host::sound_key(9));
    EXPECT_EQ(host::volume(), 90);
    // Nine steps bring 90 down to 0, and the other eleven must not go below it.
    for (int i = 0; i < 20; ++i) host::sound_key(9);
    EXPECT_EQ(host::volume(), 0);
    EXPECT_TRUE(host::sound_key(10));
    EXPECT_EQ(host::loudness(), 10);
    EXPECT_TRUE(host::sound_key(8));
    EXPECT_EQ(host::loudness(), 0);
    uint8_t samples[3] = {0, 128, 255};
    host::scale_u8(samples, 3);
    // Unsigned 8-bit sound has its rest position at 128, so muted samples become 128, not 0.
    EXPECT_EQ(samples[0], 128);
    EXPECT_EQ(samples[2], 128);
    EXPECT_TRUE(host::sound_key(8));
    host::set_volume(50);
    uint8_t half[3] = {0, 128, 255};
    host::scale_u8(half, 3);
    // Samples are scaled by their distance from 128: 0 gives 128 - 64 = 64, and 255 gives 128 +
    // 63.5, cut to 191.
    EXPECT_EQ(half[0], 64);
    EXPECT_EQ(half[1], 128);
    EXPECT_EQ(half[2], 191);
    host::sound_key(8);
    EXPECT_TRUE(host::sound_key(10)) << "louder also ends the mute";
    EXPECT_FALSE(host::muted());
    host::set_volume(100);
    host::set_sound_keys(false);
}

// A game in virtual time: the screens the game names, and the hosts' keys
// around it.
class AroundTheGame : public ::testing::Test {
  protected:
    // Virtual time and a fixed seed make each game run the same way. The level file is written
    // last, under the name just put in LevelFileName.
    void SetUp() override {
        pc::reset(pc::Options{pc::TimeMode::Virtual, 1000, pc::from_ms(3600 * 1000)});
        InitClock();
        VIDEO_OFFS = 0;
        is_cheatmode_activ = 0;
        SetRandomizeSeed(4711);
        std::strcpy(LevelFileName, "LEVEL000.LVL");
        LevelBuilder().Name("Erste").WriteFile("LEVEL000.LVL");
    }
    // Runs even when a test stops at a failed assertion, so keys, hook and seed do not reach the
    // next test.
    void TearDown() override {
        host::set_steer_keys("");
        pc::set_idle_hook(nullptr);
        pc::power_off();
        SetRandomizeSeed(-1);
    }
    // Being a member, it is built before SetUp writes the level file and destroyed only after
    // TearDown.
    ScopedLevelDir dir_;
};

// Row 12, across the full width, is where the text of the pause box is looked for.
std::string Box() {
    return TextAt(0, 12, 80);
}

TEST_F(AroundTheGame, TheGameNamesItsScreensAndALostFocusPausesOnlyInPlay) {
    std::vector<uint8_t> seen;
    KeyScript script;
    script.Then([&] { seen.push_back(pc::screen()); })
        .Key(KeyWord(' '))
        .Idle(2)
        .Then([&] {
            seen.push_back(pc::screen());
            // This only queues a key. The game must run on before the pause box can be seen, hence
            // the Idle step that follows.
            host::focus_lost();
        })
        .Idle(1)  // the game takes the pause key the focus gave
        .Then([&] {
            seen.push_back(pc::screen());
            EXPECT_NE(Box().find("PAUSE!!!"), std::string::npos) << Box();
        })
        .Key(KeyWord(' '))
        .Idle(1)
        .Key(kKeyF1)
        .Then([&] { seen.push_back(pc::screen()); })
        .Key(KeyWord(' '))
        .Key(kKeyEsc)
        .Then([&] { seen.push_back(pc::screen()); })
        .Type("J");
    script.Install();
    Game();
    // A game that ended early would leave steps of the script undone, and their checks would be
    // missing without notice.
    EXPECT_TRUE(script.Done());
    // In order: the box at the start, play, the pause, the help after F1, and the question after
    // Esc.
    EXPECT_EQ(seen, (std::vector<uint8_t>{kScreenSpace, kScreenPlay, kScreenSpace, kScreenSpace,
                                          kScreenQuestion}));
}

TEST_F(AroundTheGame, ALostFocusTypesNothingOutsidePlay) {
    uint16_t w = 0;
    for (uint8_t screen : {kScreenNone, kScreenMenu, kScreenSpace, kScreenQuestion, kScreenEntry,
                           kScreenAnyKey, kScreenFarewell}) {
        pc_screen(screen);
        host::focus_lost();
        // Peeking leaves a key in the buffer, so one typed by mistake would show up on this screen
        // and on those after it.
        EXPECT_FALSE(bios_key_peek(&w)) << int(screen);
    }
    pc_screen(kScreenPlay);
    host::focus_lost();
    ASSERT_TRUE(bios_key_peek(&w));
    EXPECT_EQ(w, KeyWord('p')) << "the game's own pause key";
    pc_screen(kScreenNone);
}

TEST_F(AroundTheGame, TheSecondSteeringKeysCountOnlyInPlay) {
    host::set_steer_keys("khjl");  // hjkl: up k, left h, down j, right l
    pc_screen(kScreenMenu);
    EXPECT_EQ(host::steer(KeyWord('k')), KeyWord('k'));
    pc_screen(kScreenEntry);
    EXPECT_EQ(host::steer(KeyWord('j')), KeyWord('j')) << "the entry's letters stay letters";
    pc_screen(kScreenPlay);
    // The results are the cursor keys' BIOS words, with the scan code high and a zero character:
    // up 0x4800, left 0x4B00, down 0x5000, right 0x4D00.
    EXPECT_EQ(host::steer(KeyWord('k')), 0x4800);
    // The capital letter steers as well, although the keys were given in lower case.
    EXPECT_EQ(host::steer(KeyWord('H')), 0x4B00);
    EXPECT_EQ(host::steer(KeyWord('j')), 0x5000);
    EXPECT_EQ(host::steer(KeyWord('l')), 0x4D00);
    EXPECT_EQ(host::steer(KeyWord('a')), KeyWord('a')) << "the afterburner stays";
    EXPECT_EQ(host::steer(0x4800), 0x4800);
    host::set_steer_keys("");
    EXPECT_EQ(host::steer(KeyWord('k')), KeyWord('k'));
    pc_screen(kScreenNone);
}

}  // namespace
