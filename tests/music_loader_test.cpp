// The MOD loader: instrument slots, loops, the pattern count from the file's
// length, the order list, the play buffer, error codes and release; and the
// damaged files that must load safely or be refused.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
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

// Values wrap at 8 bits, so a ramp longer than 256 bytes repeats. Different starts let a test tell
// one sample's bytes from another's.
std::vector<int8_t> ramp(size_t n, int first) {
    std::vector<int8_t> v(n);
    for (size_t i = 0; i < n; ++i) v[i] = static_cast<int8_t>(first + i);
    return v;
}

// A load here goes the whole way: the builder's bytes are written to a real file, OPEN_MODULE
// reads it, and the error code comes back as the result. The loader reports through globals, which
// are reset before and after each test; a test that loads several files resets them in between,
// unless the carry-over is what it checks.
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
        // After a reset the first free block is at 10000h. The probe gets that address only if no
        // allocation of the load is left there, and it is freed again so that the check can be
        // repeated.
        const uint32_t probe = dos_alloc(440);
        EXPECT_EQ(probe, 0x10000u);
        dos_free(probe);
    }
};

// Words in a MOD file have the high byte first. 8000h becoming 0080h also shows that the top bit
// is not smeared as a sign.
TEST(ByteOrder, MotorolaWordsAreSwapped) {
    EXPECT_EQ(Motorola2IntelWORD(0x3412), 0x1234);
    EXPECT_EQ(Motorola2IntelWORD(0x00FF), 0xFF00);
    EXPECT_EQ(Motorola2IntelWORD(0x8000), 0x0080);
}

// Instrument n of the file goes to Ins[n - 1], so the gap at 3 and 4 stays a gap. Sample data in
// the file has no such gaps: 10, 4 and 6 bytes lie one behind the other and make the total of 20.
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
        // Equal loop start and end mean that the sample has no loop and stops at its end.
        EXPECT_EQ(in.reppos, in.endpos) << s.index;
        EXPECT_EQ(in.volume, s.volume) << s.index;
    }
    for (int i : {2, 3, 5, 30}) {
        EXPECT_EQ(Ins[i].data, nullptr);
        EXPECT_EQ(Ins[i].endpos, 0);
        EXPECT_EQ(Ins[i].reppos, 0);
    }
}

// The file counts in words and Ins in bytes, so start 100 and length 50 become 200 and (100 + 50)
// * 2 = 300. A length of 0 or 1 means no loop, and both positions go to the sample's end. An end
// past the sample is cut to it: 10 + 100 words would be byte 220, but the sample has 100. In the
// last case FFF0h + 20h would wrap to 10h in 16 bits and pass for a valid end.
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
        // Twice the word count, as the ramp is counted in bytes.
        ASSERT_EQ(open(ModBuilder().sample(3, ramp(c.words * 2, 0), 64, c.start, c.length)), 0);
        EXPECT_EQ(Ins[2].reppos, c.reppos) << c.what;
        EXPECT_EQ(Ins[2].endpos, c.endpos) << c.what;
    }
}

// The patterns are those the order list names, all 128 entries of it, so
// that bytes behind the samples (comments, other trackers' records) are no
// patterns and the samples are found where they are. A file too short for
// what it names keeps as many whole patterns as its length has room for.
TEST_F(Loader, PatternCountComesFromTheOrderList) {
    // The sample follows the patterns, so a count that is off by one would move its start by 1024
    // bytes. With 1024 bytes behind the sample, a count made from the file's length alone would
    // come to 3 instead of 2.
    std::vector<int8_t> sample = ramp(64, 0);
    struct Case {
        const char* what;
        int stored;                  // patterns in the file
        std::vector<uint8_t> order;  // the song's positions
        int named_in_127;            // -1: entry 127 left as the builder makes it
        size_t trailer;
        uint8_t patterns;
    } cases[] = {
        {"exact file", 2, {0, 1}, -1, 0, 2},
        {"700 bytes behind", 2, {0, 1}, -1, 700, 2},
        {"1024 bytes behind", 2, {0, 1}, -1, 1024, 2},
        {"2100 bytes behind", 2, {0, 1}, -1, 2100, 2},
        {"an unplayed pattern named in the last entry", 3, {0}, 2, 5000, 3},
        {"the order list names more than the file holds", 2, {0, 1}, 9, 0, 2},
    };
    for (const Case& c : cases) {
        modtest::reset_music_state();
        ModBuilder m;
        m.sample(1, sample, 64).patterns(c.stored).order(c.order).trailer(c.trailer);
        std::vector<uint8_t> file = m.bytes();
        // The order list starts at 952: 20 bytes of title, 31 instrument headers of 30 bytes, the
        // song length and one more byte. Entry 127 is its last. Naming pattern 9 there asks for
        // ten patterns, but two whole ones are all the file has room for.
        if (c.named_in_127 >= 0) file[952 + 127] = static_cast<uint8_t>(c.named_in_127);
        ASSERT_EQ(open_bytes(file), 0) << c.what;
        EXPECT_EQ(Anzahl_Pattern, c.patterns) << c.what;
        // Where the sample must begin, for the failure message: with two patterns 1084 + 2048 =
        // 3132.
        const size_t from = 1084 + c.patterns * 1024u;
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ(Ins[0].data[i], sample[i]) << c.what << " byte " << i << " from " << from;
    }
}

// Signatures of more than four channels are refused with what they are;
// one the player does not know at all plays as before, marked as unknown.
TEST_F(Loader, SignaturesOfOtherChannelCountsAreRefused) {
    struct Case {
        const char* sig;
        int16_t err;
        int16_t channels;  // 0: loads
        int16_t known;
    } cases[] = {
        {"M.K.", 0, 0, 1},  {"M!K!", 0, 0, 1},  {"FLT4", 0, 0, 1},    {"4CHN", 0, 0, 1},
        {"8CHN", 2, 8, 0},  {"6CHN", 2, 6, 0},  {"2CHN", 2, 2, 0},    {"FLT8", 2, 8, 0},
        {"10CH", 2, 10, 0}, {"32CH", 2, 32, 0}, {"16CN", 2, 16, 0},   {"TDZ3", 2, 3, 0},
        {"OKTA", 2, 8, 0},  {"CD81", 2, 8, 0},  {"\xFFxyz", 0, 0, 0}, {"\0\0\0\0", 0, 0, 0},
    };
    for (const Case& c : cases) {
        modtest::reset_music_state();
        ModBuilder m;
        m.sample(1, ramp(8, 3), 64).signature(c.sig);
        EXPECT_EQ(open(m), c.err) << c.sig;
        if (c.err) {
            EXPECT_EQ(ModWhy, kModWhyChannels) << c.sig;
            EXPECT_EQ(ModChannels, c.channels) << c.sig;
            char text[400];
            // The message must quote the signature found and list those that can be played, so
            // that the player learns both from one text.
            ModFailureText(text, sizeof text);
            EXPECT_NE(std::string(text).find(std::string("'") + c.sig + "'"), std::string::npos)
                << text;
            EXPECT_NE(std::string(text).find("M.K., M!K!, FLT4, 4CHN"), std::string::npos) << text;
            expect_released();
        } else {
            EXPECT_EQ(ModSignatureKnown, c.known) << c.sig;
            EXPECT_EQ(Ins[0].endpos, 8) << c.sig;
        }
    }
}

// The file is read once, from whatever it is, and never beyond what the
// biggest playable module can fill.
TEST_F(Loader, FilesThatAreNoModuleFilesAreRefusedWithTheirReason) {
    const std::string dir = modtest::temp_path("a-directory");
    std::filesystem::create_directories(dir);
    // One byte more than the largest module (2 097 150 bytes, "2 MB").
    const std::string big = modtest::temp_path("big.mod");
    {
        std::vector<uint8_t> bytes = ModBuilder().bytes();
        bytes.resize(2097151, 0);
        modtest::write_file(big, bytes);
    }
    struct Case {
        std::string path;
        int16_t err, why;
    } cases[] = {
        {dir, 1, kModWhyDirectory},
        {"/dev/zero", 2, kModWhyTooLarge},
        {big, 2, kModWhyTooLarge},
        {"/dev/null", 1, kModWhyNoData},
        {modtest::temp_path("none.mod"), 1, kModWhyOpen},
    };
    for (const Case& c : cases) {
        modtest::reset_music_state();
        OPEN_MODULE(c.path.c_str());
        EXPECT_EQ(ERROR_MODULE(), c.err) << c.path;
        EXPECT_EQ(ModWhy, c.why) << c.path;
        expect_released();
    }
}

// The largest module this player plays, the README's 2 MB: the header, 63
// patterns and 31 samples of 32767 words, 2 097 150 bytes. It loads; one
// byte more is refused unread.
TEST_F(Loader, TheLargestModuleLoadsAndOneByteMoreIsRefused) {
    ModBuilder m;
    m.patterns(63);
    for (int n = 1; n <= 31; ++n) m.sample(n, std::vector<int8_t>(65534, int8_t(n)), 64);
    ASSERT_EQ(m.bytes().size(), 1084u + 63u * 1024u + 31u * 65534u);
    ASSERT_EQ(m.bytes().size(), 2097150u);
    ASSERT_EQ(open(m), 0);
    EXPECT_EQ(Anzahl_Pattern, 63);
    EXPECT_EQ(Ins[30].endpos, 65534);
    EXPECT_EQ(Ins[30].data[65533], 31);
    modtest::reset_music_state();
    m.trailer(1);
    EXPECT_EQ(open(m), 2);
    EXPECT_EQ(ModWhy, kModWhyTooLarge);
    expect_released();
}

// A pipe gives its bytes once: what ReadModFile took is what the load plays,
// without opening the name again.
TEST_F(Loader, APipeIsReadOnceAndPlayed) {
    const std::vector<uint8_t> bytes = ModBuilder().sample(1, ramp(40, 1), 64).bytes();
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    ASSERT_EQ(write(fds[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    // The write end has to be closed before the read, or the reader would wait for more instead of
    // seeing the end.
    close(fds[1]);
    const std::string path = "/dev/fd/" + std::to_string(fds[0]);
    ASSERT_EQ(ReadModFile(path.c_str()), 0);
    close(fds[0]);  // the name leads nowhere now
    // The same path is given again, and the load has to use the bytes that ReadModFile kept.
    OPEN_MODULE(path.c_str());
    ASSERT_EQ(ERROR_MODULE(), 0);
    EXPECT_EQ(Ins[0].endpos, 40);
    EXPECT_EQ(Ins[0].data[39], 40);
}

// A FIFO that nobody writes to gives nothing: refused at once, not waited on.
TEST_F(Loader, AFifoWithoutAWriterIsRefusedAtOnce) {
    const std::string fifo = modtest::temp_path("song.fifo");
    // mkfifo fails if the name exists, and an earlier run may have left it behind.
    std::filesystem::remove(fifo);
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    // A plain open for reading would block until a writer came, so a mistake here shows as a test
    // that hangs.
    OPEN_MODULE(fifo.c_str());
    EXPECT_EQ(ERROR_MODULE(), 1);
    EXPECT_EQ(ModWhy, kModWhyNoData);
    EXPECT_EQ(ModFileBytes, 0u);
    expect_released();
}

// Holds for a signature the loader does not know: the same module gives the same patterns and
// sample as with M.K. Signatures that name another channel count are refused, as the test above
// shows.
TEST_F(Loader, SignatureIsNotLookedAt) {
    ModBuilder m;
    m.sample(1, ramp(8, 3), 64).cell(0, 0, 0, Cell{1, 428, 0, 0});
    ASSERT_EQ(open(m.signature("M.K.")), 0);
    // Copied, because the second load replaces what Pattern_Daten points to.
    const std::vector<uint8_t> patterns(Pattern_Daten, Pattern_Daten + 1024);
    modtest::reset_music_state();
    ASSERT_EQ(open(m.signature("\xFFxyz")), 0);
    EXPECT_EQ(std::vector<uint8_t>(Pattern_Daten, Pattern_Daten + 1024), patterns);
    EXPECT_EQ(Ins[0].endpos, 8);
}

// The first position names pattern 2, so play starts at byte 2 * 1024 = 2048 of the pattern data.
// Pattern_ActPos is 64, one past the last of a pattern's 64 rows.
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
    // The mixer begins with half 0 while the card begins with half 1, so neither touches the half
    // that the other is using.
    EXPECT_EQ(NowWriteOff, 0);
    EXPECT_EQ(NowPlayOff, 220);
    EXPECT_EQ(DMANumberSend, 1);
    EXPECT_EQ(dmapage, 0x83);
}

// The order list has 128 entries. A larger length would read past it, and a length of 0 is taken
// as 1 so that there is a position to play.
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

TEST_F(Loader, AFileShorterThanItsHeaderIsError1) {
    std::vector<uint8_t> bytes = ModBuilder().sample(1, ramp(8, 0), 64).bytes();
    // An empty file, one that ends right after the title, and one that lacks a single byte of the
    // 1084 before the patterns.
    for (size_t len : {0, 20, 1083}) {
        modtest::reset_music_state();
        EXPECT_EQ(open_bytes(std::vector<uint8_t>(bytes.begin(), bytes.begin() + len)), 1) << len;
        expect_released();
    }
}

// The headers promise 100 and 150 words, and only 50 bytes follow. That is less than the 1024 of
// one pattern, so the count is 0 and all 50 go to the first sample. The rest must be filled with
// zeros, not with whatever the memory held.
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
    // The timer interrupt is raised by hand, which drives the player without waiting for emulated
    // time.
    for (int i = 0; i < 70; ++i) geninterrupt(0x08);
    EXPECT_EQ(IS_MODPLAY(), 1);
    for (int i = 0; i < 440; ++i) ASSERT_EQ(PlayBlk[i], 0x80);
    STOP_MODULE();
}

// Positions are 16-bit byte offsets. 32767 words are 65534 bytes and still fit, while 32768 words
// are 65536 and would become 0. In the same way 63 patterns take 64512 bytes and 64 take 65536.
// Naming pattern 63 without storing it is no error, as the count is cut to what the file holds.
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
        {"pattern 63 named, none stored: silence", ModBuilder().order({63}), 0},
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
    // The second call finds the pointers already null and must not free the blocks again.
    CLOSE_MODULE();
    expect_released();
}

// There is no CLOSE_MODULE or reset between the two loads, so the loader itself has to clear the
// old instruments.
TEST_F(Loader, ASecondLoadStartsFromNothing) {
    ASSERT_EQ(open(ModBuilder().sample(1, ramp(100, 0), 64).sample(2, ramp(50, 0), 64)), 0);
    ASSERT_EQ(open(ModBuilder().sample(2, ramp(10, 0), 64)), 0);
    EXPECT_EQ(Anzahl_Samples, 1);
    EXPECT_EQ(Ins[0].data, nullptr);
    EXPECT_EQ(Ins[0].endpos, 0);  // nothing of the first song's instrument 1
    EXPECT_EQ(Ins[1].endpos, 10);
}

// The game shuts down the same way whether or not a song was loaded. Here neither INIT_SOUND nor
// PLAY_MODULE has run, so there is no saved handler to put back, and the timer vector must stay as
// it is. The error code also survives the shut-down and can still be asked for.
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
