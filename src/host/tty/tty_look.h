// What the terminal shows for one frame of the emulated PC, cell by cell, in
// the colours the terminal can give; and which cells differ between two
// frames, so that only those are sent. Pure: no terminal involved.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "platform/machine.h"

namespace host::tty {

constexpr int kCols = 80;
constexpr int kRows = 25;
constexpr int kCells = kCols * kRows;

enum class ColorMode {
    Mono,     // no colours: bright as bold, a coloured background as reverse
    Ansi8,    // eight colours: the bright half as bold
    Ansi16,   // the sixteen colours of the terminal's palette
    Cube256,  // the 6x6x6 colour cube and grey ramp of a 256-colour terminal
    Direct,   // any 24-bit colour: the VGA's own, and colour 0 per text row
};

// VGA colour order (blue is bit 0, red bit 2) to ANSI order (red bit 0, blue
// bit 2); the bright bit stays. Brown becomes the terminal's dark yellow.
uint8_t vga_to_ansi(uint8_t vga);
// The 16 colours of the VGA text palette as 0xRRGGBB.
uint32_t vga_rgb(uint8_t vga);
// A 6-bit DAC colour as 0xRRGGBB.
uint32_t rgb6_to_rgb(pc::Rgb6 c);
// Colour 0 over `count` scan lines from `first`: the mean of the DAC entry
// 0 on them, rounded, as 0xRRGGBB. A text row is 16 scan lines, each half 8.
uint32_t mean_color0(const pc::Frame& frame, int first, int count);

// A colour of the 256-colour palette above its first 16 (which each
// terminal sets as it likes) as 0xRRGGBB: 16..231 the 6x6x6 cube, 232..255
// the grey ramp.
uint32_t palette256_rgb(uint8_t index);
// The colour of 16..255 nearest to `rgb` by the CIEDE2000 colour difference.
uint8_t nearest256(uint32_t rgb);
// nearest256 of each VGA colour, worked out once.
uint8_t vga_256(uint8_t vga);
// The colour for text of VGA colour `vga` on `background` (0xRRGGBB, the
// band's colour 0): vga_256(vga), unless that is too close to the
// background's nearest256 to read; then the colour nearest to the VGA's
// that is as far from the background as the VGA's colours were, up to a
// clear difference.
uint8_t readable256(uint8_t vga, uint32_t background);

// The Linux console's palette, as the game sets it for its run: entry k (in
// the console's ANSI order) is the VGA colour the ANSI colour k stands for.
std::array<uint32_t, 16> console_vga_palette();
// A colour component 0..255 as terminfo's colour-setting capability takes
// it (0..1000), such that its scaling back to 0..255 gives the same value.
int terminfo_level(uint8_t component);
// The console's own sequence that sets palette entry `index` (0..15) to
// `rgb`, for a terminal description that has no capability for it.
std::string console_palette_escape(int index, uint32_t rgb);

struct CellLook {
    char32_t glyph = U' ';
    uint32_t fg = 0, bg = 0;  // ANSI or 256-palette index, or 0xRRGGBB in direct mode
    bool bold = false, blink = false, reverse = false;
    bool operator==(const CellLook&) const = default;
};
using Looks = std::array<CellLook, kCells>;

// In the modes that show colour 0 per row (Cube256, Direct), colour 0 of a
// row with text on it is the row's mean. On a row without text, a cell on a
// black background shows the two halves of the row, when they differ, as an
// upper-half block over a lower-half background.
Looks looks_of(const pc::Frame& frame, ColorMode mode);
// The same for text row `y` alone, into its kCols cells at `out`: a row's
// looks depend on nothing but its own text and scan lines.
void row_looks(const pc::Frame& frame, ColorMode mode, int y, CellLook* out);

// The terminal's cursor for a BIOS cursor shape (start line in the high
// byte, end line in the low byte): 0 hidden, 1 normal, 2 very visible.
// Start line bit 5 or a start below the end hides it, as on the VGA; a
// cursor over more than half the cell counts as a block.
int cursor_visibility(uint16_t shape);

}  // namespace host::tty
