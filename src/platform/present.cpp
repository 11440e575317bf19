// The frame hand-over: the picture goes to the display on the foreground
// thread, at most once per 70 Hz frame, and the clock asks here whether a
// new picture waits for its frame.
#include <algorithm>

#include "platform/internal.h"

namespace pc {
namespace {

struct Presenter {
    std::function<void(const Frame&)> frame_sink;
    uint64_t last_presented = ~uint64_t{0};
    Frame shown;  // what was last handed to the display
    // picture_waiting()'s answer, as of this activity count and this last
    // frame shown.
    uint64_t limit_activity = ~uint64_t{0}, limit_shown = ~uint64_t{0};
    bool limit_picture = false;
};

Presenter& pr() {
    static Presenter p;
    return p;
}

}  // namespace

void set_frame_sink(std::function<void(const Frame&)> sink) {
    std::lock_guard g(detail::lock());
    pr().frame_sink = std::move(sink);
    pr().last_presented = ~uint64_t{0};
}

Frame snapshot() {
    std::lock_guard g(detail::lock());
    Frame f;
    detail::vga_fill_frame(f);
    detail::bios_cursor(f);
    return f;
}

namespace detail {

void present_reset() {
    auto& p = pr();
    p.frame_sink = nullptr;
    p.last_presented = ~uint64_t{0};
    p.limit_activity = p.limit_shown = ~uint64_t{0};
}

bool has_frame_sink() {
    return bool(pr().frame_sink);
}

void maybe_present() {
    auto& p = pr();
    if (!p.frame_sink) return;
    Clocks t = std::max(now(), vga_beam());
    uint64_t frame = vga_frame_at(t);
    if (frame == p.last_presented) return;
    p.last_presented = frame;
    Frame f = snapshot();
    f.number = frame;
    p.frame_sink(f);
    p.shown = f;
}

// The picture (page, cursor, the colour-0 lines) differs from what the
// display was last given, or will in a frame or two: the colour-0 lines are
// those of the last whole frame, so after a change to DAC entry 0 the next
// frames still differ until one has been all of the new colour.
bool page_changed() {
    auto& p = pr();
    if (!p.frame_sink || p.last_presented == ~uint64_t{0}) return false;
    Frame f = snapshot();
    const Rgb6 c0 = dac_entry(0);
    return f.page != p.shown.page || f.cursor_shape != p.shown.cursor_shape ||
           f.cursor_row != p.shown.cursor_row || f.cursor_col != p.shown.cursor_col ||
           std::any_of(p.shown.color0.begin(), p.shown.color0.end(),
                       [c0](Rgb6 c) { return c != c0; });
}

bool picture_waiting() {
    auto& p = pr();
    if (!p.frame_sink) return false;
    if (activity_count() != p.limit_activity || p.last_presented != p.limit_shown) {
        p.limit_activity = activity_count();
        p.limit_shown = p.last_presented;
        p.limit_picture = page_changed();
    }
    return p.limit_picture;
}

}  // namespace detail
}  // namespace pc
