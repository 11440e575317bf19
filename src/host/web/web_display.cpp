#include "host/web/web_display.h"

#include <algorithm>

#include "host/web/web_page.h"

namespace host::web {

WebDisplay::WebDisplay(const Font& font) : font_(font) {}

void WebDisplay::present(const pc::Frame& frame) {
    const BlinkPhase blink = blink_phase(frame.number);
    // An unchanged picture is not drawn again: a still screen costs nothing.
    if (drawn_ && frame.page == shown_.page && frame.color0 == shown_.color0 &&
        frame.cursor_shape == shown_.cursor_shape && frame.cursor_row == shown_.cursor_row &&
        frame.cursor_col == shown_.cursor_col &&
        blink.chars_visible == shown_blink_.chars_visible &&
        blink.cursor_visible == shown_blink_.cursor_visible) {
        shown_.number = frame.number;
        return;
    }
    // Only the scan lines whose picture changed are drawn again and go to
    // the canvas: the menu's band changes a few of them each frame, a move
    // a few text rows.
    int first = 0, end = kVgaHeight;
    if (!drawn_) {
        render_vga_text(frame, font_, blink, image_.get());
    } else {
        const ScanLines lines = changed_lines(shown_, shown_blink_, frame, blink);
        LineRun runs[kVgaHeight / 2 + 1];
        const int n = line_runs(lines, 1, runs, int(std::size(runs)));
        if (n == 0) {
            shown_ = frame;
            shown_blink_ = blink;
            return;
        }
        for (int i = 0; i < n; ++i)
            render_vga_lines(frame, font_, blink, runs[i].first, runs[i].end, image_.get());
        first = runs[0].first;
        end = runs[n - 1].end;
    }
    // 0x00RRGGBB to the bytes R, G, B, 255 (WebAssembly is little-endian).
    const Pixel* in = image_->data() + first * kVgaWidth;
    uint32_t* out = rgba_->data() + first * kVgaWidth;
    for (int i = 0, n = (end - first) * kVgaWidth; i < n; ++i) {
        const Pixel p = in[i];
        out[i] = 0xFF000000u | (p & 0xFFu) << 16 | (p & 0xFF00u) | (p >> 16 & 0xFFu);
    }
    serpent_present(reinterpret_cast<const uint8_t*>(rgba_->data()), first, end - first);
    shown_ = frame;
    shown_blink_ = blink;
    ++drawn_;
}

}  // namespace host::web
