// The test page the display demos share: cells written straight into the
// emulated text page.
#pragma once

#include <cstdint>

namespace demo {

inline constexpr char kHex[] = "0123456789ABCDEF";

void put(int x, int y, uint8_t ch, uint8_t attr);
void text(int x, int y, const char* s, uint8_t attr);
// The blank page with its title bar (row 0, white on blue), the 256
// characters (code 16 * row + column from column 5, row 2) and the 256
// attributes, each cell showing its own value in its own colours (from
// column 40), both with hex headings.
void draw_grids();

}  // namespace demo
