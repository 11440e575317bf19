// serpent-probe render-mod: a short song rendered and checked sample by
// sample against values worked out from the song by hand; the song's wrap
// with --seconds, a song that stops itself, and files it cannot play.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/mod_builder.h"

namespace {

using modtest::Cell;
using modtest::ModBuilder;

std::string tools() {
    return std::string(SERPENT_BINARY_DIR) + "/serpent-probe";
}

std::vector<uint8_t> read_all(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Runs render-mod with `args`; its exit status, and its messages in `err`.
int render(const std::string& args, std::string* err = nullptr) {
    const std::string err_path = modtest::temp_path("render.err");
    const std::string cmd = "'" + tools() + "' render-mod " + args + " 2>'" + err_path + "'";
    const int status = std::system(cmd.c_str());
    if (err) {
        const std::vector<uint8_t> bytes = read_all(err_path);
        err->assign(bytes.begin(), bytes.end());
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

uint32_t le32(const std::vector<uint8_t>& v, size_t at) {
    return v[at] | v[at + 1] << 8 | v[at + 2] << 16 | uint32_t(v[at + 3]) << 24;
}

// The samples of an 8-bit mono WAV at 11 000 per second, header checked.
std::vector<uint8_t> wav_samples(const std::string& path) {
    const std::vector<uint8_t> f = read_all(path);
    EXPECT_GE(f.size(), 44u);
    if (f.size() < 44) return {};
    EXPECT_EQ(std::string(f.begin(), f.begin() + 4), "RIFF");
    EXPECT_EQ(le32(f, 4), f.size() - 8);
    EXPECT_EQ(std::string(f.begin() + 8, f.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(le32(f, 16), 16u);
    EXPECT_EQ(f[20] | f[21] << 8, 1);  // PCM
    EXPECT_EQ(f[22] | f[23] << 8, 1);  // mono
    EXPECT_EQ(le32(f, 24), 11000u);
    EXPECT_EQ(le32(f, 28), 11000u);
    EXPECT_EQ(f[32] | f[33] << 8, 1);
    EXPECT_EQ(f[34] | f[35] << 8, 8);
    EXPECT_EQ(std::string(f.begin() + 36, f.begin() + 40), "data");
    EXPECT_EQ(le32(f, 40), f.size() - 44);
    return std::vector<uint8_t>(f.begin() + 44, f.end());
}

int floor_div(int a, int b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

struct Render : ::testing::Test {
    void SetUp() override {
        if (!std::filesystem::exists(tools())) GTEST_SKIP() << tools() << " is not built";
    }
};

// Instrument 1: 1000 bytes, byte i = 4 * (i mod 50 - 25), no loop, volume
// 64. Instrument 2: 100 bytes, byte i = 2 * (i - 50), looping from byte 20
// to byte 60.
//   row 0:  channel 1 plays instrument 1 at period 339 (one byte a sample);
//           channel 4 F02: two ticks a row from row 1 on.
//   row 1:  channel 2 plays instrument 2 at period 170 (two bytes a
//           sample), C20: volume 32.
//   row 32: channel 2 C10: volume 16, no new note.
//   row 40: channel 4 FFA: tempo 250, three ticks a row from row 41 on.
ModBuilder hand_song() {
    std::vector<int8_t> one(1000), two(100);
    for (int i = 0; i < 1000; ++i) one[i] = int8_t(4 * (i % 50 - 25));
    for (int i = 0; i < 100; ++i) two[i] = int8_t(2 * (i - 50));
    ModBuilder m;
    m.sample(1, one, 64).sample(2, two, 64, 10, 20);
    m.cell(0, 0, 0, Cell{1, 339, 0, 0}).cell(0, 0, 3, Cell{0, 0, 0xF, 2});
    m.cell(0, 1, 1, Cell{2, 170, 0xC, 0x20});
    m.cell(0, 32, 1, Cell{0, 0, 0xC, 0x10});
    m.cell(0, 40, 3, Cell{0, 0, 0xF, 0xFA});
    return m;
}

// The blocks by hand. Row 0 lasts five ticks, the immediate one of the
// start included: blocks 0..4. Rows 1..40 two ticks each: blocks 5..84, so
// row 32 begins with block 67. Rows 41..63 three each: blocks 85..153.
// Block 0 is the tick that starts the song; the block mixed just before it
// is never heard, so channel 1 is 220 bytes in: block 0 holds bytes
// 220..439 of instrument 1, which ends 780 samples on.
constexpr int kBlocks = 154;

// Channel 2's byte n samples after its note: bytes 0, 2, .., 58, then the
// loop's 20, 22, .., 58 over and over.
int two_at(int n) {
    return n < 30 ? 2 * n : 20 + 2 * ((n - 30) % 20);
}

std::vector<uint8_t> by_hand() {
    std::vector<uint8_t> want;
    for (int n = 0; n < kBlocks * 220; ++n) {
        int sum = 0;
        if (n < 780) sum += 4 * ((220 + n) % 50 - 25);  // volume 64: the byte itself
        if (n >= 5 * 220) {
            const int s = 2 * (two_at(n - 5 * 220) - 50);
            const int vol = n < 67 * 220 ? 32 : 16;
            sum += floor_div(s * vol, 64);
        }
        want.push_back(uint8_t(floor_div(sum, 4) + 128));
    }
    return want;
}

TEST_F(Render, ASongPlaysAsWorkedOutByHand) {
    const std::string in = hand_song().write("hand.mod");
    const std::string out = modtest::temp_path("hand.wav");
    ASSERT_EQ(render("'" + in + "' '" + out + "'"), 0);
    const std::vector<uint8_t> got = wav_samples(out);
    const std::vector<uint8_t> want = by_hand();
    ASSERT_EQ(got.size(), want.size()) << "up to the first return to position 0";
    for (size_t i = 0; i < want.size(); ++i)
        ASSERT_EQ(int(got[i]), int(want[i])) << "block " << i / 220 << " sample " << i % 220;
    // Two values worked out in full: channel 1's byte 220 is
    // 4 * (220 mod 50 - 25) = -20 at volume 64, -5 after the shift by 2:
    // 7Bh. Block 5 starts 1320 samples into instrument 1, past its end, so
    // only channel 2's byte 0 (-100) at volume 32 counts: -50, and
    // floor(-50 / 4) = -13.
    EXPECT_EQ(got[0], 0x7B);
    EXPECT_EQ(got[5 * 220], 128 - 13);
}

TEST_F(Render, SecondsGiveExactlyFiftyBlocksEachAndLoopTheSong) {
    const std::string in = hand_song().write("loop.mod");
    const std::string out = modtest::temp_path("loop.wav");
    ASSERT_EQ(render("'" + in + "' '" + out + "' --seconds 4"), 0);
    const std::vector<uint8_t> got = wav_samples(out);
    ASSERT_EQ(got.size(), 200u * 220);
    const std::vector<uint8_t> first = by_hand();
    EXPECT_TRUE(std::equal(first.begin(), first.end(), got.begin()));
    // Block 154 sets row 0 up again: channel 1 from byte 0, and channel 2
    // plays on in its loop at volume 16 until row 1 restarts it. Row 0 now
    // lasts three ticks, the speed of the song's end; row 1 begins with
    // block 157.
    for (int n = 0; n < 3 * 220; ++n) {
        const int s2 = 2 * (two_at(n + (kBlocks - 5) * 220) - 50);
        const int sum = 4 * (n % 50 - 25) + floor_div(s2 * 16, 64);
        ASSERT_EQ(int(got[kBlocks * 220 + n]), floor_div(sum, 4) + 128) << n;
    }
    for (int n = 0; n < 220; ++n) {
        const int sum = 4 * ((660 + n) % 50 - 25) + floor_div(2 * (two_at(n) - 50) * 32, 64);
        ASSERT_EQ(int(got[157 * 220 + n]), floor_div(sum, 4) + 128) << n;
    }
    // No --seconds and 0 seconds.
    ASSERT_EQ(render("'" + in + "' '" + out + "' --seconds 0"), 0);
    EXPECT_TRUE(wav_samples(out).empty());
}

TEST_F(Render, ASongThatStopsItselfEndsWithTheBlockOfItsStop) {
    // Row 3 stops the song with F00: rows 0 (five ticks), 1 and 2 (six each),
    // then the block of row 3's tick, which is still mixed.
    ModBuilder m;
    m.sample(1, std::vector<int8_t>(2000, 40), 64).cell(0, 0, 0, Cell{1, 339, 0, 0});
    m.cell(0, 3, 2, Cell{0, 0, 0xF, 0x00});
    const std::string in = m.write("stop.mod");
    const std::string out = modtest::temp_path("stop.wav");
    for (const char* seconds : {"", " --seconds 10"}) {
        ASSERT_EQ(render("'" + in + "' '" + out + "'" + seconds), 0) << seconds;
        const std::vector<uint8_t> got = wav_samples(out);
        ASSERT_EQ(got.size(), 18u * 220) << seconds;
        // Bytes 220..1999 of the sample play (40 / 4 = 10 above the zero
        // level), then silence.
        for (size_t i = 0; i < got.size(); ++i)
            ASSERT_EQ(got[i], i < 1780 ? 0x8A : 0x80) << seconds << " sample " << i;
    }
}

TEST_F(Render, FilesItCannotPlayGiveAMessageAndAFailure) {
    const std::string out = modtest::temp_path("bad.wav");
    modtest::write_file(modtest::temp_path("short.mod"), std::vector<uint8_t>(600, 1));
    struct Case {
        std::string args;
        int status;
        const char* says;
    } cases[] = {
        {"'" + modtest::temp_path("short.mod") + "' '" + out + "'", 1, "not a module"},
        {"'" + modtest::temp_path("none.mod") + "' '" + out + "'", 1, "cannot open"},
        {"'" + ModBuilder().patterns(64).write("big.mod") + "' '" + out + "'", 1,
         "cannot be played"},
        {"'" + hand_song().write("ok.mod") + "' /no/such/dir/x.wav", 1, "cannot create"},
        {"'" + hand_song().write("ok.mod") + "' '" + out + "' --seconds x", 2, "--seconds"},
        {"'" + hand_song().write("ok.mod") + "'", 2, "usage"},
    };
    for (const Case& c : cases) {
        std::string err;
        EXPECT_EQ(render(c.args, &err), c.status) << c.args;
        EXPECT_NE(err.find(c.says), std::string::npos) << c.args << ": " << err;
    }
}

}  // namespace
