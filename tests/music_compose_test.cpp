// serpent-data mod-compose: the faults of a score, each with its line and
// message, and a tiny score checked against the module file's bytes, worked
// out by hand from the file format.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "builder/mod_compose.h"

namespace {

// A looping square wave of one 4-sample cycle that starts at full volume
// and stays there: its sample is 127, 127, -127, -127.
const char* const kSquare =
    "instrument sq\n"
    "    wave square\n"
    "    cycle 4\n"
    "    attack 0\n"
    "    decay 0\n"
    "    sustain 1\n"
    "    loop 1\n"
    "end\n"
    "phrase p sq\n"
    "    C-2 D-2@32 ^\n"
    "end\n";  // lines 1..11

bool Compose(const std::string& score, compose::Module* module, compose::Error* error) {
    std::istringstream in(score);
    return compose::ComposeModule(in, module, error);
}

// `count` patterns named p0, p1, ..., each played once.
std::string ManyPatterns(int count) {
    std::string score, song = "song";
    for (int i = 0; i < count; ++i) {
        score += "pattern p" + std::to_string(i) + "\nend\n";
        song += " p" + std::to_string(i);
    }
    return score + song + "\n";
}

struct BadScore {
    const char* what;
    std::string score;  // after kSquare when `square` is set
    bool square;
    int line;  // 0: the whole song's fault
    const char* message;
};

TEST(ModCompose, ABadScoreIsRefusedWithItsLineAndWhy) {
    const std::string song = "song one\n";
    const std::string rows = "pattern one\n    1: p _*61\nend\n";  // lines 12..14
    const BadScore cases[] = {
        {"unknown section", "tune x\n", false, 1, "unknown section 'tune'"},
        {"no song", "title Tiny\n", false, 1, "no song line"},
        {"song of unknown pattern", "song one\n", false, 1, "no pattern 'one'"},
        {"instrument without name", "instrument\nend\n", false, 1, "instrument NAME"},
        {"instrument without end", "instrument a\n    volume 10\n", false, 2,
         "instrument without 'end'"},
        {"volume too high", "instrument a\n    volume 65\nend\n", false, 2, "65 is outside 0..64"},
        {"volume not a number", "instrument a\n    volume x\nend\n", false, 2, "not a number: 'x'"},
        {"two volumes", "instrument a\n    volume 1 2\nend\n", false, 2,
         "'volume' wants 1 value(s)"},
        {"unknown wave", "instrument a\n    wave blob\nend\n", false, 2, "no wave 'blob'"},
        {"unknown setting", "instrument a\n    colour 3\nend\n", false, 2,
         "unknown instrument setting 'colour'"},
        {"one-shot without length", "instrument a\n    wave square\nend\n", false, 1,
         "a one-shot instrument needs a length"},
        {"cycle not whole", "instrument a\n    cycle 2.5\n    loop 1\nend\n", false, 1,
         "cycle must be a whole number of samples, 2 or more"},
        {"looping noise", "instrument a\n    noise 1 10\n    loop 1\nend\n", false, 1,
         "a looping instrument can have neither sweep nor noise"},
        {"instrument twice", "instrument sq\nend\n", true, 12, "instrument named twice"},
        {"phrase twice", "phrase p\nend\n", true, 12, "phrase named twice"},
        {"note without instrument", "phrase q\n    C-2\nend\n", true, 13,
         "a note in a phrase without instrument"},
        {"not a note", "phrase q sq\n    H-2\nend\n", true, 13,
         "neither a note nor an instrument: 'H-2'"},
        {"volume on a cut", "phrase q sq\n    ^@3\nend\n", true, 13, "@ belongs to a note: '^'"},
        {"phrase of unknown instrument", "phrase q piano\nend\n", true, 12,
         "no instrument 'piano'"},
        {"short channel", "pattern one\n    1: p\nend\n" + song, true, 13,
         "channel has 3 rows, not 64"},
        {"channel twice", "pattern one\n    1: p _*61\n    1: p _*61\nend\n" + song, true, 14,
         "channel given twice"},
        {"unknown phrase", "pattern one\n    1: q _*63\nend\n" + song, true, 13, "no phrase 'q'"},
        {"transposed off the table", "pattern one\n    1: p+59 _*61\nend\n" + song, true, 13,
         "'p' transposed leaves the period table"},
        {"speed too high", "pattern one\n    speed 32\nend\n" + song, true, 13,
         "32 is outside 1..31"},
        {"speed without row", "pattern one\n    speed 3 at\nend\n" + song, true, 13,
         "speed N [at ROW]"},
        {"unknown pattern line", "pattern one\n    5: p _*61\nend\n" + song, true, 13,
         "unknown pattern line '5:'"},
        {"pattern twice", rows + rows + song, true, 15, "pattern named twice"},
        {"64 patterns", ManyPatterns(64), false, 0, "64 patterns; the player takes 63 at most"},
        {"sample too long",
         "instrument a\n    wave square\n    length 10000\nend\npattern one\nend\nsong one\n",
         false, 0, "instrument a is longer than 65535 bytes"},
    };
    for (const BadScore& c : cases) {
        SCOPED_TRACE(c.what);
        compose::Module module;
        compose::Error error;
        EXPECT_FALSE(Compose((c.square ? kSquare : "") + c.score, &module, &error));
        EXPECT_EQ(error.line, c.line);
        EXPECT_EQ(error.message, c.message);
        EXPECT_TRUE(module.bytes.empty());
    }
}

TEST(ModCompose, TooManyPositionsNameTheSongLine) {
    std::string order = "song";
    for (int i = 0; i < 129; ++i) order += " one";
    compose::Module module;
    compose::Error error;
    EXPECT_FALSE(Compose(std::string(kSquare) + "pattern one\n    1: p _*61\nend\n" + order + "\n",
                         &module, &error));
    EXPECT_EQ(error.line, 15);
    EXPECT_EQ(error.message, "more than 128 song positions");
    std::string fits = "song";
    for (int i = 0; i < 128; ++i) fits += " one";
    EXPECT_TRUE(Compose(std::string(kSquare) + "pattern one\n    1: p _*61\nend\n" + fits + "\n",
                        &module, &error))
        << error.message;
}

// The module file, byte by byte: a 20-byte title, 31 instrument records of
// 30 bytes (name, length in words, finetune, volume, loop start and length
// in words; big-endian), the song length, 127, 128 order entries, "M.K.",
// 1024 bytes per stored pattern (64 rows of 4 cells: instrument high bits
// and period high nibble, period low byte, instrument low bits and effect,
// parameter) in the order of their first use, then the samples.
std::vector<uint8_t> TinyModuleByHand() {
    std::vector<uint8_t> m;
    auto put = [&m](const std::string& s, size_t len) {
        for (size_t i = 0; i < len; ++i) m.push_back(i < s.size() ? uint8_t(s[i]) : 0);
    };
    put("Tiny", 20);
    put("sq", 22);
    m.insert(m.end(), {0x00, 0x02, 0x00, 0x40, 0x00, 0x00, 0x00, 0x02});
    put("", 30 * 30);
    m.insert(m.end(), {3, 127});
    std::vector<uint8_t> order(128, 0);
    order[1] = 1;  // b a b: b is stored first
    m.insert(m.end(), order.begin(), order.end());
    put("M.K.", 4);
    std::vector<uint8_t> b(1024, 0);
    const uint8_t rows[3][4] = {
        {0x01, 0xAC, 0x1F, 0x03},  // C-2 (428) with instrument 1, and speed 3
        {0x01, 0x7D, 0x1C, 0x20},  // D-2 (381) with instrument 1 at volume 32
        {0x00, 0x00, 0x0C, 0x00},  // the cut: volume 0
    };
    for (int r = 0; r < 3; ++r)
        for (int i = 0; i < 4; ++i) b[size_t(16 * r + i)] = rows[r][i];
    m.insert(m.end(), b.begin(), b.end());
    m.insert(m.end(), 1024, 0);  // pattern a: empty
    m.insert(m.end(), {0x7F, 0x7F, 0x81, 0x81});
    return m;
}

TEST(ModCompose, ATinyScoreMakesExactlyItsModule) {
    const std::string score = std::string("title Tiny\n") + kSquare +
                              "pattern a\n"
                              "end\n"
                              "pattern b\n"
                              "    speed 3\n"
                              "    1: p _*61\n"
                              "end\n"
                              "song b a b\n";
    compose::Module module;
    compose::Error error;
    ASSERT_TRUE(Compose(score, &module, &error)) << error.line << ": " << error.message;
    EXPECT_EQ(module.bytes, TinyModuleByHand());
    EXPECT_EQ(module.instruments, 1u);
    EXPECT_EQ(module.patterns, 2u);
    EXPECT_EQ(module.positions, 3u);
    EXPECT_DOUBLE_EQ(module.seconds, 3 * 64 * 3 / 50.0);  // three patterns at speed 3
}

}  // namespace
