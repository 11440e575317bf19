// The game's icon: a worm winding round the number it is after, on the
// VGA's blue, drawn on a 16x16 grid of cells. The same grid gives the SVG,
// the PNG files of every size the desktop wants, and the window's icon.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace host::icon {

constexpr int kGrid = 16;

// Cell (x, y) of the grid as 0xAARRGGBB (alpha 0: the corners left out).
uint32_t cell(int x, int y);
// The icon at `size` x `size` pixels, row by row, each 0xAARRGGBB.
std::vector<uint32_t> pixels(int size);
// The icon as an SVG document.
std::string svg();
// The icon at `size` x `size` as a PNG file's bytes.
std::string png(int size);

}  // namespace host::icon
