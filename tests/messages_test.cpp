// The languages of the game's screens: which one a locale gets, the English
// catalog (complete, and every text fits where it is shown), and whole
// screens in English. German, the game's own, is what every other suite
// checks.
#include <gtest/gtest.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#include "front_script.h"
#include "frontend/about.h"
#include "game/play.h"
#include "game/records.h"
#include "host/common/messages.h"
#include "platform/machine.h"
#include "platform/text.h"
#include "screen/kv_uti.h"
#include "support/level_builder.h"

using namespace front_test;
using host::messages::Language;

namespace {

TEST(Language, TheLocaleDecides) {
    struct Case {
        const char *lc_all, *lc_messages, *lang, *language;
        Language want;
    };
    const Case cases[] = {
        {nullptr, nullptr, nullptr, nullptr, Language::German},
        {"", "", "", "", Language::German},
        {nullptr, nullptr, "C", nullptr, Language::German},
        {nullptr, nullptr, "C.UTF-8", nullptr, Language::German},
        {nullptr, nullptr, "POSIX", nullptr, Language::German},
        {nullptr, nullptr, "de_DE.UTF-8", nullptr, Language::German},
        {nullptr, nullptr, "de_AT@euro", nullptr, Language::German},
        {nullptr, nullptr, "de", nullptr, Language::German},
        {nullptr, nullptr, "en_US.UTF-8", nullptr, Language::English},
        {nullptr, nullptr, "fr_FR.UTF-8", nullptr, Language::English},
        {nullptr, nullptr, "dee_XX", nullptr, Language::English},
        // The first one set wins: LC_ALL, then LC_MESSAGES, then LANG.
        {"en_GB.UTF-8", "de_DE.UTF-8", "de_DE.UTF-8", nullptr, Language::English},
        {"", "en_GB.UTF-8", "de_DE.UTF-8", nullptr, Language::English},
        {"C", nullptr, "en_US.UTF-8", nullptr, Language::German},
        // LANGUAGE goes first, but not in the C locale (as gettext has it).
        {nullptr, nullptr, "en_US.UTF-8", "de:en", Language::German},
        {nullptr, nullptr, "de_DE.UTF-8", "en_GB:de", Language::English},
        {nullptr, nullptr, "C.UTF-8", "en", Language::German},
        {nullptr, nullptr, nullptr, "en", Language::German},
    };
    for (const Case& c : cases)
        EXPECT_EQ(host::messages::from_locale(c.lc_all, c.lc_messages, c.lang, c.language), c.want)
            << (c.lc_all ? c.lc_all : "-") << " " << (c.lc_messages ? c.lc_messages : "-") << " "
            << (c.lang ? c.lang : "-") << " " << (c.language ? c.language : "-");
}

TEST(Language, ParsesTheOptionsWords) {
    EXPECT_EQ(host::messages::parse("de"), Language::German);
    EXPECT_EQ(host::messages::parse("en"), Language::English);
    EXPECT_FALSE(host::messages::parse("EN"));
    EXPECT_FALSE(host::messages::parse("english"));
    EXPECT_FALSE(host::messages::parse(""));
}

// Every text of the game's screens that a catalog may translate, with the
// room it has there. A translation that does not fit fails here.
const std::string kQuit =
    " Wirklich zum Hauptmen\x81 zur\x81"
    "ckkehren? (J/N)";
const std::string kAboutCheat = "If you wanna cheat,try this: <Shift><Strg><Alt><Entf> - it works!";
const std::string kYesKey = std::string("quit question: yes\x04") + "J";
const std::string kNoKey = std::string("quit question: no\x04") + "N";
std::map<std::string, size_t> Rooms() {
    std::map<std::string, size_t> rooms;
    for (const char* box : WaitTxtArr) rooms[box] = 78;  // a centred box: 80 columns, its frame
    rooms[kQuit] = 78;
    // The help box's rows, centred between its sides at columns 22 and 57.
    for (const char* row :
         {"A             =  Afterburner  ", "Cursortasten  =  Lenkung      ",
          "F1            =  diese Hilfe  ", "Esc           =  zum Hauptmenu", "Weiter mit <SPACE>"})
        rooms[row] = 34;
    // The score, centred on the bottom line between "Afterburner OFF"
    // (to column 16) and the bonus (from column 66): formatted with the
    // longest score, it is checked separately.
    rooms["Punkte: %ld"] = 45;
    rooms["HIGHsCore"] = 78;
    rooms[kAboutCheat] = 74;  // written from column 6
    rooms[kYesKey] = 1;
    rooms[kNoKey] = 1;
    return rooms;
}

TEST(EnglishCatalog, IsCompleteAndEveryTextFitsItsPlace) {
    pc::TextCatalog en;
    std::string error;
    ASSERT_TRUE(host::messages::built_in(Language::English, &en, &error)) << error;
    const auto rooms = Rooms();
    for (const auto& [text, room] : rooms) {
        const auto it = en.find(text);
        ASSERT_NE(it, en.end()) << "no English for \"" << text << "\"";
        const std::string& shown = it->second;
        if (text == "Punkte: %ld") {
            char formatted[80];
            const int n = std::snprintf(formatted, sizeof formatted, shown.c_str(), long(INT_MIN));
            EXPECT_LE(size_t(n), room) << formatted;
            EXPECT_NE(shown.find("%ld"), std::string::npos);
            EXPECT_EQ(shown.find('%'), shown.rfind('%')) << "one number only";
            continue;
        }
        EXPECT_LE(shown.size(), room) << "\"" << shown << "\" has room for " << room;
        EXPECT_FALSE(shown.empty());
    }
    for (const auto& [text, shown] : en)
        EXPECT_TRUE(rooms.count(text)) << "the game shows no text \"" << text << "\"";
    // The keys: letters, different ones, and named in the question.
    const char yes = en[kYesKey][0], no = en[kNoKey][0];
    EXPECT_TRUE(std::isupper(static_cast<unsigned char>(yes)));
    EXPECT_TRUE(std::isupper(static_cast<unsigned char>(no)));
    EXPECT_NE(yes, no);
    EXPECT_NE(en[kQuit].find(std::string("(") + yes + "/" + no + ")"), std::string::npos);
}

TEST(EnglishCatalog, ReadsOnlyCompiledCatalogs) {
    pc::TextCatalog out;
    std::string error;
    const unsigned char junk[40] = {1, 2, 3, 4};
    EXPECT_FALSE(host::messages::read_catalog(junk, sizeof junk, &out, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(host::messages::read_catalog(junk, 3, &out, &error));
    // A catalog whose table points past its end.
    unsigned char cut[28] = {0xDE, 0x12, 0x04, 0x95, 0, 0, 0, 0, 5, 0, 0, 0, 28, 0};
    EXPECT_FALSE(host::messages::read_catalog(cut, sizeof cut, &out, &error));
    EXPECT_TRUE(out.empty());
}

// Whole screens in English, in virtual time.
class EnglishScreens : public ::testing::Test {
  protected:
    void SetUp() override {
        pc::reset(pc::Options{pc::TimeMode::Virtual, 1000, pc::from_ms(3600 * 1000)});
        std::string error;
        ASSERT_TRUE(host::messages::use(Language::English, &error)) << error;
        InitClock();
        VIDEO_OFFS = 0;
        is_cheatmode_activ = 0;
        SetRandomizeSeed(4711);
        std::strcpy(LevelFileName, "LEVEL000.LVL");
    }
    void TearDown() override {
        std::string error;
        host::messages::use(Language::German, &error);
        pc::set_idle_hook(nullptr);
        pc::power_off();
        SetRandomizeSeed(-1);
    }
    ScopedLevelDir dir_;
};

std::string Centred(const std::string& text, int y) {
    return TextAt(int(80 - text.size()) / 2, y, int(text.size()));
}

TEST_F(EnglishScreens, AGameSpeaksEnglishAndTheQuitQuestionTakesYAndN) {
    LevelBuilder().Name("Erste").WriteFile("LEVEL000.LVL");
    const std::string ready = " When you are ready, please press <SPACE>! ";
    const std::string quit = " Really go back to the main menu? (Y/N)";
    KeyScript script;
    script.Then([&] { EXPECT_EQ(Centred(ready, 12), ready); })
        .Key(KeyWord(' '))
        .Idle(3)
        .Then([] {
            const std::string bottom = RowText(24);
            EXPECT_NE(bottom.find("Score: 0"), std::string::npos) << bottom;
            EXPECT_EQ(bottom.find("Punkte"), std::string::npos) << bottom;
        })
        .Key(kKeyF1)
        .Then([] {
            EXPECT_EQ(Centred("Cursor keys   =  Steering     ", 10),
                      "Cursor keys   =  Steering     ");
            EXPECT_EQ(Centred("Go on with <SPACE>", 14), "Go on with <SPACE>");
            EXPECT_EQ(CharAt(22, 7), 0xDA);
            EXPECT_EQ(CharAt(57, 16), 0xD9);
        })
        .Key(KeyWord(' '))
        .Key(kKeyEsc)
        .Then([&] { EXPECT_EQ(Centred(quit, 12), quit); })
        .Type("jJ")  // the German yes is no answer here
        .Then([&] { EXPECT_EQ(Centred(quit, 12), quit); })
        .Type("n")
        .Idle(2)
        .Then([&] { EXPECT_NE(Centred(quit, 12), quit); })
        .Key(kKeyEsc)
        .Type("Y");
    script.Install();
    Game();
    EXPECT_TRUE(script.Done());
}

TEST_F(EnglishScreens, TheAboutScreenNamesEnglishKeys) {
    pc::push_key(KeyWord('x'));
    About();
    EXPECT_EQ(TextAt(6, 13, 66),
              "If you wanna cheat,try this: <Shift><Ctrl><Alt><Del> - it works!  ");
}

}  // namespace
