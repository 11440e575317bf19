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
    render_vga_text(frame, font_, blink, image_.get());
    // Only the scan lines that changed go to the canvas: the menu's band
    // changes a few of them each frame.
    int first = kVgaHeight, last = -1;
    for (int y = 0; y < kVgaHeight; ++y) {
        const Pixel* in = image_->data() + y * kVgaWidth;
        uint8_t* out = rgba_->data() + y * kVgaWidth * 4;
        bool changed = !drawn_;
        for (int x = 0; x < kVgaWidth; ++x, out += 4) {
            const Pixel p = in[x];
            const uint8_t r = uint8_t(p >> 16), g = uint8_t(p >> 8), b = uint8_t(p);
            if (out[0] != r || out[1] != g || out[2] != b) {
                out[0] = r, out[1] = g, out[2] = b;
                changed = true;
            }
        }
        if (changed) {
            first = std::min(first, y);
            last = y;
        }
    }
    if (last >= 0) serpent_present(rgba_->data(), first, last - first + 1);
    shown_ = frame;
    shown_blink_ = blink;
    ++drawn_;
}

}  // namespace host::web
