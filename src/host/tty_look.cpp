/*
 * Turns a frame of VGA text memory into what a terminal should show: a glyph, colours and
 * attributes for each cell, in the form the colour mode calls for. looks_of builds the whole
 * screen, and changed_cells compares two such screens to find the cells that differ. No state is
 * kept between calls.
 */
#include "host/tty_look.h"

#include "host/cp437.h"

namespace host::tty {
namespace {

// In a direct-colour terminal the numbers 0..7 still pick the palette's
// eight colours; pure black and the darkest blues are moved just above.
uint32_t direct(uint32_t rgb) {
    return rgb < 8 ? 0x010101 : rgb;
}

// The top two bits are repeated at the bottom so that full scale stays full: 63 gives 252 | 3 =
// 255, and 0 stays 0.
uint8_t to8(uint8_t six) {
    return uint8_t(six << 2 | six >> 4);
}

}  // namespace

// Blue is bit 0 and red bit 2 on the VGA, the reverse in ANSI, so the two swap while green and
// brightness stay: 12 becomes 9.
uint8_t vga_to_ansi(uint8_t vga) {
    vga &= 15;
    return uint8_t((vga & 0x0A) | (vga & 1) << 2 | (vga & 4) >> 2);
}

uint32_t vga_rgb(uint8_t vga) {
    static constexpr uint32_t kPalette[16] = {
        0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
        0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
    };
    return kPalette[vga & 15];
}

uint32_t rgb6_to_rgb(pc::Rgb6 c) {
    return uint32_t(to8(c.r & 63)) << 16 | uint32_t(to8(c.g & 63)) << 8 | to8(c.b & 63);
}

std::array<uint32_t, kRows> row_color0(const pc::Frame& frame) {
    std::array<uint32_t, kRows> out{};
    constexpr int kLines = 400 / kRows;
    for (int row = 0; row < kRows; ++row) {
        unsigned r = 0, g = 0, b = 0;
        for (int l = 0; l < kLines; ++l) {
            uint32_t c = rgb6_to_rgb(frame.color0[size_t(row * kLines + l)]);
            r += c >> 16;
            g += (c >> 8) & 0xFF;
            b += c & 0xFF;
        }
        // Added before dividing, so that the average rounds to the nearest value instead of down.
        constexpr unsigned half = kLines / 2;
        out[size_t(row)] =
            (r + half) / kLines << 16 | (g + half) / kLines << 8 | (b + half) / kLines;
    }
    return out;
}

Looks looks_of(const pc::Frame& frame, ColorMode mode) {
    Looks out;
    std::array<uint32_t, kRows> color0{};
    if (mode == ColorMode::Direct) color0 = row_color0(frame);
    for (int i = 0; i < kCells; ++i) {
        uint8_t ch = frame.page[size_t(2 * i)];
        uint8_t attr = frame.page[size_t(2 * i + 1)];
        uint8_t fg = attr & 15, bg = (attr >> 4) & 7;
        CellLook& c = out[size_t(i)];
        c.glyph = cp437::to_unicode(ch);
        c.blink = attr & 0x80;
        switch (mode) {
            case ColorMode::Mono:
                c.bold = fg & 8;
                c.reverse = bg != 0;
                break;
            case ColorMode::Ansi8:
                // Brightness is cut from the colour number here and shown as bold instead.
                c.fg = vga_to_ansi(fg) & 7;
                c.bg = vga_to_ansi(bg);
                c.bold = fg & 8;
                break;
            case ColorMode::Ansi16:
                c.fg = vga_to_ansi(fg);
                c.bg = vga_to_ansi(bg);
                break;
            case ColorMode::Direct: {
                // Colour 0 is no fixed black: it takes the average of its own text row's scan
                // lines.
                uint32_t row0 = color0[size_t(i / kCols)];
                c.fg = direct(fg ? vga_rgb(fg) : row0);
                c.bg = direct(bg ? vga_rgb(bg) : row0);
                break;
            }
        }
    }
    return out;
}

std::vector<uint16_t> changed_cells(const Looks& before, const Looks& after) {
    std::vector<uint16_t> out;
    for (int i = 0; i < kCells; ++i)
        if (!(before[size_t(i)] == after[size_t(i)])) out.push_back(uint16_t(i));
    return out;
}

int cursor_visibility(uint16_t shape) {
    unsigned start = shape >> 8, end = shape & 0xFF;
    if (start & 0x20) return 0;
    start &= 0x1F;
    end &= 0x1F;
    if (start > end) return 0;
    // Shapes up to line 7 are in the 8-line form of the older adapters.
    unsigned cell = end <= 7 ? 8 : 16;
    // 0x0607 covers 2 of 8 lines and gives 1; 0x0007 covers all 8 and gives 2.
    return (end - start + 1) * 2 > cell ? 2 : 1;
}

}  // namespace host::tty
