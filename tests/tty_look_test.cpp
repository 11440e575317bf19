// What the terminal shows for a frame: glyphs, colours in each colour mode,
// colour 0 per row, the cursor, and which cells a new frame changes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/tty/tty_look.h"

// After the project's headers: curses defines many short macro names.
#include <curses.h>
#include <term.h>

namespace {

using namespace host::tty;

pc::Frame frame_with(std::initializer_list<std::array<int, 3>> cells) {
    pc::Frame f;
    for (int i = 0; i < kCells; ++i) f.page[size_t(2 * i + 1)] = 0x07;
    for (auto [i, ch, attr] : cells) {
        f.page[size_t(2 * i)] = uint8_t(ch);
        f.page[size_t(2 * i + 1)] = uint8_t(attr);
    }
    return f;
}

TEST(TtyColours, VgaOrderToAnsiOrder) {
    // black blue green cyan red magenta brown grey, then the bright ones
    const uint8_t ansi[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
    for (int v = 0; v < 16; ++v) EXPECT_EQ(vga_to_ansi(uint8_t(v)), ansi[v]) << v;
}

TEST(TtyColours, VgaPalette) {
    EXPECT_EQ(vga_rgb(0), 0x000000u);
    EXPECT_EQ(vga_rgb(1), 0x0000AAu);
    EXPECT_EQ(vga_rgb(6), 0xAA5500u);  // brown, not dark yellow
    EXPECT_EQ(vga_rgb(7), 0xAAAAAAu);
    EXPECT_EQ(vga_rgb(8), 0x555555u);
    EXPECT_EQ(vga_rgb(14), 0xFFFF55u);
    EXPECT_EQ(vga_rgb(15), 0xFFFFFFu);
    // The DAC's 6-bit values of the same palette come out alike.
    EXPECT_EQ(rgb6_to_rgb({42, 21, 0}), vga_rgb(6));
    EXPECT_EQ(rgb6_to_rgb({63, 63, 21}), vga_rgb(14));
    EXPECT_EQ(rgb6_to_rgb({63, 31, 1}), 0xFF7D04u);
}

// Each VGA colour as each colour mode shows it as a foreground.
TEST(TtyColours, EachVgaColourInEachMode) {
    struct Case {
        uint32_t ansi16;
        uint32_t ansi8;
        bool bold8;
        uint32_t cube256;  // 16..231 the 6x6x6 cube, 232..255 the grey ramp
        uint32_t direct;
    } cases[16] = {
        {0, 0, false, 16, 0x010101},   // black: never the palette's colour 0
        {4, 4, false, 19, 0x0000AA},   // blue: 0000AF
        {2, 2, false, 34, 0x00AA00},   // green: 00AF00
        {6, 6, false, 37, 0x00AAAA},   // cyan: 00AFAF
        {1, 1, false, 124, 0xAA0000},  // red: AF0000
        {5, 5, false, 127, 0xAA00AA},  // magenta: AF00AF
        {3, 3, false, 130, 0xAA5500},  // brown: AF5F00, not a yellow
        {7, 7, false, 248, 0xAAAAAA},  // light grey: grey A8A8A8
        {8, 0, true, 240, 0x555555},   // dark grey: grey 585858
        {12, 4, true, 63, 0x5555FF},   // 5F5FFF
        {10, 2, true, 83, 0x55FF55},   // 5FFF5F
        {14, 6, true, 87, 0x55FFFF},   // 5FFFFF
        {9, 1, true, 203, 0xFF5555},   // FF5F5F
        {13, 5, true, 207, 0xFF55FF},  // FF5FFF
        {11, 3, true, 227, 0xFFFF55},  // FFFF5F
        {15, 7, true, 231, 0xFFFFFF},  // FFFFFF
    };
    for (int v = 0; v < 16; ++v) {
        // A cell of colour v on grey text's row: the foreground is the case.
        auto f = frame_with({{0, 'x', v}});
        const Case& c = cases[v];
        EXPECT_EQ(looks_of(f, ColorMode::Ansi16)[0].fg, c.ansi16) << v;
        EXPECT_EQ(looks_of(f, ColorMode::Ansi8)[0].fg, c.ansi8) << v;
        EXPECT_EQ(looks_of(f, ColorMode::Ansi8)[0].bold, c.bold8) << v;
        EXPECT_EQ(vga_256(uint8_t(v)), c.cube256) << v;
        EXPECT_EQ(looks_of(f, ColorMode::Cube256)[0].fg, c.cube256) << v;
        EXPECT_EQ(looks_of(f, ColorMode::Direct)[0].fg, c.direct) << v;
        // The same colour as a background (VGA backgrounds are 0..7).
        if (v < 8) {
            auto b = frame_with({{0, 'x', v << 4 | 7}});
            EXPECT_EQ(looks_of(b, ColorMode::Cube256)[0].bg, c.cube256) << v;
        }
    }
}

TEST(TtyColours, Palette256AndItsNearestColour) {
    EXPECT_EQ(palette256_rgb(16), 0x000000u);
    EXPECT_EQ(palette256_rgb(17), 0x00005Fu);
    EXPECT_EQ(palette256_rgb(130), 0xAF5F00u);
    EXPECT_EQ(palette256_rgb(231), 0xFFFFFFu);
    EXPECT_EQ(palette256_rgb(232), 0x080808u);
    EXPECT_EQ(palette256_rgb(255), 0xEEEEEEu);
    // Every colour of the palette is its own nearest; the first sixteen,
    // which each terminal sets as it likes, are never chosen.
    for (int i = 16; i < 256; ++i) EXPECT_EQ(nearest256(palette256_rgb(uint8_t(i))), i) << i;
    EXPECT_EQ(nearest256(0x000000), 16);
    EXPECT_EQ(nearest256(0x030201), 16);
    EXPECT_EQ(nearest256(0xFFFFFF), 231);
    // The wave line's brightest line, (63, 31, 0) of the DAC.
    EXPECT_EQ(nearest256(0xFF7D00), 208);  // FF8700
}

TEST(TtyColours, LinuxConsolePalette) {
    // Entry k of the console, in ANSI order, holds VGA colour vga_to_ansi(k).
    const uint32_t want[16] = {
        0x000000, 0xAA0000, 0x00AA00, 0xAA5500, 0x0000AA, 0xAA00AA, 0x00AAAA, 0xAAAAAA,
        0x555555, 0xFF5555, 0x55FF55, 0xFFFF55, 0x5555FF, 0xFF55FF, 0x55FFFF, 0xFFFFFF,
    };
    auto pal = console_vga_palette();
    for (int k = 0; k < 16; ++k) EXPECT_EQ(pal[size_t(k)], want[k]) << k;
    EXPECT_EQ(console_palette_escape(3, 0xAA5500), "\x1b]P3aa5500");
    EXPECT_EQ(console_palette_escape(15, 0xFFFFFF), "\x1b]Pfffffff");
    // terminfo's 0..1000 comes back as the same 0..255 through the linux
    // description's initc, which gives the console's own sequence.
    for (int c = 0; c < 256; ++c) EXPECT_EQ(terminfo_level(uint8_t(c)) * 255 / 1000, c) << c;
    EXPECT_EQ(terminfo_level(0), 0);
    EXPECT_EQ(terminfo_level(255), 1000);
    char initc[] =
        "\x1b]P%p1%x%p2%{255}%*%{1000}%/%02x%p3%{255}%*%{1000}%/%02x%p4%{255}%*%{1000}%/%02x";
    for (int k = 0; k < 16; ++k) {
        uint32_t rgb = pal[size_t(k)];
        std::string by_terminfo =
            tiparm(initc, k, terminfo_level(uint8_t(rgb >> 16)), terminfo_level(uint8_t(rgb >> 8)),
                   terminfo_level(uint8_t(rgb)));
        EXPECT_EQ(by_terminfo, console_palette_escape(k, rgb)) << k;
    }
}

TEST(TtyColours, RowColour0IsTheMeanOfItsScanLines) {
    pc::Frame f;
    for (int l = 16; l < 32; ++l) f.color0[size_t(l)] = {63, 0, 0};    // row 1: red
    for (int l = 32; l < 40; ++l) f.color0[size_t(l)] = {63, 63, 63};  // row 2: half white
    for (int l = 384; l < 400; ++l) f.color0[size_t(l)] = {uint8_t(l & 1), 0, 0};  // row 24
    auto row = [&f](int y) { return mean_color0(f, 16 * y, 16); };
    EXPECT_EQ(row(0), 0x000000u);
    EXPECT_EQ(row(1), 0xFF0000u);
    EXPECT_EQ(row(2), 0x808080u);  // 255 * 8 / 16 = 127.5, rounded
    EXPECT_EQ(row(3), 0x000000u);
    EXPECT_EQ(row(24), 0x020000u);
}

TEST(TtyLooks, GlyphsAndAttributesInAnsiModes) {
    auto f = frame_with({{0, 0xDB, 0x1E}, {1, 0x00, 0x9E}, {2, 0x01, 0x70}, {3, 'A', 0x0E}});
    auto l16 = looks_of(f, ColorMode::Ansi16);
    EXPECT_EQ(l16[0].glyph, U'\u2588');
    EXPECT_EQ(l16[0].fg, 11u);  // yellow
    EXPECT_EQ(l16[0].bg, 4u);   // blue
    EXPECT_FALSE(l16[0].blink);
    EXPECT_EQ(l16[1].glyph, U' ');
    EXPECT_TRUE(l16[1].blink);
    EXPECT_EQ(l16[1].bg, 4u);  // the blink bit is no background colour
    EXPECT_EQ(l16[2].glyph, U'\u263A');
    EXPECT_EQ(l16[2].fg, 0u);
    EXPECT_EQ(l16[2].bg, 7u);

    auto l8 = looks_of(f, ColorMode::Ansi8);
    EXPECT_EQ(l8[3].fg, 3u);
    EXPECT_TRUE(l8[3].bold);
    EXPECT_FALSE(l8[2].bold);

    auto mono = looks_of(f, ColorMode::Mono);
    EXPECT_TRUE(mono[2].reverse);
    EXPECT_FALSE(mono[3].reverse);
    EXPECT_TRUE(mono[3].bold);
}

TEST(TtyLooks, DirectColourUsesTheVgaPaletteAndRowColour0) {
    auto f = frame_with({{0, 'x', 0x1E}, {80, 'y', 0x07}, {81, 'z', 0x40}, {82, 'w', 0x14}});
    for (int l = 16; l < 32; ++l) f.color0[size_t(l)] = {63, 31, 0};  // row 1
    auto l = looks_of(f, ColorMode::Direct);
    EXPECT_EQ(l[0].fg, 0xFFFF55u);
    EXPECT_EQ(l[0].bg, 0x0000AAu);
    EXPECT_EQ(l[80].fg, 0xAAAAAAu);
    EXPECT_EQ(l[80].bg, 0xFF7D00u);  // black background shows row 1's colour 0
    EXPECT_EQ(l[81].fg, 0xFF7D00u);  // and so does black text
    EXPECT_EQ(l[81].bg, 0xAA0000u);
    EXPECT_EQ(l[82].fg, 0xAA0000u);
    EXPECT_EQ(l[82].bg, 0x0000AAu);
    // Black elsewhere is black, but never one of the numbers that would pick
    // the terminal's own palette.
    EXPECT_LT(l[1].bg, 0x020202u);
    EXPECT_GE(l[1].bg, 8u);
}

// The wave line in a 256-colour terminal: each row's colour 0 is its mean,
// as in direct colour, turned into the nearest colour of the palette; a row
// without text shows its two halves with half blocks; a row with text stays
// exactly as it is.
TEST(TtyLooks, BandRowsInTheModesWithColour0PerRow) {
    auto f = frame_with({{3 * 80 + 10, 'T', 0x07}, {4 * 80 + 5, ' ', 0x10}});
    for (int l = 48; l < 64; ++l) f.color0[size_t(l)] = {63, 31, 0};  // row 3, with text
    for (int l = 64; l < 72; ++l) f.color0[size_t(l)] = {20, 10, 0};  // row 4, upper half
    for (int l = 72; l < 80; ++l) f.color0[size_t(l)] = {63, 31, 1};  // row 4, lower half
    auto half = [&f](int k) { return mean_color0(f, 8 * k, 8); };     // upper half of row y: 2y
    EXPECT_EQ(half(8), 0x512800u);
    EXPECT_EQ(half(9), 0xFF7D04u);
    EXPECT_EQ(half(10), 0x000000u);

    auto cube = looks_of(f, ColorMode::Cube256);
    const uint32_t row3 = nearest256(0xFF7D00), upper = nearest256(0x512800),
                   lower = nearest256(0xFF7D04);
    ASSERT_NE(upper, lower);
    EXPECT_EQ(cube[3 * 80 + 10].glyph, U'T');
    EXPECT_EQ(cube[3 * 80 + 10].bg, row3);
    EXPECT_EQ(cube[3 * 80 + 11].glyph, U' ');  // a text row's spaces stay spaces
    EXPECT_EQ(cube[3 * 80 + 11].bg, row3);
    EXPECT_EQ(cube[4 * 80].glyph, U'\u2580');
    EXPECT_EQ(cube[4 * 80].fg, upper);
    EXPECT_EQ(cube[4 * 80].bg, lower);
    EXPECT_EQ(cube[4 * 80 + 5].glyph, U' ');  // a background of its own
    EXPECT_EQ(cube[4 * 80 + 5].bg, vga_256(1));
    EXPECT_EQ(cube[5 * 80].glyph, U' ');  // black on black: one colour
    EXPECT_EQ(cube[5 * 80].bg, 16u);

    auto direct = looks_of(f, ColorMode::Direct);
    EXPECT_EQ(direct[3 * 80 + 11].bg, 0xFF7D00u);
    EXPECT_EQ(direct[4 * 80].glyph, U'\u2580');
    EXPECT_EQ(direct[4 * 80].fg, 0x512800u);
    EXPECT_EQ(direct[4 * 80].bg, 0xFF7D04u);

    // The terminal's own sixteen colours show no band.
    EXPECT_EQ(looks_of(f, ColorMode::Ansi16)[4 * 80].glyph, U' ');
    EXPECT_EQ(looks_of(f, ColorMode::Ansi16)[4 * 80].bg, 0u);
}

// Indices (80 * row + column) of the cells that look different, in screen
// order: what the terminal must draw again.
std::vector<uint16_t> changed_cells(const Looks& before, const Looks& after) {
    std::vector<uint16_t> out;
    for (int i = 0; i < kCells; ++i)
        if (!(before[size_t(i)] == after[size_t(i)])) out.push_back(uint16_t(i));
    return out;
}

TEST(TtyDiff, OnlyChangedCells) {
    auto a = frame_with({{5, 'a', 0x07}});
    auto same = looks_of(a, ColorMode::Ansi16);
    EXPECT_TRUE(changed_cells(same, looks_of(a, ColorMode::Ansi16)).empty());

    auto b = a;
    b.page[0] = 'Q';      // character of cell 0
    b.page[3999] = 0x1F;  // attribute of the last cell
    b.page[11] = 0x87;    // blink bit of cell 5
    EXPECT_EQ(changed_cells(same, looks_of(b, ColorMode::Ansi16)),
              (std::vector<uint16_t>{0, 5, 1999}));

    // Codes with the same glyph are the same look: nothing to send.
    auto c = a;
    c.page[0] = 0xFF;  // FFh and 00h both show as a space
    EXPECT_TRUE(
        changed_cells(looks_of(a, ColorMode::Ansi16), looks_of(c, ColorMode::Ansi16)).empty());
}

TEST(TtyDiff, ColourZeroChangesOnlyTheBlackCellsOfItsRow) {
    auto a = frame_with({});
    for (int x = 0; x < 40; ++x) a.page[size_t(2 * (3 * 80 + x) + 1)] = 0x1F;  // row 3 left: blue
    auto b = a;
    for (int l = 48; l < 64; ++l) b.color0[size_t(l)] = {10, 5, 0};  // row 3's colour 0
    auto changed = changed_cells(looks_of(a, ColorMode::Direct), looks_of(b, ColorMode::Direct));
    ASSERT_EQ(changed.size(), 40u);
    EXPECT_EQ(changed.front(), 3 * 80 + 40);
    EXPECT_EQ(changed.back(), 3 * 80 + 79);
    // Without direct colour the band is not shown: nothing changes.
    EXPECT_TRUE(
        changed_cells(looks_of(a, ColorMode::Ansi16), looks_of(b, ColorMode::Ansi16)).empty());
}

TEST(TtyCursor, ShapeToVisibility) {
    struct Case {
        uint16_t shape;
        int visibility;
    } cases[] = {
        {0x0100, 0},               // what CursorOff sets
        {0x2000, 0},               // start line bit 5
        {0x2607, 0},               // whatever the lines
        {0x0F0E, 0},               // start below end
        {0x0607, 1},               // the BIOS default underline, 8-line form
        {0x0D0E, 1},               // the VGA's underline
        {0x0E0F, 1}, {0x0407, 1},  // half the cell is not yet a block
        {0x0307, 2}, {0x0007, 2},  // full block, 8-line form
        {0x000F, 2},               // full block
        {0x080F, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cursor_visibility(c.shape), c.visibility) << std::hex << c.shape;
}

}  // namespace

TEST(TtyLooks, TextOnTheBandStaysReadableIn256Colours) {
    // Red text on a red stretch of the band, whose nearest colour in the
    // palette is the text's own; and the same text on black.
    auto f = frame_with({{3 * 80 + 10, 'Z', 0x04}, {3 * 80 + 11, ' ', 0x04}, {5 * 80, 'Z', 0x04}});
    for (int l = 48; l < 64; ++l) f.color0[size_t(l)] = {44, 0, 0};
    const uint32_t band = mean_color0(f, 48, 16);
    ASSERT_EQ(nearest256(band), vga_256(4)) << "the case this is about";
    const auto cube = looks_of(f, ColorMode::Cube256);
    const CellLook& z = cube[3 * 80 + 10];
    EXPECT_EQ(z.bg, nearest256(band)) << "the band keeps its colour";
    EXPECT_NE(z.fg, z.bg);
    EXPECT_EQ(z.fg, readable256(4, band));
    const uint32_t shown = palette256_rgb(uint8_t(z.fg));
    EXPECT_GT(shown >> 16, (shown >> 8) & 0xFF) << std::hex << shown << ": a red still";
    EXPECT_GT(shown >> 16, shown & 0xFF) << std::hex << shown << ": a red still";
    EXPECT_EQ(cube[5 * 80].fg, vga_256(4)) << "on black the nearest colour";
    // Where the VGA showed the same colour twice, so does the terminal.
    for (int l = 48; l < 64; ++l) f.color0[size_t(l)] = {42, 0, 0};
    ASSERT_EQ(mean_color0(f, 48, 16), vga_rgb(4));
    EXPECT_EQ(looks_of(f, ColorMode::Cube256)[3 * 80 + 10].fg, vga_256(4));
    // The band's other colours, far from the text's, change nothing.
    for (int l = 48; l < 64; ++l) f.color0[size_t(l)] = {0, 0, 40};
    EXPECT_EQ(looks_of(f, ColorMode::Cube256)[3 * 80 + 10].fg, vga_256(4));
}
