#include "host/web/web_display.h"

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
    render_vga_text(frame, font_, blink, image_.get());
    uint8_t* out = rgba_->data();
    for (const Pixel p : *image_) {
        *out++ = uint8_t(p >> 16);
        *out++ = uint8_t(p >> 8);
        *out++ = uint8_t(p);
        *out++ = 0xFF;
    }
    serpent_present(rgba_->data());
    shown_ = frame;
    shown_blink_ = blink;
    ++drawn_;
}

}  // namespace host::web
