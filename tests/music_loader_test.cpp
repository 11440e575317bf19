// The MOD loader: instrument slots, loops, the pattern count from the file's
// length, the order list, the play buffer, error codes and release; and the
// damaged files that must load safely or be refused.
#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

#include "music/mod.h"
#include "music/snd_mod.h"
#include "music/sound440.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "support/mod_builder.h"

namespace {

using modtest::Cell;
using modtest::ModBuilder;

std::vector<int8_t> ramp(size_t n, int first) {
    std::vector<int8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<int8_t>(first + i);
    return v;
}

struct Loader : ::testing::Test {
    void SetUp() override {
        pc::reset(pc::Options{});
        modtest::reset_music_state();
    }
    void TearDown() override { modtest::reset_music_state(); }

    int16_t open(const ModBuilder& m, const std::string& name = "load.mod") {
        return open_bytes(m.bytes(), name);
    }
    int16_t open_bytes(const std::vector<uint8_t>& bytes, const std::string& name = "load.mod") {
        const std::string path = modtest::temp_path(name);
        modtest::write_file(path, bytes);
        OPEN_MODULE(path.c_str());
        return ERROR_MODULE();
    }
    // Everything the load took is given back: the first free block is the
    // one the play buffer had.
    void expect_released() {
        EXPECT_EQ(PlayBlk, nullptr);
        EXPECT_EQ(Pattern_Daten, nullptr);
        for (const TInstrument& in : Ins) EXPECT_EQ(in.data, nullptr);
        const uint32_t probe = dos_alloc(440);
        EXPECT_EQ(probe, 0x10000u);
        dos_free(probe);
    }
};

TEST(ByteOrder, MotorolaWordsAreSwapped) {
    EXPECT_EQ(Motorola2IntelWORD(0x3412), 0x1234);
    EXPECT_EQ(Motorola2IntelWORD(0x00FF), 0xFF00);
    EXPECT_EQ(Motorola2IntelWORD(0x8000), 0x0080);
}

TEST_F(Loader, InstrumentsGoToTheirOwnSlotsAndTheirDataFollowsEachOther) {
    ModBuilder m;
    m.sample(1, ramp(10, 1), 64).sample(2, ramp(4, 20), 33).sample(5, ramp(6, 40), 2).patterns(2);
    ASSERT_EQ(open(m), 0);
    EXPECT_EQ(Anzahl_Samples, 3);
    EXPECT_EQ(Anzahl_Pattern, 2);
    EXPECT_EQ(GesSamplesSize, 20u);
    struct Slot {
        int index;
        std::vector<int8_t> data;
        int8_t volume;
    } slots[] = {{0, ramp(10, 1), 64}, {1, ramp(4, 20), 33}, {4, ramp(6, 40), 2}};
    for (const Slot& s : slots) {
        const TInstrument& in = Ins[s.index];
        ASSERT_NE(in.data, nullptr) << s.index;
        EXPECT_EQ(std::vector<int8_t>(in.data, in.data + s.data.size()), s.data) << s.index;
        EXPECT_EQ(in.endpos, s.data.size()) << s.index;
        EXPECT_EQ(in.reppos, in.endpos) << s.index;
        EXPECT_EQ(in.volume, s.volume) << s.index;
    }
    for (int i : {2, 3, 5, 30}) {
        EXPECT_EQ(Ins[i].data, nullptr);
        EXPECT_EQ(Ins[i].endpos, 0);
        EXPECT_EQ(Ins[i].reppos, 0);
    }
}

TEST_F(Loader, Loops) {
    struct Case {
        const char* what;
        uint16_t words, start, length;
        uint16_t reppos, endpos;
    } cases[] = {
        {"start 100, length 50", 400, 100, 50, 200, 300},
        {"start 0, length 2", 400, 0, 2, 0, 4},
        {"length 1 is no loop", 400, 0, 1, 800, 800},
        {"length 0 is no loop", 400, 7, 0, 800, 800},
        {"loop to the very end", 400, 300, 100, 600, 800},
        {"end beyond the sample", 50, 10, 100, 20, 100},
        {"start beyond the sample", 50, 60, 10, 100, 100},
        {"16-bit overflow of the end", 100, 0xFFF0, 0x20, 200, 200},
    };
    for (const Case& c : cases) {
        modtest::reset_music_state();
        ASSERT_EQ(open(ModBuilder().sample(3, ramp(c.words * 2, 0), 64, c.start, c.length)), 0);
        EXPECT_EQ(Ins[2].reppos, c.reppos) << c.what;
        EXPECT_EQ(Ins[2].endpos, c.endpos) << c.what;
    }
}

TEST_F(Loader, PatternCountComesFromTheFileLength) {
    std::vector<int8_t> sample = ramp(64, 0);
    struct Case {
        size_t trailer;
        uint8_t patterns;
    } cases[] = {{0, 2}, {700, 2}, {1023, 2}, {1024, 3}, {2100, 4}};
    for (const Case& c : cases) {
        modtest::reset_music_state();
        ModBuilder m;
        m.sample(1, sample, 64).patterns(2).trailer(c.trailer);
        ASSERT_EQ(open(m), 0);
        EXPECT_EQ(Anzahl_Pattern, c.patterns) << c.trailer;
        // With more patterns the sample is read from that much further on.
        const size_t from = 1084 + c.patterns * 1024u;
        const std::vector<uint8_t> file = m.bytes();
        for (int i = 0; i < 64; ++i) {
            const uint8_t want = from + i < file.size() ? file[from + i] : 0;
            ASSERT_EQ(uint8_t(Ins[0].data[i]), want) << c.trailer << " byte " << i;
        }
    }
}

TEST_F(Loader, SignatureIsNotLookedAt) {
    ModBuilder m;
    m.sample(1, ramp(8, 3), 64).cell(0, 0, 0, Cell{1, 428, 0, 0});
    ASSERT_EQ(open(m.signature("M.K.")), 0);
    const std::vector<uint8_t> patterns(Pattern_Daten, Pattern_Daten + 1024);
    modtest::reset_music_state();
    ASSERT_EQ(open(m.signature("\xFFxyz")), 0);
    EXPECT_EQ(std::vector<uint8_t>(Pattern_Daten, Pattern_Daten + 1024), patterns);
    EXPECT_EQ(Ins[0].endpos, 8);
}

TEST_F(Loader, SongPositionAndPlayBufferAreSetUp) {
    ModBuilder m;
    m.patterns(3).order({2, 0, 1, 1});
    ASSERT_EQ(open(m), 0);
    EXPECT_EQ(Lied_PatternLen, 4);
    EXPECT_EQ(Pattern_Table[0], 2);
    EXPECT_EQ(Pattern_Table[3], 1);
    EXPECT_EQ(Pattern_Table[4], 0);
    EXPECT_EQ(Pattern_TableNr, 0);
    EXPECT_EQ(Pattern_ActPos, 64);
    EXPECT_EQ(Pattern_PlayPos, 2048);
    EXPECT_EQ(IS_MODPLAY(), 0);
    ASSERT_NE(PlayBlk, nullptr);
    // Silence, so that the card's first block, half 1, is quiet.
    for (int i = 0; i < 440; ++i) ASSERT_EQ(PlayBlk[i], 0x80) << i;
    EXPECT_EQ(NowWriteOff, 0);
    EXPECT_EQ(NowPlayOff, 220);
    EXPECT_EQ(DMANumberSend, 1);
    EXPECT_EQ(dmapage, 0x83);
}

TEST_F(Loader, SongLengthIsKeptWithinTheOrderList) {
    struct Case {
        uint8_t stored, used;
    } cases[] = {{0, 1}, {1, 1}, {128, 128}, {129, 128}, {255, 128}};
    for (const Case& c : cases) {
        modtest::reset_music_state();
        ASSERT_EQ(open(ModBuilder().patterns(1).song_length(c.stored)), 0);
        EXPECT_EQ(Lied_PatternLen, c.used) << int(c.stored);
    }
}

TEST_F(Loader, AFileThatCannotBeOpenedIsError1) {
    OPEN_MODULE(modtest::temp_path("no-such-file.mod").c_str());
    EXPECT_EQ(ERROR_MODULE(), 1);
    expect_released();
}

TEST_F(Loader, AFileShorterThanItsHeaderIsError1) {
    std::vector<uint8_t> bytes = ModBuilder().sample(1, ramp(8, 0), 64).bytes();
    for (size_t len : {0, 20, 1083}) {
        modtest::reset_music_state();
        EXPECT_EQ(open_bytes(std::vector<uint8_t>(bytes.begin(), bytes.begin() + len)), 1) << len;
        expect_released();
    }
}

TEST_F(Loader, MissingSampleBytesPlayAsSilence) {
    // 200 + 300 bytes of samples promised; 50 there. No whole pattern.
    ModBuilder m;
    m.sample_header(1, 100, 64, 0, 0).sample_header(2, 150, 64, 0, 0);
    std::vector<uint8_t> bytes = m.bytes();
    for (int i = 0; i < 50; ++i) bytes.push_back(uint8_t(i + 1));
    ASSERT_EQ(open_bytes(bytes), 0);
    EXPECT_EQ(Anzahl_Pattern, 0);
    for (int i = 0; i < 200; ++i) ASSERT_EQ(Ins[0].data[i], i < 50 ? i + 1 : 0) << i;
    for (int i = 0; i < 300; ++i) ASSERT_EQ(Ins[1].data[i], 0) << i;
    // The song's one position names a pattern that is not there: it plays
    // as an empty one.
    PLAY_MODULE();
    for (int i = 0; i < 70; ++i) geninterrupt(0x08);
    EXPECT_EQ(IS_MODPLAY(), 1);
    for (int i = 0; i < 440; ++i) ASSERT_EQ(PlayBlk[i], 0x80);
    STOP_MODULE();
}

TEST_F(Loader, SizesThe16BitOffsetsCannotHoldAreRefused) {
    struct Case {
        const char* what;
        ModBuilder mod;
        int16_t err;
    } cases[] = {
        {"sample of 32767 words", ModBuilder().sample(1, std::vector<int8_t>(65534, 1), 64), 0},
        {"sample of 32768 words", ModBuilder().sample(1, std::vector<int8_t>(65536, 1), 64), 2},
        {"sample of 65535 words", ModBuilder().sample_header(7, 0xFFFF, 64, 0, 0), 2},
        {"63 patterns", ModBuilder().patterns(63), 0},
        {"64 patterns", ModBuilder().patterns(64), 2},
        {"300 patterns", ModBuilder().patterns(300), 2},
    };
    for (Case& c : cases) {
        modtest::reset_music_state();
        EXPECT_EQ(open(c.mod), c.err) << c.what;
        if (c.err) expect_released();
    }
}

TEST_F(Loader, ReleaseGivesEverythingBackAndIsHarmlessTwice) {
    ModBuilder m;
    m.sample(1, ramp(100, 0), 64).sample(9, ramp(50, 0), 64).patterns(4);
    ASSERT_EQ(open(m), 0);
    CLOSE_MODULE();
    expect_released();
    CLOSE_MODULE();
    expect_released();
}

TEST_F(Loader, ASecondLoadStartsFromNothing) {
    ASSERT_EQ(open(ModBuilder().sample(1, ramp(100, 0), 64).sample(2, ramp(50, 0), 64)), 0);
    ASSERT_EQ(open(ModBuilder().sample(2, ramp(10, 0), 64)), 0);
    EXPECT_EQ(Anzahl_Samples, 1);
    EXPECT_EQ(Ins[0].data, nullptr);
    EXPECT_EQ(Ins[0].endpos, 0);  // nothing of the first song's instrument 1
    EXPECT_EQ(Ins[1].endpos, 10);
}

TEST_F(Loader, ShutDownAfterAFailedLoadDoesNoHarm) {
    const isr_t timer = getvect(0x08);
    OPEN_MODULE(modtest::temp_path("missing.mod").c_str());
    ASSERT_EQ(ERROR_MODULE(), 1);
    STOP_MODULE();
    CLOSE_MODULE();
    EXIT_SOUND();
    EXPECT_EQ(getvect(0x08), timer);
    EXPECT_EQ(ERROR_MODULE(), 1);
    expect_released();
}

}  // namespace
