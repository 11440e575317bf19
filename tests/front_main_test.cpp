// The program as a whole in virtual time: its command line, the start-up
// with and without music, a module that does not load, and whole games from
// the menu to the high-score table and back.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "front_script.h"
#include "frontend/highscor.h"
#include "frontend/mainmenu.h"
#include "frontend/settings.h"
#include "game/records.h"
#include "music/mod.h"
#include "music/sound440.h"
#include "platform/sound.h"
#include "screen/kv_uti.h"
#include "screen/lines.h"
#include "support/level_builder.h"

using namespace front_test;

namespace {

using Bytes = std::vector<uint8_t>;

// A module of one empty pattern and no samples: it loads and plays silence.
void WriteSilentModule(const std::string& path) {
    // The header takes 1084 bytes and the single pattern 1024: 64 rows of 4 channels at 4 bytes a
    // note. Zero fill leaves the sample lengths and the order table at 0, so the one song position
    // plays pattern 0.
    Bytes mod(1084 + 1024, 0);
    std::memcpy(mod.data(), "silence", 7);
    mod[950] = 1;  // song length
    std::memcpy(&mod[1080], "M.K.", 4);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(mod.data()), static_cast<std::streamsize>(mod.size()));
}

// Writes a table whose 256 decoded bytes are all zero. The file is XORed with a repeating key, and
// zero XOR key is the key itself, so the key text is simply repeated. It has 13 characters, so the
// file holds 19 full copies and 9 characters more.
void WriteEmptyTable() {
    const std::string key = "purple-widget";
    std::string bytes(256, 0);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = key[i % key.size()];
    std::ofstream("HIGHSCOR.DAT", std::ios::binary) << bytes;
}

// A file that cannot be opened yields an empty vector, so callers should check the size before
// they index.
Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

class MainTest : public ::testing::Test {
  protected:
    // ArgumentCounts also calls this by hand between its cases, so whatever a run of Main changes
    // and a later run depends on has to be put back here. Assigning a new KeyScript drops steps
    // left over from the previous run before it is installed.
    void SetUp() override {
        // The values the globals have when the program starts.
        nomusic = 1;
        ResetCardSettings();
        is_cheatmode_activ = 0;
        highscor_load = 0;
        std::memset(HighScore, 0, sizeof HighScore);
        CURSORFLAG = 1;
        CURSORSHAPE = 0;
        cheat = kDefaultCheatCode;
        SetRandomizeSeed(1);
        pc::reset(pc::Options{pc::TimeMode::Virtual, 0, pc::from_ms(3600000)});
        script = KeyScript();
        script.Install();
    }
    void TearDown() override {
        SetRandomizeSeed(-1);
        is_cheatmode_activ = 0;
        pc::power_off();
    }
    // Calls Main as the C runtime would, with a program name first and a null pointer last, so
    // Run({}) passes a count of 1. The pointers lead into the strings of args, so the name has to
    // be inserted before they are collected.
    int16_t Run(std::vector<std::string> args) {
        args.insert(args.begin(), "serpent");
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        return Main(static_cast<int16_t>(args.size()), argv.data());
    }
    ScopedLevelDir dir;
    KeyScript script;
    // Has no effect on a test until a ScopedSoundOutput connects it; tests that leave that out run
    // without a sound device.
    pc::CaptureOutput speaker;  // makes the card answer
};

TEST_F(MainTest, ArgumentCounts) {
    // The options count only when all four are given: with two, three, five or six arguments the
    // port stays 0x220 although 544 was passed. The second port is the first plus 12, so 0xDC
    // gives 0xE8. Reading "0x220" as decimal stops at the x and gives 0, and 66080 - 65536 = 544 =
    // 0x220.
    const struct {
        std::vector<std::string> args;
        bool music;
        uint16_t port, port12;
        uint8_t irq, dma;
    } cases[] = {
        {{}, false, 0x220, 0x22C, 5, 1},
        {{"song.mod"}, true, 0x220, 0x22C, 5, 1},
        {{"song.mod", "544"}, false, 0x220, 0x22C, 5, 1},
        {{"song.mod", "544", "7"}, false, 0x220, 0x22C, 5, 1},
        {{"song.mod", "544", "7", "1"}, true, 0x220, 0x22C, 7, 1},
        {{"song.mod", "544", "7", "1", "x"}, false, 0x220, 0x22C, 5, 1},
        {{"song.mod", "544", "7", "1", "x", "y"}, false, 0x220, 0x22C, 5, 1},
        // Decimal, as atol reads it: 220 is DCh, where no card answers.
        {{"song.mod", "220", "5", "1"}, false, 0xDC, 0xE8, 5, 1},
        {{"song.mod", "0x220", "5", "1"}, false, 0, 12, 5, 1},
        {{"song.mod", "  +544", "7 and more", "1"}, true, 0x220, 0x22C, 7, 1},
        {{"song.mod", "66080", "5", "1"}, true, 0x220, 0x22C, 5, 1},  // low 16 bits
    };
    WriteSilentModule("song.mod");
    for (const auto& c : cases) {
        std::string what;
        for (const auto& a : c.args) what += " '" + a + "'";
        // The framework has already run SetUp once, so each case first closes the previous state.
        // The last SetUp is matched by the framework's own TearDown.
        TearDown();
        SetUp();
        pc::ScopedSoundOutput cable(&speaker);
        // SetUp does not reset C3, so only its advance is compared. The 16-bit subtraction stays
        // right if the counter wraps. Without music it moves 3 steps, as many as the script idles.
        const uint16_t phase = C3;
        script.Idle(3)
            .Then([] { EXPECT_EQ(TextAt(26, 6, 25), "===- Tangled Serpent -==="); })
            .Type("q");
        EXPECT_EQ(Run(c.args), 0) << what;
        EXPECT_TRUE(script.Done()) << what;
        EXPECT_EQ(nomusic, c.music ? 0 : 1) << what;
        EXPECT_EQ(static_cast<uint16_t>(C3 - phase), c.music ? 0 : 3) << what << ": wave line";
        EXPECT_EQ(SB_PORT, c.port) << what;
        EXPECT_EQ(SB_PORT12, c.port12) << what;
        EXPECT_EQ(SB_IRQ, c.irq) << what;
        EXPECT_EQ(SB_DMA, c.dma) << what;
    }
}

TEST_F(MainTest, WithoutASoundDeviceTheModuleIsNotPlayed) {
    WriteSilentModule("song.mod");
    // The module itself is valid; only the missing sound output keeps nomusic at 1, and the
    // program still ends normally with 0.
    script.Idle(2).Type("q");
    EXPECT_EQ(Run({"song.mod"}), 0);
    EXPECT_EQ(nomusic, 1);
}

TEST_F(MainTest, ModuleThatDoesNotLoadGoesStraightToTheFarewell) {
    pc::ScopedSoundOutput cable(&speaker);
    // This key should stay unused. If the menu did appear, it would end the program and show up in
    // keys_typed().
    script.Type("q");
    const pc::Clocks t0 = pc::now();
    EXPECT_EQ(Run({"no-such.mod"}), 1);
    EXPECT_EQ(script.keys_typed(), 0) << "the menu was never shown";
    EXPECT_EQ(ERROR_MODULE(), 1);
    // The farewell's sweep and pause, and no menu or key wait besides.
    const pc::Clocks farewell = 28 * pc::from_ms(30) + pc::from_ms(1000);
    // The sweep is 28 steps of 30 ms, 840 ms, plus the 1000 ms pause: 1840 ms in all. The run must
    // end before 1890 ms.
    EXPECT_GE(pc::now() - t0, farewell);
    EXPECT_LT(pc::now() - t0, farewell + pc::from_ms(50));
    EXPECT_EQ(TextAt(0, 12, 80), std::string(80, ' '));
    EXPECT_EQ(AttrAt(40, 12), 0x07);
}

TEST_F(MainTest, GameLeftWithEscStillEntersTheResult) {
    LevelBuilder().WriteFile("LEVEL000.LVL");
    WriteEmptyTable();
    script.Then([] { EXPECT_EQ(TextAt(33, 11, 10), "[N]ew Game"); })
        .Type("n")
        .Type(" ")  // the box before the attempt
        .Key(kKeyEsc)
        .Type("j")  // yes, back to the menu
        .Then([] {
            // 0 points at level 1 beat an empty table: the entry is asked for.
            EXPECT_EQ(AttrAt(8, 6), 0x04);
            // Row 6 is the first line of the table, with the name at column 29, the level at 52
            // and the points at 69.
            EXPECT_EQ(TextAt(52, 6, 1), "1");
            EXPECT_EQ(TextAt(69, 6, 1), "0");
        })
        .Type("KV!")
        .Type("Tester\r")
        .Then([] { EXPECT_EQ(TextAt(29, 6, 6), "Tester"); })
        .Type(" ")
        .Then([] { EXPECT_EQ(TextAt(33, 14, 6), "[Q]uit"); })
        .Type("q");
    EXPECT_EQ(Run({}), 0);
    EXPECT_TRUE(script.Done());
    EXPECT_STREQ(HighScore[0].Name, "Tester");
    EXPECT_STREQ(HighScore[0].Sign, "KV!");
    // The unary plus hands the macro a promoted copy of the value, not a reference to the field.
    EXPECT_EQ(+HighScore[0].LevelNr, 1);
    EXPECT_EQ(+HighScore[0].Punkte, 0);
    const Bytes file = ReadFile("HIGHSCOR.DAT");
    ASSERT_EQ(file.size(), 256u);
    const std::string key = "purple-widget";
    const uint8_t* mem = reinterpret_cast<const uint8_t*>(HighScore);
    // XOR with the same key undoes the encoding, so the file must match the table in memory byte
    // for byte. This covers the saved entry as well as the rows still empty.
    for (size_t i = 0; i < 256; ++i) ASSERT_EQ(file[i] ^ key[i % key.size()], mem[i]) << i;
}

TEST_F(MainTest, CheatModeFromTheMenuReachesTheGame) {
    LevelBuilder().WriteFile("LEVEL000.LVL");
    WriteEmptyTable();
    // The word contains no n, h or q, so typing it does not trigger the menu choices these tests
    // use.
    script.Type("purple-widget")
        .Type("x")  // dismisses the message
        .Type("n")
        .Type(" ")
        .Key(0x1900)  // Alt+P: 100000 points, in cheat mode only
        .Key(kKeyEsc)
        .Type("j")
        .Type("abc")
        .Type("\r")
        .Type(" ")
        .Type("q");
    EXPECT_EQ(Run({}), 0);
    EXPECT_TRUE(script.Done());
    // The exact value shows that the bonus was added once and that leaving with Esc kept it.
    EXPECT_EQ(+HighScore[0].Punkte, 100000);
}

TEST_F(MainTest, GameWithoutLevelsStillTestsTheResult) {
    WriteEmptyTable();
    // With no level file there is no box to dismiss and no game to leave, so the sign is asked for
    // right after n. The lone Enter gives an empty name, and the entry still appears in the table
    // with level 1.
    script.Type("n").Type("abc").Type("\r").Type(" ").Type("h").Then([] {
        EXPECT_EQ(TextAt(35, 2, 9), "HIGHsCore");
        EXPECT_EQ(TextAt(52, 6, 1), "1");
    });
    script.Type(" ").Type("q");
    EXPECT_EQ(Run({}), 0);
    EXPECT_TRUE(script.Done());
}

TEST_F(MainTest, WithoutTheTableTheHighScoreChoiceReturnsAtOnce) {
    // The menu must still be on screen after h, with no key needed to get back to it. Then n finds
    // neither levels nor a table, so no entry is asked for and the very next key, q, already
    // reaches the menu.
    script.Type("h")
        .Then([] { EXPECT_EQ(TextAt(33, 12, 12), "[H]igh-Score"); })
        .Type("n")
        .Type("q");
    EXPECT_EQ(Run({}), 0);
    EXPECT_TRUE(script.Done());
}

}  // namespace
