// Keyboard codes, plain key reads, the fine clock, millisecond waits, the
// typewriter output and the string helpers, on the emulated PC in virtual time.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "frontend/settings.h"
#include "game/records.h"
#include "platform/machine.h"
#include "screen/kv_uti.h"

namespace {

// The tick count goes back to 0 after 1,573,040 ticks, so starting the machine at one less puts
// the next tick at midnight.
constexpr uint32_t kTicksPerDay = 0x1800B0;

class ScreenInput : public ::testing::Test {
  protected:
    void SetUp() override { power_on(0); }
    // This runs after the test body has returned. The idle hook has to go, because a hook set by a
    // test may hold references to that test's local variables. The cheat flag is a global that
    // outlives the test, so it is cleared as well.
    void TearDown() override {
        is_cheatmode_activ = 0;
        pc::set_idle_hook(nullptr);
        pc::power_off();
    }
    // A test may call this again after SetUp to begin at another tick count. Both globals are set
    // after the reset, so a second call starts from the same state as the first.
    void power_on(int64_t start_ticks) {
        pc::reset(pc::Options{pc::TimeMode::Virtual, start_ticks, pc::from_ms(600000)});
        VIDEO_OFFS = 0;
        is_cheatmode_activ = 0;
    }
};

// ---- GetKey --------------------------------------------------------------------

struct KeyCase {
    // The high byte is the scan code and the low byte the character: 1970h is scan code 19h with
    // 'p' (70h). Keys without a character, such as the cursor keys and Alt with a letter, have 0
    // in the low byte.
    uint16_t word;
    const char* what;
    uint8_t plain;  // with is_cheatmode_activ 0
    uint8_t cheat;  // with is_cheatmode_activ 1
};

// Several rows form pairs that fix a boundary. 2F00h is a cheat key but 2F76h, the same scan code
// with a character, is not. Scan code 01h counts as Esc with characters 1Bh, 41h and 7Fh, but not
// with 0 or 80h. Letters go by the character alone, as 0061h shows.
const KeyCase kKeys[] = {
    {0x4800, "cursor up", KEY_UP, KEY_UP},
    {0x5000, "cursor down", KEY_DOWN, KEY_DOWN},
    {0x4D00, "cursor right", KEY_RIGHT, KEY_RIGHT},
    {0x4B00, "cursor left", KEY_LEFT, KEY_LEFT},
    {0x3B00, "F1", KEY_HELP, KEY_HELP},
    {0x2600, "Alt+L", KEY_NONE, KEY_CHEAT_LIVES},
    {0x1900, "Alt+P", KEY_NONE, KEY_CHEAT_POINTS},
    {0x3100, "Alt+N", KEY_NONE, KEY_CHEAT_LEVEL},
    {0x2F00, "Alt+V", KEY_NONE, KEY_CHEAT_SLOW},
    {0x1E00, "Alt+A", KEY_NONE, KEY_NONE},
    {0x3C00, "F2", KEY_NONE, KEY_NONE},
    {0x011B, "Esc", KEY_ESC, KEY_ESC},
    {0x0100, "Alt+Esc", KEY_NONE, KEY_NONE},
    {0x017F, "scan 01h, character 127", KEY_ESC, KEY_ESC},
    {0x0180, "scan 01h, character 128", KEY_NONE, KEY_NONE},
    {0x0141, "scan 01h, character 'A'", KEY_ESC, KEY_ESC},
    {0x1E61, "a", KEY_AFTERBURNER, KEY_AFTERBURNER},
    {0x1E41, "A", KEY_AFTERBURNER, KEY_AFTERBURNER},
    {0x0061, "'a' with no scan code", KEY_AFTERBURNER, KEY_AFTERBURNER},
    {0x1E01, "Ctrl+A", KEY_NONE, KEY_NONE},
    {0x3920, "space", KEY_SPACE, KEY_SPACE},
    {0x1970, "p", KEY_PAUSE, KEY_PAUSE},
    {0x1950, "P", KEY_PAUSE, KEY_PAUSE},
    {0x2D78, "x", KEY_NONE, KEY_NONE},
    {0x2F76, "v (Alt+V's scan code with a character)", KEY_NONE, KEY_NONE},
    {0x4838, "keypad 8 with Num Lock", KEY_NONE, KEY_NONE},
    {0x1C0D, "Enter", KEY_NONE, KEY_NONE},
};

TEST_F(ScreenInput, GetKeyMapsKeyWordsInBothCheatStates) {
    for (const uint8_t cheat : {0, 1}) {
        is_cheatmode_activ = cheat;
        for (const KeyCase& k : kKeys) {
            SCOPED_TRACE(testing::Message() << k.what << ", cheat mode " << int(cheat));
            pc::push_key(k.word);
            EXPECT_EQ(GetKey(), cheat ? k.cheat : k.plain);
            // Every key is taken, the ones that mean nothing too.
            EXPECT_EQ(IsKey(), 0);
        }
    }
}

TEST_F(ScreenInput, CheatKeysNeedTheFlagExactlyOne) {
    // 2 is non-zero but not 1, so a plain truth test of the flag in GetKey would let the cheat
    // keys through here.
    is_cheatmode_activ = 2;
    for (const uint16_t word : {0x2600, 0x1900, 0x3100, 0x2F00}) {
        pc::push_key(word);
        EXPECT_EQ(GetKey(), KEY_NONE) << std::hex << word;
    }
}

TEST_F(ScreenInput, AnEmptyBufferGivesNothingWithoutWaiting) {
    // The difference is virtual time, so the speed of the host running the test has no influence
    // on the bound.
    const pc::Clocks start = pc::now();
    EXPECT_EQ(GetKey(), KEY_NONE);
    EXPECT_EQ(IsKey(), 0);
    EXPECT_LT(pc::now() - start, pc::from_ms(20));
}

TEST_F(ScreenInput, KeysComeOutOnePerCallInOrder) {
    pc::push_key(0x4B00);
    pc::push_key(0x1970);
    pc::push_key(0x2D78);
    pc::push_key(0x4800);
    EXPECT_EQ(GetKey(), KEY_LEFT);
    EXPECT_EQ(GetKey(), KEY_PAUSE);
    EXPECT_EQ(GetKey(), KEY_NONE);  // the 'x', consumed
    EXPECT_EQ(GetKey(), KEY_UP);
    // The buffer is empty now, and the result is the same as for the 'x' above. A caller cannot
    // tell an unknown key from no key by the return value.
    EXPECT_EQ(GetKey(), KEY_NONE);
}

TEST_F(ScreenInput, IsKeyLeavesTheKeyForWaitKey) {
    pc::push_key(0x1C0D);
    pc::push_key(0x1071);
    EXPECT_EQ(IsKey(), 0x1C0D);
    EXPECT_EQ(IsKey(), 0x1C0D);
    const pc::Clocks start = pc::now();
    EXPECT_EQ(WaitKey(), 0x1C0D);
    // With a key already in the buffer WaitKey must not let any virtual time pass, not even a
    // single input clock.
    EXPECT_EQ(pc::now(), start);
    EXPECT_EQ(IsKey(), 0x1071);
    EXPECT_EQ(WaitKey(), 0x1071);
    EXPECT_EQ(IsKey(), 0);
}

TEST_F(ScreenInput, WaitKeyWaitsForTheNextKey) {
    const pc::Clocks due = pc::from_ms(750);
    bool pushed = false;
    // The hook can run many times while WaitKey idles, so the flag keeps it to one push. It
    // captures locals by reference and is removed in TearDown.
    pc::set_idle_hook([&] {
        if (!pushed && pc::now() >= due) {
            pc::push_key(0x3F00);  // F5: a key word with no character
            pushed = true;
        }
    });
    EXPECT_EQ(WaitKey(), 0x3F00);
    EXPECT_GE(pc::now(), due);
    // The slack of 60 ms is a little more than one timer tick of about 55 ms.
    EXPECT_LT(pc::now(), due + pc::from_ms(60));
}

// ---- Clock -------------------------------------------------------------------

struct ClockCase {
    pc::Clocks after_init;  // input clocks since InitClock
    int32_t clock;
};

TEST_F(ScreenInput, GetClockIsTicksTimes256PlusTheElapsedPartOfTheTick) {
    power_on(5);
    InitClock();
    const pc::Clocks t0 = pc::now();
    // The low part is 256 minus the high byte of the down-counting timer, modulo 256. After 4000h
    // clocks the count is C000h, and 256 - 192 = 64. After FFFFh the high byte is 255, which gives
    // 1. The cases must stay in rising order, because virtual time only moves forward.
    const ClockCase cases[] = {
        {1, 5 * 256 + 1},                       // count FFFFh: the first unit
        {0x4000, 5 * 256 + 64},                 // count C000h
        {0x10000 - 200, 5 * 256 + 0},           // count below 256: reads as 0
        {0x10000 + 8, 6 * 256 + 1},             // just after the tick
        {2 * 0x10000 + 0x8000, 7 * 256 + 128},  // halfway through the next
    };
    for (const ClockCase& c : cases) {
        SCOPED_TRACE(c.after_init);
        pc::idle_until(t0 + c.after_init);
        // The clock value can only be compared if the idling stopped at exactly this input clock.
        ASSERT_EQ(pc::now(), t0 + c.after_init);
        EXPECT_EQ(GetClock(), c.clock);
    }
}

TEST_F(ScreenInput, TheClockRunsAtOneUnitPer256InputClocks) {
    power_on(1000);
    InitClock();
    const pc::Clocks t0 = pc::now();
    pc::idle_until(t0 + 100);
    const int32_t first = GetClock();
    pc::idle_until(t0 + 100 + 10 * pc::kPitHz);
    const int32_t second = GetClock();
    // Ten seconds of timer input make about 46,600 units. Both readings are cut to whole units,
    // hence the tolerance of 1.
    EXPECT_NEAR(second - first, 10 * pc::kPitHz / 256, 1);
}

TEST_F(ScreenInput, TheClockStartsAgainFromZeroAtMidnight) {
    power_on(kTicksPerDay - 1);
    InitClock();
    const pc::Clocks t0 = pc::now();
    pc::idle_until(t0 + 0x8000);
    const int32_t before = GetClock();
    // Half a tick after the start the low part is 128, so the value is 1,573,039 * 256 + 128 =
    // 402,698,112. That still fits a signed 32-bit integer.
    EXPECT_EQ(before, static_cast<int32_t>((kTicksPerDay - 1) * 256 + 128));
    EXPECT_GT(before, 0);
    // The tick after 10000h clocks sets the count to 0. The further 200h clocks are two units, so
    // the clock reads 0 * 256 + 2.
    pc::idle_until(t0 + 0x10000 + 0x200);
    EXPECT_EQ(GetClock(), 2);
}

// ---- Waits --------------------------------------------------------------------

TEST_F(ScreenInput, DelayWaitsItsMilliseconds) {
    // 0 and 65535 are the ends of the 16-bit range. The wait must be exact to the input clock,
    // with no rounding to timer ticks.
    for (const uint16_t ms : {0, 1, 1000, 65535}) {
        SCOPED_TRACE(ms);
        const pc::Clocks start = pc::now();
        Delay(ms);
        EXPECT_EQ(pc::now() - start, pc::from_us(uint64_t(ms) * 1000));
    }
}

TEST_F(ScreenInput, WritelnCharByCharLeavesWhatWriteXYLeaves) {
    const std::string text = "Programmiert von .... \x81\x84\x94 1995";  // 30 bytes
    ASSERT_EQ(text.size(), 30u);
    // Taken before either routine writes, so the comparison at the end covers both of them.
    const pc::Frame cursor_before = pc::snapshot();

    ClearScreen(' ', 0x07);
    WriteXY(text.c_str(), 0x0B, 65, 7);  // runs past column 79 into row 8
    const std::array<uint8_t, 4000> want = pc::snapshot().page;

    // The page is cleared again so that the text left by WriteXY cannot pass for output of the
    // second routine.
    ClearScreen(' ', 0x07);
    const pc::Clocks start = pc::now();
    writeln_charbychar(text.c_str(), 0x0B, 65, 7, 20);
    EXPECT_EQ(pc::now() - start, 30 * pc::from_us(20000));  // about 0.6 s
    const pc::Frame after = pc::snapshot();
    EXPECT_EQ(after.page, want);
    EXPECT_EQ(after.cursor_row, cursor_before.cursor_row);
    EXPECT_EQ(after.cursor_col, cursor_before.cursor_col);
}

TEST_F(ScreenInput, WritelnCharByCharWaitsAfterEveryCharacter) {
    ClearScreen(' ', 0x07);

    // Count the characters already on the page in the middle of each wait.
    std::vector<int> shown;
    const pc::Clocks start = pc::now();
    for (int k = 0; k < 5; ++k) {
        // The checks fall at 10, 30, 50, 70 and 90 ms, between the writes at 0, 20, 40 and 60 ms.
        // The fifth lies after the return at 80 ms.
        pc::schedule_at(start + pc::from_us(k * 20000 + 10000), [&shown] {
            // Counts the cells of row 0 up to the first space. This works because the page was
            // cleared to spaces and the text has none.
            int n = 0;
            while (n < 80 && vram_peek(static_cast<uint16_t>(2 * n)) != ' ') ++n;
            shown.push_back(n);
        });
    }
    writeln_charbychar("abcd", 0x0E, 0, 0, 20);
    EXPECT_EQ(shown, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(pc::now() - start, 4 * pc::from_us(20000));  // the last one waits too
    // Lets the fifth check run while the vector it refers to still exists.
    pc::idle_until(start + pc::from_ms(100));
    EXPECT_EQ(shown.size(), 5u);
}

// ---- Strings -------------------------------------------------------------------

TEST_F(ScreenInput, MstrlenCountsBytesBeforeTheZero) {
    EXPECT_EQ(mstrlen(""), 0);
    // The literal is split because the 'c' after \x81 would otherwise be read as another hex
    // digit.
    EXPECT_EQ(mstrlen("dr\x81"
                      "cken"),
              7);
    EXPECT_EQ(mstrlen("ab\0cd"), 2);
    // A length kept in 8 bits would come out as 300 - 256 = 44.
    const std::string long_text(300, '\xDB');  // more than fits in 8 bits
    EXPECT_EQ(mstrlen(long_text.c_str()), 300);
}

TEST_F(ScreenInput, MstrcpyCopiesTheTerminatorAndNoMore) {
    char dst[8];
    // The filler makes a store past the terminator visible in the comparisons below.
    std::memset(dst, 'Z', sizeof dst);
    EXPECT_EQ(mstrcpy(dst, "abc"), dst);
    EXPECT_EQ(std::memcmp(dst, "abc\0ZZZZ", 8), 0);
    EXPECT_EQ(mstrcpy(dst, ""), dst);
    // Copying an empty string stores a single zero; the 'b' and 'c' of the earlier copy stay
    // behind it.
    EXPECT_EQ(std::memcmp(dst, "\0bc\0ZZZZ", 8), 0);
}

TEST_F(ScreenInput, MstrcatAppendsAtTheFirstZero) {
    char dst[16];
    std::memset(dst, 'Z', sizeof dst);
    // The append starts at the first zero, so the filled buffer needs one before the first call.
    dst[0] = 0;
    EXPECT_EQ(mstrcat(dst, "LEVEL"), dst);  // onto an empty string: a copy
    EXPECT_EQ(std::memcmp(dst, "LEVEL\0ZZ", 8), 0);
    EXPECT_EQ(mstrcat(dst, "000"), dst);
    EXPECT_EQ(mstrcat(dst, ""), dst);
    // Eleven bytes are compared: eight characters, the terminator and two filler bytes that must
    // be untouched.
    EXPECT_EQ(std::memcmp(dst, "LEVEL000\0ZZ", 11), 0);
}

}  // namespace
