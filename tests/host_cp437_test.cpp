// The code page 437 table: the glyphs a person must see for the PC's codes,
// and the way back from typed text to codes.
#include <gtest/gtest.h>

#include <clocale>
#include <cwchar>
#include <set>

#include "host/common/cp437.h"

namespace {

using host::cp437::from_unicode;
using host::cp437::kToUnicode;
using host::cp437::to_unicode;
using host::cp437::to_utf8;

// The codes below 0x20 have pictures of their own here and are not control characters. The blanks
// 0x00 and 0xFF both show as a plain space.
TEST(Cp437, TellingGlyphs) {
    struct Case {
        uint8_t code;
        char32_t glyph;
    } cases[] = {
        {0x00, U' '},      {0x01, U'\u263A'}, {0x02, U'\u263B'}, {0x03, U'\u2665'},
        {0x0A, U'\u25D9'}, {0x0D, U'\u266A'}, {0x10, U'\u25BA'}, {0x1B, U'\u2190'},
        {0x1F, U'\u25BC'}, {0x20, U' '},      {0x41, U'A'},      {0x7E, U'~'},
        {0x7F, U'\u2302'}, {0x80, U'\u00C7'}, {0x81, U'\u00FC'}, {0x9E, U'\u20A7'},
        {0xB0, U'\u2591'}, {0xB3, U'\u2502'}, {0xC4, U'\u2500'}, {0xC9, U'\u2554'},
        {0xCD, U'\u2550'}, {0xDB, U'\u2588'}, {0xDC, U'\u2584'}, {0xDF, U'\u2580'},
        {0xE1, U'\u00DF'}, {0xE6, U'\u00B5'}, {0xF9, U'\u2219'}, {0xFA, U'\u00B7'},
        {0xFE, U'\u25A0'}, {0xFF, U' '},
    };
    for (const auto& c : cases)
        EXPECT_EQ(uint32_t(to_unicode(c.code)), uint32_t(c.glyph)) << "code " << int(c.code);
}

TEST(Cp437, NoControlCharacterReachesTheTerminal) {
    for (int c = 0; c < 256; ++c) {
        char32_t u = kToUnicode[c];
        EXPECT_GE(uint32_t(u), 0x20u) << "code " << c;
        // DEL and the range 0x80 to 0x9F are control characters in Unicode too; a terminal might
        // act on them instead of drawing a glyph.
        EXPECT_FALSE(u >= 0x7F && u < 0xA0) << "code " << c;
    }
}

TEST(Cp437, EveryGlyphTakesOneColumn) {
    // A glyph of two columns, or none, would shift the rest of the row.
    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    // wcwidth goes by the current locale, so the UTF-8 one has to be set first. It is put back
    // afterwards because it holds for the whole process.
    for (int c = 0; c < 256; ++c) EXPECT_EQ(wcwidth(wchar_t(kToUnicode[c])), 1) << "code " << c;
    std::setlocale(LC_CTYPE, "C");
}

TEST(Cp437, GlyphsAreDistinctExceptTheBlanks) {
    std::set<char32_t> seen;
    // 0x00 and 0xFF are left out because they share the space with 0x20, which is the only blank
    // inside the range.
    for (int c = 0x01; c <= 0xFE; ++c)
        EXPECT_TRUE(seen.insert(kToUnicode[c]).second) << "code " << c << " repeats a glyph";
}

TEST(Cp437, RoundTrip) {
    // The same two codes cannot make the round trip: their space comes back as 0x20.
    for (int c = 0x01; c <= 0xFE; ++c) {
        auto back = from_unicode(to_unicode(uint8_t(c)));
        ASSERT_TRUE(back.has_value()) << "code " << c;
        EXPECT_EQ(*back, c);
    }
}

// Typed text may use a look-alike: the Greek beta finds 0xE1, whose own glyph is the sharp s, and
// the no-break space finds 0xFF. Control characters find nothing, although the codes 0x01 and 0x1B
// exist.
TEST(Cp437, FromUnicodeEdges) {
    struct Case {
        char32_t u;
        int code;  // -1: none
    } cases[] = {
        {U' ', 0x20},      {U'\u00A0', 0xFF}, {U'\u00E4', 0x84}, {U'\u00C4', 0x8E},
        {U'\u03B2', 0xE1}, {U'\u2126', 0xEA}, {U'\u20AC', -1},   {U'\u0100', -1},
        {U'\x01', -1},     {U'\x1B', -1},     {U'\x7F', -1},     {U'\U0001F600', -1},
    };
    for (const auto& c : cases) {
        auto code = from_unicode(c.u);
        if (c.code < 0)
            EXPECT_FALSE(code.has_value()) << std::hex << uint32_t(c.u);
        else
            EXPECT_EQ(code.value_or(0), c.code) << std::hex << uint32_t(c.u);
    }
}

// One sample for each length: one byte for ASCII, two for the umlaut, three for the block. Code
// 0x00 must give a real space, not a zero byte that would end a C string.
TEST(Cp437, Utf8) {
    EXPECT_EQ(to_utf8(0x41), "A");
    EXPECT_EQ(to_utf8(0x81), "\xC3\xBC");      // ü
    EXPECT_EQ(to_utf8(0xDB), "\xE2\x96\x88");  // full block
    EXPECT_EQ(to_utf8(0x00), " ");
}

}  // namespace
