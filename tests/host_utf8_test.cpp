// UTF-8 as the program reads and writes it: well-formed text, and each kind
// of malformed sequence.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "host/common/utf8.h"

namespace {

// What next() gives for each position of `s` in turn; nullopt for a byte
// skipped as malformed.
std::vector<std::optional<char32_t>> all(std::string_view s) {
    // The result has one entry per call to next(), so its length shows how the bytes were split.
    // E2 96 61 must give bad, bad, 'a': a broken sequence costs one byte at a time, and the 'a'
    // that cut it short is still read.
    std::vector<std::optional<char32_t>> got;
    // There is no step here because next() moves i itself; if it ever left i where it was, this
    // loop would not end.
    for (size_t i = 0; i < s.size();) got.push_back(host::utf8::next(s, &i));
    return got;
}

TEST(Utf8, DecodesEachKindOfSequence) {
    constexpr std::nullopt_t bad = std::nullopt;
    struct Case {
        const char* what;
        std::string in;
        std::vector<std::optional<char32_t>> want;
    };
    // The NUL case passes a length, since a plain literal would end at the NUL. Literals are split
    // before an "a" because a hex escape would otherwise take it as one more digit.
    const Case cases[] = {
        {"ASCII", "Az", {U'A', U'z'}},
        {"NUL is a character", std::string("\0", 1), {U'\0'}},
        {"two bytes", "\xC3\xBC", {U'\u00FC'}},
        {"three bytes", "\xE2\x96\x88", {U'\u2588'}},
        {"four bytes", "\xF0\x9F\x98\x80", {U'\U0001F600'}},
        {"the smallest of each length",
         "\xC2\x80\xE0\xA0\x80\xF0\x90\x80\x80",
         {U'\u0080', U'\u0800', U'\U00010000'}},
        {"the largest", "\xF4\x8F\xBF\xBF", {U'\U0010FFFF'}},
        {"overlong slash", "\xC0\xAF", {bad, bad}},
        {"overlong NUL", "\xC0\x80", {bad, bad}},
        {"overlong in three bytes", "\xE0\x80\xAF", {bad, bad, bad}},
        {"overlong in four bytes", "\xF0\x8F\xBF\xBF", {bad, bad, bad, bad}},
        {"a surrogate", "\xED\xA0\x80", {bad, bad, bad}},
        {"the last surrogate", "\xED\xBF\xBF", {bad, bad, bad}},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80", {bad, bad, bad, bad}},
        {"F8h and above start nothing", "\xF8\xFF", {bad, bad}},
        {"a stray continuation byte",
         "\x80"
         "a",
         {bad, U'a'}},
        {"cut short by the end", "a\xE2\x96", {U'a', bad, bad}},
        {"cut short by a character",
         "\xE2\x96"
         "a",
         {bad, bad, U'a'}},
        {"a lead byte alone", "\xC3", {bad}},
    };
    for (const auto& c : cases) EXPECT_EQ(all(c.in), c.want) << c.what;
}

TEST(Utf8, WholeTextIsAllOrNothing) {
    std::u32string out;
    EXPECT_TRUE(host::utf8::decode("gr\xC3\xBC\xC3\x9F", &out));
    EXPECT_EQ(out, U"gr\u00FC\u00DF");
    EXPECT_FALSE(host::utf8::decode("gr\xC3", &out));
    EXPECT_FALSE(host::utf8::decode("\xC0\xAF", &out));
    // Empty text is well formed, and out must come back empty whatever the earlier calls left in
    // it.
    EXPECT_TRUE(host::utf8::decode("", &out));
    EXPECT_TRUE(out.empty());
}

TEST(Utf8, EncodesAndDecodesBack) {
    // These stand on both sides of each change of length (7F/80, 7FF/800, FFFF/10000) and next to
    // the surrogates.
    for (char32_t c : {U'\0', U'A', U'\u007F', U'\u0080', U'\u07FF', U'\u0800', U'\uD7FF',
                       U'\uE000', U'\uFFFF', U'\U00010000', U'\U0010FFFF'}) {
        std::string s;
        host::utf8::append(&s, c);
        size_t i = 0;
        EXPECT_EQ(host::utf8::next(s, &i), c) << uint32_t(c);
        // One call must use up everything append() wrote.
        EXPECT_EQ(i, s.size()) << uint32_t(c);
        EXPECT_EQ(s.size(), c < 0x80 ? 1u : c < 0x800 ? 2u : c < 0x10000 ? 3u : 4u);
    }
    // No character: the replacement character.
    for (char32_t c : {char32_t(0xD800), char32_t(0xDFFF), char32_t(0x110000)}) {
        std::string s;
        host::utf8::append(&s, c);
        // EF BF BD is U+FFFD, here for the first and last surrogate and the first value past
        // U+10FFFF.
        EXPECT_EQ(s, "\xEF\xBF\xBD") << uint32_t(c);
    }
}

}  // namespace
