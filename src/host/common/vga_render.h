// The picture a VGA in its 80x25 colour text mode puts on the monitor: 720x400
// dots, 9x16 per character cell, drawn from one frame of the emulated PC.
// Pure: no window, no clock; the window back-end and the tests call it alike.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>

#include "host/common/font.h"
#include "platform/machine.h"

namespace host {

constexpr int kVgaWidth = 720;
constexpr int kVgaHeight = 400;
constexpr int kCellWidth = 9;
constexpr int kCellHeight = 16;

// One dot as 0x00RRGGBB.
using Pixel = uint32_t;
using VgaImage = std::array<Pixel, kVgaWidth * kVgaHeight>;

// A DAC colour, 6 bits a component, as the monitor shows it in 8 bits.
Pixel dac_rgb(pc::Rgb6 c);
// The 16 colours of the text palette after a mode set (attribute index i).
pc::Rgb6 text_palette(uint8_t index);

// The VGA counts frames for blinking: characters with the blink bit change
// every 32 frames, the cursor every 16.
struct BlinkPhase {
    bool chars_visible = true;
    bool cursor_visible = true;
};
BlinkPhase blink_phase(uint64_t frame_number);
// The first frame number, after `frame_number`, at which the phase changes.
uint64_t next_blink_change(uint64_t frame_number);

// The scan lines of the cell that the cursor covers, from the BIOS shape
// (start line in the high byte, end line in the low byte). Shapes in the
// 8-line form of the older adapters are stretched to the 16-line cell the
// way the VGA BIOS does it, so the default 0607h underlines at lines 13..14.
struct CursorLines {
    bool visible = false;
    int first = 0, last = 0;  // 0..15, first <= last
};
CursorLines cursor_lines(uint16_t bios_shape);

// Draws the whole picture into `out`, row by row from the top left.
void render_vga_text(const pc::Frame& frame, const Font& font, BlinkPhase blink, VgaImage* out);
// Draws scan lines `first` up to (not including) `end` only, as the whole
// picture has them; the other lines of `out` stay as they are.
void render_vga_lines(const pc::Frame& frame, const Font& font, BlinkPhase blink, int first,
                      int end, VgaImage* out);
// The same lines with each dot as its attribute colour, 0..15, instead of
// its colour: a dot of `out` is render_vga_lines's palette entry of it,
// where entry 0 is the line's colour 0 and the others text_palette's. So a
// change of colour 0 alone need not draw the characters again.
using IndexImage = std::array<uint8_t, kVgaWidth * kVgaHeight>;
void render_vga_indices(const pc::Frame& frame, const Font& font, BlinkPhase blink, int first,
                        int end, IndexImage* out);

// The scan lines whose dots differ between the picture of `before` and that
// of `after` (each with its blink phase), or may: a line counts as changed
// when anything drawn on it changed (its text row's characters or colours,
// its colour 0, the cursor on its row, blinking text on its row).
using ScanLines = std::bitset<kVgaHeight>;
ScanLines changed_lines(const pc::Frame& before, BlinkPhase before_blink, const pc::Frame& after,
                        BlinkPhase after_blink);

// Runs of consecutive lines of a set, as [first, end) pairs, top to bottom;
// runs closer than `gap` lines are joined into one.
struct LineRun {
    int first = 0, end = 0;
    bool operator==(const LineRun&) const = default;
};
int line_runs(const ScanLines& lines, int gap, LineRun* runs, int max_runs);

// Where the picture goes on an output of `width` x `height` pixels, centred:
// enlarged by a whole factor whenever one fits, so every dot stays a sharp
// square of equal size. With `aspect43` it is shown at a VGA monitor's 4:3,
// with a whole factor for the scan lines where one fits (twice and up);
// smaller outputs get the largest rectangle of the right shape.
struct Placement {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const Placement&) const = default;
};
Placement place_picture(int width, int height, bool aspect43);
// Where scan lines [first, end) of the picture go on the output when the
// whole picture goes to `picture`; empty (w and h 0) when the picture's
// lines are not enlarged by a whole factor, where a part drawn alone would
// not land on the dots the whole picture gives them.
Placement band_placement(const Placement& picture, int first, int end);
// A window's size for zoom factor `scale`: the picture fills it exactly.
Placement window_size(int scale, bool aspect43);
// The zoom of a new window: `requested` when one was asked for (1 and up),
// else the largest whole factor up to kMaxZoom whose window fits the
// display's usable area of `usable_w` x `usable_h`, down to 1; 2 when the
// usable area is not known (0 or less).
constexpr int kMaxZoom = 16;
int pick_zoom(int requested, bool aspect43, int usable_w, int usable_h);

}  // namespace host
