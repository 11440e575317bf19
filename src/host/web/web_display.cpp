#include "host/web/web_display.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "host/web/web_page.h"

namespace host::web {
namespace {

// 0x00RRGGBB as the bytes R, G, B, 255 (WebAssembly is little-endian).
uint32_t canvas_dot(Pixel p) {
    return 0xFF000000u | (p & 0xFFu) << 16 | (p & 0xFF00u) | (p >> 16 & 0xFFu);
}

bool looks_alike(const pc::Frame& a, BlinkPhase ab, const pc::Frame& b, BlinkPhase bb) {
    return a.page == b.page && a.color0 == b.color0 && a.cursor_shape == b.cursor_shape &&
           a.cursor_row == b.cursor_row && a.cursor_col == b.cursor_col &&
           ab.chars_visible == bb.chars_visible && ab.cursor_visible == bb.cursor_visible;
}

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
    if (drawn_ && looks_alike(frame, blink, shown_, shown_blink_)) {
        shown_.number = frame.number;
        return;
    }
    // The canvas holds the characters, with colour 0 left clear; colour 0
    // of each scan line is a picture of its own, one dot a line, that the
    // page shows behind it. So the menu's band, which changes colour 0 of
    // some lines each frame, hands the page only those lines' dots, and a
    // move draws again only the text rows it changed.
    ScanLines text;
    if (!drawn_) {
        text.set();
    } else {
        pc::Frame same_colour0 = frame;
        same_colour0.color0 = shown_.color0;
        text = changed_lines(shown_, shown_blink_, same_colour0, blink);
    }
    LineRun runs[kVgaHeight / 2 + 1];
    const int n = line_runs(text, 1, runs, int(std::size(runs)));
    uint32_t palette[16];
    palette[0] = 0;
    for (int i = 1; i < 16; ++i) palette[i] = canvas_dot(dac_rgb(text_palette(uint8_t(i))));
    for (int i = 0; i < n; ++i) {
        render_vga_indices(frame, font_, blink, runs[i].first, runs[i].end, indices_.get());
        const size_t from = size_t(runs[i].first) * kVgaWidth, to = size_t(runs[i].end) * kVgaWidth;
        const uint8_t* in = indices_->data();
        uint32_t* out = rgba_->data();
        for (size_t k = from; k < to; ++k) out[k] = palette[in[k]];
    }
    if (n > 0)  // the runs come in order, from the first line to the last
        serpent_present(reinterpret_cast<const uint8_t*>(rgba_->data()), runs[0].first,
                        runs[n - 1].end - runs[0].first);
    // Colour 0 goes to the page for the lines from the first to the last
    // that changed: the browser composes only those again.
    int first0 = kVgaHeight, end0 = 0;
    for (int y = 0; y < kVgaHeight; ++y) {
        if (drawn_ && frame.color0[size_t(y)] == shown_.color0[size_t(y)]) continue;
        color0_[size_t(y)] = canvas_dot(dac_rgb(frame.color0[size_t(y)]));
        first0 = std::min(first0, y);
        end0 = y + 1;
    }
    if (first0 < end0)
        serpent_present_color0(reinterpret_cast<const uint8_t*>(color0_.data()), first0,
                               end0 - first0);
    shown_ = frame;
    shown_blink_ = blink;
    ++drawn_;
}

}  // namespace host::web
