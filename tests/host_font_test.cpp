// Loading console fonts: PSF1 and PSF2, with and without a Unicode table,
// plain and gzip-compressed, and the damaged files a disk may hold.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "host/common/console_font.h"
#include "host/common/cp437.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A glyph line that tells every glyph and line apart.
uint8_t pattern(int glyph, int line) {
    return uint8_t(glyph * 7 + line * 29 + 1);
}

void put32(Bytes* b, uint32_t v) {
    for (int i = 0; i < 4; ++i) b->push_back(uint8_t(v >> (8 * i)));
}
void put_utf8(Bytes* b, char32_t u) {
    if (u < 0x80) {
        b->push_back(uint8_t(u));
    } else if (u < 0x800) {
        b->push_back(uint8_t(0xC0 | u >> 6));
        b->push_back(uint8_t(0x80 | (u & 0x3F)));
    } else {
        b->push_back(uint8_t(0xE0 | u >> 12));
        b->push_back(uint8_t(0x80 | ((u >> 6) & 0x3F)));
        b->push_back(uint8_t(0x80 | (u & 0x3F)));
    }
}

// Glyph g of a fixture holds the character that code page 437 has at
// `code_of(g)`; with a table, glyphs are stored in reverse order, so a loader
// that ignores the table gets every glyph wrong.
int code_of_reversed(int g) {
    return 255 - g;
}

Bytes glyphs(int count, int height) {
    Bytes b;
    for (int g = 0; g < count; ++g)
        for (int l = 0; l < height; ++l) b.push_back(pattern(g, l));
    return b;
}

Bytes psf1(bool table, int height = 16) {
    Bytes b = {0x36, 0x04, uint8_t(table ? 0x02 : 0x00), uint8_t(height)};
    Bytes g = glyphs(256, height);
    b.insert(b.end(), g.begin(), g.end());
    if (table) {
        for (int g = 0; g < 256; ++g) {
            char32_t u = host::cp437::to_unicode(uint8_t(code_of_reversed(g)));
            b.push_back(uint8_t(u));
            b.push_back(uint8_t(u >> 8));
            // A combining sequence naming another code's character must not
            // give this glyph to that code.
            char32_t other = host::cp437::to_unicode(uint8_t(code_of_reversed(g) ^ 1));
            for (uint16_t v : {uint16_t(0xFFFE), uint16_t(other), uint16_t(0x0301)}) {
                b.push_back(uint8_t(v));
                b.push_back(uint8_t(v >> 8));
            }
            b.push_back(0xFF);
            b.push_back(0xFF);
        }
    }
    return b;
}

Bytes psf2(bool table, uint32_t width = 8, uint32_t height = 16, uint32_t header = 32,
           uint32_t count = 512) {
    const uint32_t row = (width + 7) / 8;
    Bytes b;
    put32(&b, 0x864AB572);
    put32(&b, 0);
    put32(&b, header);
    put32(&b, table ? 1 : 0);
    put32(&b, count);
    put32(&b, row * height);
    put32(&b, height);
    put32(&b, width);
    b.resize(header, 0xEE);
    Bytes g = glyphs(int(count), int(row * height));
    b.insert(b.end(), g.begin(), g.end());
    if (table) {
        for (uint32_t g = 0; g < count; ++g) {
            if (g < 256) {
                put_utf8(&b, host::cp437::to_unicode(uint8_t(code_of_reversed(int(g)))));
                b.push_back(0xFE);
                put_utf8(&b, host::cp437::to_unicode(uint8_t(code_of_reversed(int(g)) ^ 1)));
                put_utf8(&b, 0x0301);
            }
            b.push_back(0xFF);
        }
    }
    return b;
}

Bytes gzip(const Bytes& in) {
    z_stream zs{};
    EXPECT_EQ(deflateInit2(&zs, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY), Z_OK);
    Bytes out(deflateBound(&zs, uLong(in.size())) + 64);
    zs.next_in = const_cast<Bytef*>(in.data());
    zs.avail_in = uInt(in.size());
    zs.next_out = out.data();
    zs.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&zs, Z_FINISH), Z_STREAM_END);
    out.resize(zs.total_out);
    deflateEnd(&zs);
    return out;
}

// Through a table, a code gets the first glyph listed for its character; the
// PC's three blanks (00h, 20h, FFh) share the space's.
int expected_glyph(int code, bool reversed) {
    if (!reversed) return code;
    for (int g = 0; g < 256; ++g)
        if (host::cp437::to_unicode(uint8_t(code_of_reversed(g))) ==
            host::cp437::to_unicode(uint8_t(code)))
            return g;
    return -1;
}

void expect_glyphs(const host::Font& f, bool reversed) {
    for (int code = 0; code < 256; ++code) {
        int g = expected_glyph(code, reversed);
        for (int l = 0; l < 16; ++l)
            ASSERT_EQ(f.glyph[code][l], pattern(g, l)) << "code " << code << " line " << l;
    }
    EXPECT_EQ(f.missing, 0);
}

TEST(Font, LoadsEveryFormat) {
    struct Case {
        const char* name;
        Bytes data;
        bool reversed;
    };
    const Case cases[] = {
        {"PSF1 in the PC's order", psf1(false), false},
        {"PSF1 through its table", psf1(true), true},
        {"PSF2 in the PC's order", psf2(false), false},
        {"PSF2 through its table", psf2(true), true},
        {"PSF2 with a longer header", psf2(true, 8, 16, 48), true},
        {"PSF2 of 256 glyphs", psf2(false, 8, 16, 32, 256), false},
        {"gzip PSF1", gzip(psf1(true)), true},
        {"gzip PSF2", gzip(psf2(true)), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        auto f = host::parse_psf(c.data, &error);
        ASSERT_TRUE(f) << error;
        expect_glyphs(*f, c.reversed);
    }
}

TEST(Font, RejectsDamagedFiles) {
    Bytes truncated1 = psf1(false);
    truncated1.resize(4 + 255 * 16);
    Bytes truncated2 = psf2(false);
    truncated2.resize(32 + 511 * 16);
    Bytes bad_charsize = psf2(false);
    bad_charsize[20] = 15;
    Bytes huge_count = psf2(false);
    for (int i = 16; i < 20; ++i) huge_count[i] = 0xFF;
    Bytes bad_header = psf2(false);
    bad_header[8] = 0xFF;
    bad_header[9] = 0xFF;
    Bytes bad_gzip = gzip(psf1(false));
    bad_gzip.resize(bad_gzip.size() / 2);

    struct Case {
        const char* name;
        Bytes data;
        const char* says;
    };
    const Case cases[] = {
        {"empty", {}, "not a PSF"},
        {"text file", {'h', 'e', 'l', 'l', 'o'}, "not a PSF"},
        {"PSF1 header only", {0x36, 0x04, 0x00}, "truncated"},
        {"PSF1 short of glyphs", truncated1, "truncated"},
        {"PSF2 short of glyphs", truncated2, "truncated"},
        {"PSF2 glyph size not its geometry", bad_charsize, "glyph size"},
        {"PSF2 with four billion glyphs", huge_count, "truncated"},
        {"PSF2 header past the end", bad_header, "header"},
        {"PSF1 of 8x8 glyphs", psf1(false, 8), "8x8"},
        {"PSF2 of 9x16 glyphs", psf2(false, 9, 16), "9x16"},
        {"cut-off gzip data", bad_gzip, "gzip"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_FALSE(host::parse_psf(c.data, &error));
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
    }
}

// A table that ends early, or lacks characters, leaves those codes blank
// and counted; it never gives them some other code's glyph.
TEST(Font, CodesWithoutGlyphAreBlankAndCounted) {
    Bytes data = psf2(true, 8, 16, 32, 256);
    // Keep the table entries of glyphs 0..99 (codes 255..156) only.
    size_t table = 32 + 256 * 16, at = table;
    for (int g = 0; g < 100; ++g)
        while (data[at++] != 0xFF) {
        }
    data.resize(at);
    std::string error;
    auto f = host::parse_psf(data, &error);
    ASSERT_TRUE(f) << error;
    for (int code = 156; code < 256; ++code)
        EXPECT_EQ(f->glyph[code][3], pattern(code_of_reversed(code), 3)) << code;
    // 00h and 20h still find the space that FFh listed; the others count.
    EXPECT_EQ(f->missing, 156 - 2);
    for (int code = 0; code < 156; ++code) {
        if (code == 0x00 || code == 0x20) continue;
        for (int l = 0; l < 16; ++l) EXPECT_EQ(f->glyph[code][l], 0) << code;
    }
}

TEST(Font, FileErrorsNameTheFile) {
    std::string error;
    EXPECT_FALSE(host::load_psf_file("/nonexistent/font.psf", &error));
    EXPECT_NE(error.find("/nonexistent/font.psf"), std::string::npos) << error;

    auto path = std::filesystem::temp_directory_path() / "sdl_font_test.psf.gz";
    Bytes data = gzip(psf2(true));
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
    auto font = host::load_psf_file(path, &error);
    std::filesystem::remove(path);
    ASSERT_TRUE(font) << error;
    expect_glyphs(*font, true);
}

// A font named in the environment is used instead of the system's; when it
// does not load, the message says which file and which variable, and the
// system's font is not taken in its place.
TEST(Font, FontNamedInTheEnvironment) {
    auto path = std::filesystem::temp_directory_path() / "sdl_font_test_env.psf";
    Bytes data = psf1(false);
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_TRUE(f);
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
    const std::string missing = path.string() + ".missing";

    std::string error;
    setenv(host::kFontVariable, path.c_str(), 1);
    auto font = host::load_console_font(&error);
    ASSERT_TRUE(font) << error;
    expect_glyphs(*font, false);

    setenv(host::kFontVariable, missing.c_str(), 1);
    EXPECT_FALSE(host::load_console_font(&error));
    EXPECT_NE(error.find(missing), std::string::npos) << error;
    EXPECT_NE(error.find(host::kFontVariable), std::string::npos) << error;

    setenv(host::kFontVariable, "", 1);  // set but empty: the system's
    bool any = false;
    for (const auto& p : host::console_font_paths()) any = any || std::filesystem::exists(p);
    EXPECT_EQ(bool(host::load_console_font(&error)), any) << error;
    if (!any) {
        EXPECT_NE(error.find("console-data"), std::string::npos) << error;
    }

    unsetenv(host::kFontVariable);
    std::filesystem::remove(path);
}

// A font named in the environment must have a glyph for every character of
// the code page the game draws: one with fewer is refused, saying how many
// it lacks, rather than showing blank cells for its letters.
TEST(Font, FontNamedInTheEnvironmentNeedsEveryGlyph) {
    // A table that names the glyphs of codes 156..255 only.
    Bytes part_table = psf2(true, 8, 16, 32, 256);
    size_t at = 32 + 256 * 16;
    for (int g = 0; g < 100; ++g)
        while (part_table[at++] != 0xFF) {
        }
    part_table.resize(at);
    struct Case {
        const char* what;
        Bytes data;
        const char* says;  // nullptr: accepted
    };
    const Case cases[] = {
        {"ASCII only, no table", psf2(false, 8, 16, 32, 128), "no glyph for 127 of the 253"},
        {"32 glyphs, no table", psf2(false, 8, 16, 32, 32), "no glyph for 222 of the 253"},
        {"a table that lacks most codes", part_table, "no glyph for 154 of the 253"},
        {"256 glyphs, no table", psf2(false, 8, 16, 32, 256), nullptr},
        {"a whole table", psf2(true), nullptr},
    };
    const auto path = std::filesystem::temp_directory_path() / "sdl_font_test_glyphs.psf";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_TRUE(f);
        std::fwrite(c.data.data(), 1, c.data.size(), f);
        std::fclose(f);
        setenv(host::kFontVariable, path.c_str(), 1);
        std::string error;
        auto font = host::load_console_font(&error);
        if (!c.says) {
            EXPECT_TRUE(font) << error;
            continue;
        }
        EXPECT_FALSE(font);
        for (const char* w : {c.says, path.c_str(), host::kFontVariable})
            EXPECT_NE(error.find(w), std::string::npos) << error;
    }
    unsetenv(host::kFontVariable);
    std::filesystem::remove(path);
}

// The font the window uses: every code of the PC has its glyph, and the
// blocks and lines are where code page 437 has them.
TEST(Font, SystemConsoleFontCoversCodePage437) {
    bool any = false;
    for (const auto& p : host::console_font_paths()) any = any || std::filesystem::exists(p);
    if (!any) GTEST_SKIP() << "no console font installed (Debian package console-data)";
    std::string error;
    auto f = host::load_console_font(&error);
    ASSERT_TRUE(f) << error;
    EXPECT_EQ(f->missing, 0);
    for (int l = 0; l < 16; ++l) {
        EXPECT_EQ(f->glyph[0xDB][l], 0xFF) << "full block, line " << l;
        EXPECT_EQ(f->glyph[0x20][l], 0x00) << "space, line " << l;
        // The halves meet near the middle (line 7 or 8, as the font has it)
        // and together fill the cell.
        EXPECT_EQ(f->glyph[0xDF][l] ^ f->glyph[0xDC][l], 0xFF) << "half blocks, line " << l;
    }
    EXPECT_EQ(f->glyph[0xDF][0], 0xFF);
    EXPECT_EQ(f->glyph[0xDF][15], 0x00);
    int full_lines = 0;
    for (int l = 0; l < 16; ++l) full_lines += f->glyph[0xC4][l] == 0xFF;
    EXPECT_EQ(full_lines, 1) << "the single horizontal line";
}

}  // namespace
