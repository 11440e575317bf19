// Frames, filled boxes and centred texts, built on the text-page primitives.
#include "screen/kv_utic.h"

#include "screen/kv_uti.h"

namespace {

// The initialisers below are positional: the two edges come first, then the corners clockwise from
// the top left, so reordering the members would swap glyphs.
struct FrameChars {
    uint8_t horizontal, vertical, top_left, top_right, bottom_right, bottom_left;
};

// Code page 437 box-drawing characters.
constexpr FrameChars kSingle{0xC4, 0xB3, 0xDA, 0xBF, 0xD9, 0xC0};
constexpr FrameChars kDouble{0xCD, 0xBA, 0xC9, 0xBB, 0xBC, 0xC8};

}  // namespace

// Draws only the border and leaves the cells inside as they are. With x = 10 and w = 5, right is
// 14 and the horizontal edge fills columns 11 to 13.
void Rahmen(uint8_t easydouble, uint8_t rahmenattr, uint8_t x, uint8_t y, uint8_t w, uint8_t h) {
    const FrameChars& c = easydouble == 1 ? kSingle : kDouble;
    const uint8_t right = static_cast<uint8_t>(x + w - 1);
    const uint8_t bottom = static_cast<uint8_t>(y + h - 1);

    // Bounds in int, so a frame of width or height 2 or less simply has no
    // edge cells on that side; the corners are always drawn.
    for (int i = x + 1; i <= x + w - 2; ++i) {
        PutCharXY(c.horizontal, rahmenattr, static_cast<uint8_t>(i), y);
        PutCharXY(c.horizontal, rahmenattr, static_cast<uint8_t>(i), bottom);
    }
    for (int i = y + 1; i <= y + h - 2; ++i) {
        PutCharXY(c.vertical, rahmenattr, x, static_cast<uint8_t>(i));
        PutCharXY(c.vertical, rahmenattr, right, static_cast<uint8_t>(i));
    }
    PutCharXY(c.top_left, rahmenattr, x, y);
    PutCharXY(c.top_right, rahmenattr, right, y);
    PutCharXY(c.bottom_right, rahmenattr, right, bottom);
    PutCharXY(c.bottom_left, rahmenattr, x, bottom);
}

// The fill covers only the inside, one cell in from each border. w and h must be at least 2: the
// reduced sizes are cast to uint8_t, so 1 would become 255, while 2 gives 0 and fills nothing.
void RahmenBox(uint8_t easydouble, uint8_t rahmenattr, uint8_t hinterzeichen, uint8_t hinterattr,
               uint8_t x, uint8_t y, uint8_t w, uint8_t h) {
    Box(hinterzeichen, hinterattr, static_cast<uint8_t>(x + 1), static_cast<uint8_t>(y + 1),
        static_cast<uint8_t>(w - 2), static_cast<uint8_t>(h - 2));
    Rahmen(easydouble, rahmenattr, x, y, w, h);
}

// An odd leftover column goes to the right: 5 characters start at column 37, with 37 free before
// and 38 after. The cells keep their attributes. Texts of up to 80 characters keep start from
// going negative.
void CenterTextX_noAttr(const char* txt, uint8_t y) {
    const int16_t n = static_cast<int16_t>(mstrlen(txt));
    const int16_t start = static_cast<int16_t>((80 - n) >> 1);
    WriteXY_noAttr(txt, static_cast<uint8_t>(start), y);
}

// The box must come first, since its fill would overwrite the text. yy is a screen row, not one
// relative to y, and the text is centred on the 80 columns whatever x and w are.
void CenterTextXn_RahmenBox(const char* txt, uint8_t yy, uint8_t easydouble, uint8_t rahmenattr,
                            uint8_t hinterzeichen, uint8_t hinterattr, uint8_t x, uint8_t y,
                            uint8_t w, uint8_t h) {
    RahmenBox(easydouble, rahmenattr, hinterzeichen, hinterattr, x, y, w, h);
    CenterTextX_noAttr(txt, yy);
}

// Sizes the frame to the text: 10 characters give w = 12, x = 34, y = 11, and the text starts at
// column 35 on row 12, just inside the border. Up to 78 characters fit across the screen.
void Center_Rahmen_Text(const char* txt, uint8_t easydouble, uint8_t rahmenattr,
                        uint8_t hinterzeichen, uint8_t hinterattr) {
    const int16_t n = static_cast<int16_t>(mstrlen(txt));
    const int16_t w = static_cast<int16_t>(n + 2);
    const int16_t h = 3;
    const int16_t x = static_cast<int16_t>((80 - w) / 2);
    const int16_t y = static_cast<int16_t>((25 - h) / 2);
    RahmenBox(easydouble, rahmenattr, hinterzeichen, hinterattr, static_cast<uint8_t>(x),
              static_cast<uint8_t>(y), static_cast<uint8_t>(w), static_cast<uint8_t>(h));
    CenterTextX_noAttr(txt, static_cast<uint8_t>(y + 1));
}
