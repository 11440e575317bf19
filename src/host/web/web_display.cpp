#include "host/web/web_display.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "host/web/web_page.h"

namespace host::web {

namespace {

WebDisplay* g_current = nullptr;

std::optional<Font> load_font(const char* path, std::string* error) {
    std::vector<uint8_t> bytes;
    if (FILE* f = std::fopen(path, "rb")) {
        uint8_t buf[8192];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, f)) > 0 && bytes.size() <= kMaxFontBytes)
            bytes.insert(bytes.end(), buf, buf + n);
        std::fclose(f);
    } else {
        *error = std::string(path) + ": " + std::strerror(errno);
        return std::nullopt;
    }
    std::string why;
    auto font = decode_psf(bytes, &why);
    if (!font) *error = std::string(path) + ": " + why;
    return font;
}

std::unique_ptr<Display> open_display(const DisplayOptions&, std::string* error) {
    auto font = load_font(kFontFile, error);
    if (!font) return nullptr;
    return std::make_unique<WebDisplay>(*font);
}

}  // namespace

const Backend kWebBackend{"web", open_display, nullptr};

WebDisplay::WebDisplay(const Font& font) : font_(font) {
    g_current = this;
}

WebDisplay::~WebDisplay() {
    if (g_current == this) g_current = nullptr;
}

WebDisplay* WebDisplay::current() {
    return g_current;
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
