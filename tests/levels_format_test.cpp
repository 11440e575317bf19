// The text form of levels: what it means, what it refuses, and that a level
// survives the way through text and back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "game/records.h"
#include "tools/level_format.h"

namespace {

using level::Image;

// A small but complete source; its lines are numbered as below, the map's
// first row is line 16.
std::string BaseSource() {
    // Each key stands here exactly once, and the single numbers from bonus to turbo-speed all
    // differ, so two fields swapped in the image fail a check. The error cases count on this exact
    // order of lines: one more line above the map shifts every place they expect below it.
    std::string s =
        "name: \"Test\"\n"            // 1
        "worm: 10,5,u 9,5,u 8,5,u\n"  // 2
        "direction: right\n"          // 3
        "colour: 17\n"                // 4
        "growth: 1 2 3 4 5 6 7 8\n"   // 5
        "bonus: 1000\n"               // 6
        "bonus-decrement: 2\n"        // 7
        "turbo-decrement: 4\n"        // 8
        "points: 10\n"                // 9
        "penalty: 50\n"               // 10
        "speed: 770\n"                // 11
        "turbo-speed: 385\n"          // 12
        "legend: . = free\n"          // 13
        "legend: # = 0xDB 0x1E\n"     // 14
        "map:\n";                     // 15
    for (int r = 0; r < level::kRows; ++r)
        s += (r == 0 ? std::string(level::kCols, '#') : "#" + std::string(level::kCols - 1, '.')) +
             "\n";
    return s;
}

// Edits the first match only and works on its own copy. A pattern that is not found fails the test
// but hands the text back unedited, so an outdated pattern shows up as a failure of its own and
// not just as a puzzling parse result.
std::string Replace(std::string s, const std::string& from, const std::string& to) {
    const size_t at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) s.replace(at, from.size(), to);
    return s;
}

// For sources that must parse. Each diagnostic becomes a failure of its own, and none of these
// checks stops the test: after a refused text the caller goes on with whatever the image then
// holds.
Image Compile(const std::string& text) {
    Image img{};
    std::vector<level::Diagnostic> errors;
    EXPECT_TRUE(level::ParseText(text, &img, &errors));
    for (const auto& e : errors) ADD_FAILURE() << level::FormatDiagnostic("src", e);
    return img;
}

// Passes the same second argument each time, so two results can be compared as whole strings; the
// round-trip test depends on that.
std::string Decompile(const Image& img) {
    std::string text, error;
    EXPECT_TRUE(level::WriteText(img, "test", &text, &error)) << error;
    return text;
}

// Goes through LevelFromBytes rather than looking at raw offsets, so a value counts as right only
// if the game's own reader finds it. The words are pinned to their numbers as well: 'u' is 3 and
// 'right' is 1.
TEST(LevelText, FieldsLandWhereTheGameReadsThem) {
    const Image img = Compile(BaseSource());
    Level_tag lv{};
    LevelFromBytes(img.data(), img.size(), &lv);
    EXPECT_STREQ(lv.level_name, "Test");
    ASSERT_EQ(lv.wurm_beg_len, 3);
    EXPECT_EQ(lv.wurm_beg[0].x, 10);
    EXPECT_EQ(lv.wurm_beg[0].y, 5);
    EXPECT_EQ(lv.wurm_beg[0].p, 3);
    EXPECT_EQ(lv.wurm_beg[2].x, 8);
    EXPECT_EQ(lv.wurm_richtung, 1);
    EXPECT_EQ(lv.wurm_color, 17);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(lv.wurm_lengthen[i], i + 1);
    EXPECT_EQ(lv.max_bonuspoints, 1000);
    EXPECT_EQ(lv.bonus_normaldec, 2);
    EXPECT_EQ(lv.bonus_turbodec, 4);
    EXPECT_EQ(lv.points_per_zahl, 10);
    EXPECT_EQ(lv.totpoints, 50);
    EXPECT_EQ(lv.normal_speed, 770);
    EXPECT_EQ(lv.turbo_speed, 385);
    // Screen (2, 1) is the first cell, (77, 1) the last of the top row.
    EXPECT_EQ(lv.level_data[0], 0xDB);
    EXPECT_EQ(lv.level_data[1], 0x1E);
    // CellOffset gives the place of a cell's character byte, and the attribute follows at + 1. The
    // map's 76 columns are screen columns 2 to 77 and its 23 rows are screen rows 1 to 23, so
    // these checks touch all four corners.
    EXPECT_EQ(lv.level_data[level::CellOffset(77, 1)], 0xDB);
    EXPECT_EQ(lv.level_data[level::CellOffset(2, 23)], 0xDB);
    EXPECT_EQ(lv.level_data[level::CellOffset(3, 23)], 0);
    EXPECT_EQ(lv.level_data[level::CellOffset(77, 23) + 1], 0);
    // Fillers and unused segments stay 0.
    EXPECT_EQ(img[level::kOffBegLen + 1], 0);
    // A segment takes 4 bytes, of which the fourth is filler. With three segments in the source,
    // offset 4 * 3 is the first byte of the fourth, unused one.
    EXPECT_EQ(img[level::kOffBeg + 3], 0);
    EXPECT_EQ(img[level::kOffBeg + 4 * 3], 0);
}

TEST(LevelText, AcceptsTheFreerSpellings) {
    std::string s = BaseSource();
    s = Replace(
        s, "name: \"Test\"",
        "# a comment line\n   # indented comment\nname: \"A #1 \\\"W\xC3\xBCrm\\\\\" # comment");
    // Unlike penalty, which may be given once only, worm lines add up: two and two make the four
    // segments checked below. Halves may be words or plain numbers, and 0x7F is 127, the highest
    // value a coordinate can take.
    s = Replace(s, "worm: 10,5,u 9,5,u 8,5,u",
                "worm: 10,5,upper 10,5,lower  # two lines\nworm: 10,6,3 -3,0x7F,7");
    s = Replace(s, "direction: right", "direction: 2");
    s = Replace(s, "colour: 17", "color: Random");
    s = Replace(s, "speed: 770\n", "speed: -0x10   # negative\n");
    // A glyph in quotes is looked up in CP437, and 30 is 0x1E in decimal. The last two entries
    // define a space and a quote as symbols, which need quotes around them to be readable.
    s = Replace(s, "legend: # = 0xDB 0x1E",
                "legend: # = '\xE2\x96\x88' 30\nlegend: ' ' = free 0x10\nlegend: ''' = 0x27 0x07");
    // Changes map row 2 so that columns 3 and 4 use the two new symbols. The width stays right: 3
    // symbols and 73 dots make 76. The row also begins with "# ", which must be read as map here
    // and not as a comment.
    s = Replace(s, "#" + std::string(level::kCols - 1, '.') + "\n",
                "# '" + std::string(level::kCols - 3, '.') + "\n");
    // Windows line ends are the same text...
    std::string crlf;
    for (char c : s) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);

    // So is a text that an editor began with a byte order mark.
    const std::string bom = "\xEF\xBB\xBF" + crlf;

    // All three texts must give the same values; the last has both the byte order mark and the
    // Windows line ends.
    for (const std::string& text : {s, crlf, bom}) {
        const Image img = Compile(text);
        Level_tag lv{};
        LevelFromBytes(img.data(), img.size(), &lv);
        EXPECT_STREQ(lv.level_name, "A #1 \"W\x81rm\\");
        ASSERT_EQ(lv.wurm_beg_len, 4);
        EXPECT_EQ(lv.wurm_beg[1].p, 2);
        EXPECT_EQ(lv.wurm_beg[2].p, 3);
        EXPECT_EQ(lv.wurm_beg[3].x, -3);
        EXPECT_EQ(lv.wurm_beg[3].y, 127);
        EXPECT_EQ(lv.wurm_beg[3].p, 7);
        EXPECT_EQ(lv.wurm_richtung, 2);
        EXPECT_EQ(lv.wurm_color, 16);
        EXPECT_EQ(lv.normal_speed, -16);
        EXPECT_EQ(lv.level_data[level::CellOffset(2, 1) + 1], 30);
        EXPECT_EQ(lv.level_data[level::CellOffset(3, 2)], 0);         // ' ' is free...
        EXPECT_EQ(lv.level_data[level::CellOffset(3, 2) + 1], 0x10);  // ...with a colour
        EXPECT_EQ(lv.level_data[level::CellOffset(4, 2)], 0x27);
    }
}

struct ErrorCase {
    const char* what;
    std::string from, to;
    int line, column;
    const char* message;  // a part of it
};

TEST(LevelText, ReportsErrorsWithTheirPlace) {
    const std::string row1 = "#" + std::string(level::kCols - 1, '.') + "\n";
    // Every segment takes 7 characters with its space, as 10 to 30 all have two digits. The 21st
    // therefore starts after 5 + 20 * 7 + 1 = 146 characters, which is the column 147 expected
    // below.
    std::string twenty_one = "worm:";
    for (int i = 0; i < 21; ++i)
        twenty_one.append(" ").append(std::to_string(10 + i)).append(",5,u");
    std::string twenty_rows;
    for (int r = 0; r < 20; ++r)
        twenty_rows += r == 0 ? std::string(level::kCols, '#') + "\n" : row1;
    const std::vector<ErrorCase> cases = {
        {"unknown key", "points: 10", "pionts: 10", 9, 1, "unknown key 'pionts'"},
        {"no colon", "points: 10", "points 10", 9, 1, "expected 'key: value'"},
        {"key twice", "penalty: 50", "penalty: 50\npenalty: 60", 11, 1,
         "given twice (first on line 10)"},
        {"missing key", "points: 10\n", "", 0, 0, "missing 'points:'"},
        {"missing map", "map:\n", "", 0, 0, "missing 'map:'"},
        {"not a number", "speed: 770", "speed: fast", 11, 8, "'fast' is not a number"},
        {"16-bit range", "speed: 770", "speed: 40000", 11, 8, "40000 is outside -32768..32767"},
        {"byte range", "colour: 17", "colour: 256", 4, 9, "256 is outside 0..255"},
        {"direction", "direction: right", "direction: sideways", 3, 12,
         "'sideways' is not a number"},
        {"growth count", "growth: 1 2 3 4 5 6 7 8", "growth: 1 2 3", 5, 9,
         "growth needs 8 numbers"},
        {"growth range", "growth: 1 2 3 4 5 6 7 8", "growth: 1 2 3 4 5 6 7 -1", 5, 23,
         "-1 is outside 0..255"},
        {"segment form", "worm: 10,5,u 9,5,u 8,5,u", "worm: 10,5", 2, 7,
         "should be column,row,half"},
        {"segment half", "worm: 10,5,u 9,5,u 8,5,u", "worm: 10,5,x", 2, 12, "'x' is not a number"},
        {"segment range", "worm: 10,5,u 9,5,u 8,5,u", "worm: 200,5,u", 2, 7,
         "200 is outside -128..127"},
        {"no segment", "worm: 10,5,u 9,5,u 8,5,u", "worm:", 2, 6, "expected segments"},
        {"21 segments", "worm: 10,5,u 9,5,u 8,5,u", twenty_one, 2, 147,
         "more than 20 starting segments"},
        {"long name", "name: \"Test\"", "name: \"" + std::string(40, 'n') + "\"", 1, 7,
         "name has 40 characters, at most 39 fit"},
        {"name outside CP437", "name: \"Test\"", "name: \"5 \xE2\x82\xAC\"", 1, 7,
         "'\xE2\x82\xAC' is not in code page 437"},
        {"open quote", "name: \"Test\"", "name: \"Test", 1, 7, "missing closing"},
        {"bad UTF-8", "name: \"Test\"", "name: \"T\xFFst\"", 1, 0, "not valid UTF-8"},
        {"legend twice", "legend: # = 0xDB 0x1E", "legend: # = 0xDB 0x1E\nlegend: # = 0xB0 0x1E",
         15, 9, "symbol '#' defined twice (first on line 14)"},
        {"legend without attribute", "legend: # = 0xDB 0x1E", "legend: # = 0xDB", 14, 11,
         "expected CHARACTER ATTRIBUTE"},
        {"legend without '='", "legend: # = 0xDB 0x1E", "legend: # 0xDB 0x1E", 14, 11,
         "expected '=' after the symbol"},
        {"legend glyph", "legend: # = 0xDB 0x1E", "legend: # = '\xE2\x82\xAC' 0x1E", 14, 13,
         "not in code page 437"},
        {"short row", row1, "#" + std::string(level::kCols - 2, '.') + "\n", 17, 0,
         "map row 2 has 75 symbols, expected 76"},
        {"unknown symbol", row1, "#...X" + std::string(level::kCols - 5, '.') + "\n", 17, 5,
         "symbol 'X' is not in the legend"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Image img;
        std::vector<level::Diagnostic> errors;
        EXPECT_FALSE(level::ParseText(Replace(BaseSource(), c.from, c.to), &img, &errors));
        // Has to stop the test, because the failure message further down calls front(), which is
        // undefined on an empty vector.
        ASSERT_FALSE(errors.empty());
        // One edit may cause several diagnostics, so the expected one can stand anywhere in the
        // list. Line and column must match exactly, the message only in part.
        const bool found = std::any_of(errors.begin(), errors.end(), [&](const auto& e) {
            return e.line == c.line && e.column == c.column &&
                   e.message.find(c.message) != std::string::npos;
        });
        EXPECT_TRUE(found) << "first: " << level::FormatDiagnostic("src", errors.front());
    }

    // A map cut short is reported at its "map:" line; the message names the file.
    std::string cut = BaseSource();
    // The 5 is the length of "map:\n", so the cut keeps that line and drops all rows after it.
    cut = cut.substr(0, cut.find("map:\n") + 5) + twenty_rows;
    Image img;
    std::vector<level::Diagnostic> errors;
    EXPECT_FALSE(level::ParseText(cut, &img, &errors));
    ASSERT_FALSE(errors.empty());
    EXPECT_EQ(level::FormatDiagnostic("x/level.txt", errors.front()),
              "x/level.txt:15: map has 20 rows, expected 23");
    // With a column the form is file:line:column: message; in the check above, a diagnostic
    // without one leaves that part out.
    EXPECT_EQ(level::FormatDiagnostic("f", {3, 7, "m"}), "f:3:7: m");
}

TEST(LevelText, ErrorsAreAllReportedAndBounded) {
    std::string s = Replace(BaseSource(), "points: 10", "points: x");
    s = Replace(s, "speed: 770", "speed: y");
    Image img;
    std::vector<level::Diagnostic> errors;
    EXPECT_FALSE(level::ParseText(s, &img, &errors));
    // The exact count shows both that parsing goes on after the first bad value and that one bad
    // value gives one message.
    EXPECT_EQ(errors.size(), 2u);

    // A map of unknown symbols gives one message per row and symbol, not
    // thousands.
    std::string junk = BaseSource();
    junk = junk.substr(0, junk.find("map:\n") + 5);
    for (int r = 0; r < level::kRows; ++r) junk += std::string(level::kCols, 'Z') + "\n";
    EXPECT_FALSE(level::ParseText(junk, &img, &errors));
    // The vector still held the two errors of the first call, so this also requires ParseText to
    // start its list afresh: adding to it would give 25 instead of 23.
    EXPECT_EQ(errors.size(), static_cast<size_t>(level::kRows));
}

// An image as odd as the game still plays: every cell a different
// (character, attribute) pair, free cells in colour, glyphs that make poor
// symbols, a name with quotes and CP437's no-break space, and noise in every
// byte the game never reads.
Image OddImage(unsigned seed, bool all_distinct) {
    // The standard fixes this generator's sequence, so a seed gives the same image everywhere.
    // Noise goes in first, and the cells, name and segment count are then written over it.
    std::mt19937 rng(seed);
    Image img;
    for (auto& b : img) b = static_cast<uint8_t>(rng());
    for (int i = 0; i < level::kCols * level::kRows; ++i) {
        if (all_distinct) {
            // The character repeats only every 256 cells, and by then the attribute has moved by
            // 37, more than i % 3 can undo. Cell 44 is (44, 2) and cell 300 is (44, 37). The
            // highest attribute is 6 * 37 + 2 = 224, so nothing wraps, and the legend needs 1748
            // symbols.
            img[2 * i] = static_cast<uint8_t>(i % 256);
            img[2 * i + 1] = static_cast<uint8_t>(i / 256 * 37 + (i % 3));
        } else {
            // The opposite case: at most 32 different pairs, so many cells share a symbol. Three
            // zeros in ten make free cells frequent, in four colours, and space, quote, '#' and
            // '.' compete for symbols that the text form uses itself.
            static const uint8_t kChars[] = {0, 0, 0, 0x20, 0x27, 0x23, 0xFF, 0x2E, 0xDB, 0x01};
            img[2 * i] = kChars[rng() % std::size(kChars)];
            img[2 * i + 1] = static_cast<uint8_t>(rng() % 4);
        }
    }
    const char name[] = " \"Q\\ \xFF\x01\x7F#x ";
    std::copy(std::begin(name), std::end(name), img.begin() + level::kOffName);  // with its 0
    // Gives 1 to 20, the counts that WriteText accepts.
    img[level::kOffBegLen] = static_cast<uint8_t>(1 + rng() % 20);
    return img;
}

TEST(LevelText, AnyPlayableImageSurvivesDecompileAndCompile) {
    for (unsigned seed : {1u, 2u, 3u}) {
        for (bool distinct : {true, false}) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << (distinct ? " distinct" : ""));
            const Image odd = OddImage(seed, distinct);
            const std::string text = Decompile(odd);
            const Image back = Compile(text);
            // The noise in unread bytes has no place in the text, so the result is compared with
            // the canonical form and not with the odd image itself.
            EXPECT_EQ(back, level::Canonical(odd));
            // Nothing the game reads is lost: same decoded record, field by field.
            Level_tag a{}, b{};
            LevelFromBytes(odd.data(), odd.size(), &a);
            LevelFromBytes(back.data(), back.size(), &b);
            // Compares by length, since free cells are zero bytes and would end a string
            // comparison early.
            EXPECT_EQ(0, std::memcmp(a.level_data, b.level_data, sizeof a.level_data));
            EXPECT_STREQ(a.level_name, b.level_name);
            EXPECT_EQ(a.normal_speed, b.normal_speed);
            EXPECT_EQ(a.turbo_speed, b.turbo_speed);
            EXPECT_EQ(a.totpoints, b.totpoints);
            // And the text is stable from then on.
            EXPECT_EQ(Decompile(back), text);
        }
    }
}

TEST(LevelText, DecompiledMapsKeepTheirLook) {
    // The source's '#' is not stored in the image, which holds only the pair 0xDB 0x1E, so the
    // symbol found below is WriteText's own choice.
    Image img = Compile(BaseSource());
    const std::string text = Decompile(img);
    // A wall of full blocks is drawn with the full block, free cells with '.'.
    EXPECT_NE(text.find("legend: . = free\n"), std::string::npos) << text;
    EXPECT_NE(text.find("legend: \xE2\x96\x88 = 0xDB 0x1E"), std::string::npos) << text;
    // The leading line break ties the match to the start of a row, and the dots to one below the
    // solid top row.
    EXPECT_NE(text.find("\n\xE2\x96\x88......"), std::string::npos) << text;
}

TEST(LevelText, RefusesImagesItCannotHold) {
    Image img = Compile(BaseSource());
    std::string text, error;
    // 0 and 21 lie just outside the valid 1 to 20, and 255 is the largest value the byte can hold.
    for (int len : {0, 21, 255}) {
        Image bad = img;
        bad[level::kOffBegLen] = static_cast<uint8_t>(len);
        EXPECT_FALSE(level::WriteText(bad, "x", &text, &error));
        EXPECT_NE(error.find("wurm_beg_len"), std::string::npos);
    }
    Image unnamed = img;
    // Fills the whole field, leaving no room for the terminator; at most 39 characters and their 0
    // fit.
    std::fill_n(unnamed.begin() + level::kOffName, level::kNameSize, 'A');
    EXPECT_FALSE(level::WriteText(unnamed, "x", &text, &error));
    EXPECT_NE(error.find("zero byte"), std::string::npos);
}

}  // namespace
