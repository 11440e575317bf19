/*
 * Draws the demos' test page by writing character and attribute bytes into text memory, with every
 * cell going through put().
 */
#include "instruments/demo_page.h"

#include "platform/pc.h"

namespace demo {

void put(int x, int y, uint8_t ch, uint8_t attr) {
    // A row is 160 bytes, so (5, 2) is at 330 and its attribute at 331. Nothing clips: column 80
    // lands on the next row.
    uint16_t off = uint16_t(160 * y + 2 * x);
    vram_poke(off, ch);
    vram_poke(uint16_t(off + 1), attr);
}

void text(int x, int y, const char* s, uint8_t attr) {
    for (; *s; ++s, ++x) put(x, y, uint8_t(*s), attr);
}

void draw_grids() {
    for (int y = 0; y < 25; ++y)
        for (int x = 0; x < 80; ++x) put(x, y, ' ', 0x07);
    for (int x = 0; x < 80; ++x) put(x, 0, ' ', 0x1F);
    for (int i = 0; i < 16; ++i) {
        put(5 + 2 * i, 1, uint8_t(kHex[i]), 0x08);
        put(3, 2 + i, uint8_t(kHex[i]), 0x08);
        put(40 + 2 * i, 1, uint8_t(kHex[i]), 0x08);
    }
    for (int c = 0; c < 256; ++c) put(5 + 2 * (c % 16), 2 + c / 16, uint8_t(c), 0x07);
    // The lower half of the attributes has the blink bit.
    for (int a = 0; a < 256; ++a) {
        // Attribute 9Eh goes to x 68, y 11 as "9E".
        int x = 40 + 2 * (a % 16), y = 2 + a / 16;
        put(x, y, uint8_t(kHex[a >> 4]), uint8_t(a));
        put(x + 1, y, uint8_t(kHex[a & 15]), uint8_t(a));
    }
}

}  // namespace demo
