#include "host/web/web_display.h"

#include <algorithm>

#include "host/web/web_page.h"

namespace host::web {

WebDisplay::WebDisplay(const Font& font) : font_(font) {
    for (size_t i = 3; i < rgba_->size(); i += 4) (*rgba_)[i] = 0xFF;
}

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
    for (int y = first; y < end; ++y) {
        const Pixel* in = image_->data() + y * kVgaWidth;
        uint8_t* out = rgba_->data() + y * kVgaWidth * 4;
        for (int x = 0; x < kVgaWidth; ++x, out += 4) {
            const Pixel p = in[x];
            out[0] = uint8_t(p >> 16), out[1] = uint8_t(p >> 8), out[2] = uint8_t(p);
        }
    }
    serpent_present(rgba_->data(), first, end - first);
    shown_ = frame;
    shown_blink_ = blink;
    ++drawn_;
}

}  // namespace host::web
