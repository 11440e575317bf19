// What the terminal shows for a frame: glyphs, colours in each colour mode,
// colour 0 per row, the cursor, and which cells a new frame changes.
#include <gtest/gtest.h>

#include "host/tty_look.h"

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

TEST(TtyColours, RowColour0IsTheMeanOfItsScanLines) {
    pc::Frame f;
    for (int l = 16; l < 32; ++l) f.color0[size_t(l)] = {63, 0, 0};    // row 1: red
    for (int l = 32; l < 40; ++l) f.color0[size_t(l)] = {63, 63, 63};  // row 2: half white
    for (int l = 384; l < 400; ++l) f.color0[size_t(l)] = {uint8_t(l & 1), 0, 0};  // row 24
    auto rows = row_color0(f);
    EXPECT_EQ(rows[0], 0x000000u);
    EXPECT_EQ(rows[1], 0xFF0000u);
    EXPECT_EQ(rows[2], 0x808080u);  // 255 * 8 / 16 = 127.5, rounded
    EXPECT_EQ(rows[3], 0x000000u);
    EXPECT_EQ(rows[24], 0x020000u);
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
