#include "host/common/vga_render.h"

#include <algorithm>

namespace host {

Pixel dac_rgb(pc::Rgb6 c) {
    // Rounded to the nearest of 256 levels, so 21, 42 and 63 give exactly 85,
    // 170 and 255.
    auto eight = [](uint8_t v) { return Pixel((v & 63) * 255 + 31) / 63; };
    return eight(c.r) << 16 | eight(c.g) << 8 | eight(c.b);
}

pc::Rgb6 text_palette(uint8_t index) {
    // The attribute controller maps the 16 text colours to DAC entries 0..5,
    // 20, 7 and 56..63, which the mode set loads with these values: brown is
    // the one colour whose green is halved.
    static constexpr pc::Rgb6 kColours[16] = {
        {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},
        {42, 21, 0},  {42, 42, 42}, {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
        {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63},
    };
    return kColours[index & 15];
}

BlinkPhase blink_phase(uint64_t frame_number) {
    return BlinkPhase{(frame_number / 32) % 2 == 0, (frame_number / 16) % 2 == 0};
}

uint64_t next_blink_change(uint64_t frame_number) {
    return (frame_number / 16 + 1) * 16;
}

CursorLines cursor_lines(uint16_t bios_shape) {
    int start = bios_shape >> 8, end = bios_shape & 0xFF;
    // Bit 5 of the start line is the adapter's cursor-off bit.
    if (start & 0x20) return {};
    start &= 0x1F;
    end &= 0x1F;
    if (start > end || start >= kCellHeight) return {};
    if (end < 8) {
        // A shape for the old 8-line cell. An underline on its last line
        // stays an underline, two lines above the bottom of the 16-line cell;
        // other shapes scale with the cell.
        if (end == 7 && end - start <= 1) {
            start = 14 - (end - start);
            end = 14;
        } else {
            start = start == 0 ? 0 : 2 * start - 1;
            end = 2 * end;
        }
    }
    if (end >= kCellHeight) end = kCellHeight - 1;
    return {true, start, end};
}

void render_vga_text(const pc::Frame& frame, const Font& font, BlinkPhase blink, VgaImage* out) {
    render_vga_lines(frame, font, blink, 0, kVgaHeight, out);
}

namespace {

// Draws scan lines [first, end) of `frame` at `dot` (kVgaWidth dots a
// line), each dot as the entry of its attribute colour 0..15 in the 16
// that `palette(y)` gives for line y.
template <typename Dot, typename Palette>
void draw_lines(const pc::Frame& frame, const Font& font, BlinkPhase blink, int first, int end,
                Dot* dot, Palette palette) {
    const CursorLines cursor = cursor_lines(frame.cursor_shape);
    const bool cursor_on =
        cursor.visible && blink.cursor_visible && frame.cursor_row < 25 && frame.cursor_col < 80;
    for (int y = first; y < end; ++y) {
        const int row = y / kCellHeight, line = y % kCellHeight;
        const bool cursor_line =
            cursor_on && row == frame.cursor_row && line >= cursor.first && line <= cursor.last;
        const Dot* colours = palette(y);
        const uint8_t* cell = &frame.page[row * 160];
        for (int col = 0; col < 80; ++col, cell += 2) {
            const uint8_t ch = cell[0], attr = cell[1];
            const Dot fg = colours[attr & 15], bg = colours[(attr >> 4) & 7];
            unsigned bits = font.glyph[ch][line];
            // The line-drawing characters continue into the ninth dot so that
            // their lines join from cell to cell.
            bits = bits << 1 | ((ch >= 0xC0 && ch <= 0xDF) ? bits & 1 : 0);
            if (cursor_line && col == frame.cursor_col) {
                bits = 0x1FF;  // the cursor shows in the foreground colour, never blinked off
            } else if ((attr & 0x80) && !blink.chars_visible) {
                bits = 0;
            }
            for (int b = 8; b >= 0; --b) *dot++ = (bits >> b) & 1 ? fg : bg;
        }
    }
}

}  // namespace

void render_vga_lines(const pc::Frame& frame, const Font& font, BlinkPhase blink, int first,
                      int end, VgaImage* out) {
    first = std::clamp(first, 0, kVgaHeight);
    end = std::clamp(end, first, kVgaHeight);
    Pixel palette[16];
    for (int i = 1; i < 16; ++i) palette[i] = dac_rgb(text_palette(uint8_t(i)));
    draw_lines(frame, font, blink, first, end, out->data() + first * kVgaWidth,
               [&](int y) -> const Pixel* {
                   // Colour 0 goes through DAC entry 0, which may change from
                   // line to line.
                   palette[0] = dac_rgb(frame.color0[y]);
                   return palette;
               });
}

void render_vga_indices(const pc::Frame& frame, const Font& font, BlinkPhase blink, int first,
                        int end, IndexImage* out) {
    first = std::clamp(first, 0, kVgaHeight);
    end = std::clamp(end, first, kVgaHeight);
    static constexpr uint8_t kIndices[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    draw_lines(frame, font, blink, first, end, out->data() + first * kVgaWidth,
               [](int) { return kIndices; });
}

namespace {

// Whether the cursor shows on the picture, and where.
struct CursorAt {
    bool on = false;
    int row = 0, col = 0, first = 0, last = 0;
    bool operator==(const CursorAt&) const = default;
};
CursorAt cursor_at(const pc::Frame& f, BlinkPhase blink) {
    const CursorLines c = cursor_lines(f.cursor_shape);
    if (!c.visible || !blink.cursor_visible || f.cursor_row >= 25 || f.cursor_col >= 80) return {};
    return {true, f.cursor_row, f.cursor_col, c.first, c.last};
}

bool row_blinks(const pc::Frame& f, int row) {
    for (int i = row * 160 + 1; i < (row + 1) * 160; i += 2)
        if (f.page[i] & 0x80) return true;
    return false;
}

void mark_row(ScanLines* lines, int row) {
    for (int l = 0; l < kCellHeight; ++l) lines->set(size_t(row * kCellHeight + l));
}

}  // namespace

ScanLines changed_lines(const pc::Frame& before, BlinkPhase before_blink, const pc::Frame& after,
                        BlinkPhase after_blink) {
    ScanLines changed;
    const bool blink_changed = before_blink.chars_visible != after_blink.chars_visible;
    for (int row = 0; row < 25; ++row) {
        const auto* a = &before.page[row * 160];
        const auto* b = &after.page[row * 160];
        if (!std::equal(a, a + 160, b) ||
            (blink_changed && (row_blinks(before, row) || row_blinks(after, row))))
            mark_row(&changed, row);
    }
    const CursorAt ca = cursor_at(before, before_blink), cb = cursor_at(after, after_blink);
    if (!(ca == cb)) {
        if (ca.on) mark_row(&changed, ca.row);
        if (cb.on) mark_row(&changed, cb.row);
    }
    for (int y = 0; y < kVgaHeight; ++y)
        if (!(before.color0[y] == after.color0[y])) changed.set(size_t(y));
    return changed;
}

int line_runs(const ScanLines& lines, int gap, LineRun* runs, int max_runs) {
    if (max_runs <= 0) return 0;
    int n = 0;
    for (int y = 0; y < kVgaHeight;) {
        if (!lines.test(size_t(y))) {
            ++y;
            continue;
        }
        int end = y + 1;
        while (end < kVgaHeight && lines.test(size_t(end))) ++end;
        if (n > 0 && y - runs[n - 1].end < gap) {
            runs[n - 1].end = end;
        } else if (n < max_runs) {
            runs[n++] = {y, end};
        } else {
            runs[n - 1].end = end;  // out of room: the last run reaches on
        }
        y = end;
    }
    return n;
}

namespace {
// The 4:3 width for a picture `h` lines high, rounded.
int width_43(int h) {
    return (h * 4 + 1) / 3;
}

Placement centred(int width, int height, int w, int h) {
    return {(width - w) / 2, (height - h) / 2, w, h};
}
}  // namespace

Placement place_picture(int width, int height, bool aspect43) {
    if (width <= 0 || height <= 0) return {};
    if (!aspect43) {
        int s = std::min(width / kVgaWidth, height / kVgaHeight);
        if (s >= 1) return centred(width, height, kVgaWidth * s, kVgaHeight * s);
        // Too small for the picture: the largest of its shape, dots lost.
        if (int64_t(width) * kVgaHeight <= int64_t(height) * kVgaWidth)
            return centred(width, height, width, std::max(1, width * kVgaHeight / kVgaWidth));
        return centred(width, height, std::max(1, height * kVgaWidth / kVgaHeight), height);
    }
    // Once is not a whole factor worth having: 400 lines at 4:3 are 533 dots
    // wide, narrower than the 720 of the picture.
    for (int v = height / kVgaHeight; v >= 2; --v) {
        if (width_43(kVgaHeight * v) <= width)
            return centred(width, height, width_43(kVgaHeight * v), kVgaHeight * v);
    }
    if (int64_t(width) * 3 <= int64_t(height) * 4)
        return centred(width, height, width, std::max(1, width * 3 / 4));
    return centred(width, height, std::max(1, width_43(height)), height);
}

Placement band_placement(const Placement& picture, int first, int end) {
    if (picture.h <= 0 || picture.h % kVgaHeight != 0 || first < 0 || end > kVgaHeight ||
        first >= end)
        return {};
    const int k = picture.h / kVgaHeight;
    return {picture.x, picture.y + first * k, picture.w, (end - first) * k};
}

Placement window_size(int scale, bool aspect43) {
    scale = std::max(1, scale);
    if (!aspect43) return {0, 0, kVgaWidth * scale, kVgaHeight * scale};
    if (scale == 1) return {0, 0, kVgaWidth, kVgaWidth * 3 / 4};
    return {0, 0, width_43(kVgaHeight * scale), kVgaHeight * scale};
}

int pick_zoom(int requested, bool aspect43, int usable_w, int usable_h) {
    if (requested >= 1) return requested;
    if (usable_w <= 0 || usable_h <= 0) return 2;
    for (int s = kMaxZoom; s > 1; --s) {
        const Placement size = window_size(s, aspect43);
        if (size.w <= usable_w && size.h <= usable_h) return s;
    }
    return 1;
}

}  // namespace host
