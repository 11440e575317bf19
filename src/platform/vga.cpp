// VGA in the 80x25 colour text mode: input status 1, the CRTC start
// address and the DAC, with the timing of 449 lines of which 400 are shown,
// about 70 frames a second.
//
// The status register is computed from the beam's time. In real time the
// beam runs ahead of the clock within a frame: nothing but the program's own
// polls can observe it there, so each poll moves it to the next change of the
// status bits once it has been read a few times (so that a loop reading
// it more than once per pass still sees every state), and only the start of the next vertical
// retrace waits for the wall clock. A program that counts scan lines therefore costs no more than
// the frame rate.
#include <algorithm>

#include "platform/devices.h"
#include "platform/internal.h"

namespace pc {
namespace {

constexpr uint64_t kLineHz = 31469;  // 28.322 MHz / 900 dots
constexpr uint64_t kLinesPerFrame = 449;
constexpr uint64_t kShownLines = 400;
constexpr uint64_t kRetraceLine = 412;  // vertical sync: lines 412 and 413

uint64_t line_of(Clocks t) {
    return t * kLineHz / kPitHz;
}
Clocks line_start(uint64_t line) {
    return (line * kPitHz + kLineHz - 1) / kLineHz;
}
constexpr int kReadsPerState = 2;
constexpr int kStatesPerClock = 16;

// Input status 1 (3DAh).
constexpr uint8_t kVerticalRetrace = 0x08;
constexpr uint8_t kDisplayDisabled = 0x01;

struct Vga {
    Clocks beam = 0;
    int reads = 0;      // polls that have seen the beam's present state
    int unclocked = 0;  // states begun since the clock was last asked
    uint8_t status = 0;
    Clocks next = 0;            // when that state ends
    bool retrace_next = false;  // the vertical retrace begins then
    uint8_t crtc_index = 0;
    std::array<uint8_t, 0x19> crtc{};
    std::array<Rgb6, 256> dac{};
    uint8_t dac_write = 0, dac_read = 0, dac_phase = 0, dac_read_phase = 0;
    Rgb6 pending{};
    uint64_t frame = 0;             // the frame whose shown lines come next or are being shown
    std::array<Rgb6, 400> lines{};  // colour 0 on each line of that frame
    // Lines from here on are not written yet: they take DAC entry 0 as it
    // stands when they are (a change, or the frame's end).
    uint16_t lines_set = 0;
    std::array<Rgb6, 400> done{};  // ... and of the frame before it
} v;

// Frames whose vertical retrace has begun by `t`.
uint64_t frames_at(Clocks t) {
    uint64_t line = line_of(t);
    return line < kRetraceLine ? 0 : (line - kRetraceLine) / kLinesPerFrame + 1;
}

// The frame's lines up to `end` take colour 0 as it stands.
void set_lines(uint16_t end) {
    if (end <= v.lines_set) return;
    std::fill(v.lines.begin() + v.lines_set, v.lines.begin() + end, v.dac[0]);
    v.lines_set = end;
}

void advance_frames(Clocks t) {
    uint64_t f = frames_at(t);
    if (f == v.frame) return;
    if (f == v.frame + 1) {
        set_lines(kShownLines);
        v.done = v.lines;
    } else {
        v.done.fill(v.dac[0]);
    }
    v.lines_set = 0;
    v.frame = f;
}

constexpr Clocks kFrameClocks = kLinesPerFrame * kPitHz / kLineHz;

// In real time the beam leads within a frame; only a program that fell more
// than a frame behind the clock makes it jump to the present.
Clocks beam_now() {
    Clocks t = now();
    if (mode() != TimeMode::Virtual && t < v.beam + kFrameClocks) return v.beam;
    return std::max(v.beam, t);
}

// The beam at `t` as the status register shows it: its bits, when they
// next change, and whether the vertical retrace begins then. Worked out
// from the line's start and end alone: a program that counts scan lines
// asks at every change of the bits.
struct BeamState {
    uint8_t status = 0;
    Clocks next = 0;
    bool retrace_next = false;
};
BeamState beam_state(Clocks t) {
    const uint64_t line = line_of(t);
    const uint64_t l = line % kLinesPerFrame;
    const Clocks start = line_start(line), end = line_start(line + 1);
    // 720 of the line's 900 dots are shown; the rest is horizontal blank.
    const Clocks shown_end = start + (end - start) * 4 / 5;
    BeamState b;
    if (l == kRetraceLine || l == kRetraceLine + 1) b.status |= kVerticalRetrace;
    if (l >= kShownLines || t >= shown_end) b.status |= kDisplayDisabled;
    // The shown dots end inside the line; the next line begins at `end`,
    // where line_of() first gives line + 1.
    b.next = l < kShownLines && t < shown_end ? shown_end : end;
    b.retrace_next = b.next == end && l + 1 == kRetraceLine;
    return b;
}

void dac_set_entry(uint8_t index, Rgb6 c) {
    detail::note_picture_change();
    Clocks t = beam_now();
    advance_frames(t);
    if (index == 0) {
        // A change shows from the next line on; one made before this
        // frame's first shown line colours all of it, one after its last
        // none.
        int64_t l = int64_t(line_of(t)) - int64_t(v.frame * kLinesPerFrame);
        if (l < 0)
            v.lines_set = 0;
        else
            set_lines(uint16_t(std::min<int64_t>(l + 1, kShownLines)));
    }
    v.dac[index] = c;
}

// 3D4h: the CRTC index; 3D5h: the register it selects. Only the start
// address (0Ch high, 0Dh low, in cells) is used; the others are kept.
uint8_t read_p3d4(uint16_t) {
    return v.crtc_index;
}
void write_p3d4(uint16_t, uint8_t value) {
    v.crtc_index = value;
}
uint8_t read_p3d5(uint16_t) {
    return v.crtc_index < v.crtc.size() ? v.crtc[v.crtc_index] : 0xFF;
}
void write_p3d5(uint16_t, uint8_t value) {
    if (v.crtc_index < v.crtc.size()) v.crtc[v.crtc_index] = value;
    detail::note_picture_change();
}

// 3C7h write: the DAC entry that 3C9h reads next.
void write_p3c7(uint16_t, uint8_t value) {
    v.dac_read = value;
    v.dac_read_phase = 0;
}

// 3C8h: the DAC entry that 3C9h writes next.
uint8_t read_p3c8(uint16_t) {
    return v.dac_write;
}
void write_p3c8(uint16_t, uint8_t value) {
    v.dac_write = value;
    v.dac_phase = 0;
}

// 3C9h: the DAC data, red, green then blue, 6 bits each (bits 5..0); after
// the blue the entry index moves on by one.
uint8_t read_p3c9(uint16_t) {
    Rgb6 c = v.dac[v.dac_read];
    uint8_t comp = v.dac_read_phase == 0 ? c.r : v.dac_read_phase == 1 ? c.g : c.b;
    if (++v.dac_read_phase == 3) {
        v.dac_read_phase = 0;
        ++v.dac_read;
    }
    return comp;
}
void write_p3c9(uint16_t, uint8_t value) {
    uint8_t c = value & 0x3F;
    if (v.dac_phase == 0) v.pending.r = c;
    if (v.dac_phase == 1) v.pending.g = c;
    if (v.dac_phase == 2) v.pending.b = c;
    if (++v.dac_phase == 3) {
        v.dac_phase = 0;
        dac_set_entry(v.dac_write++, v.pending);
    }
}

// The text colours as the attribute controller maps them into the DAC.
constexpr uint8_t kTextDacIndex[16] = {0, 1, 2, 3, 4, 5, 20, 7, 56, 57, 58, 59, 60, 61, 62, 63};
constexpr Rgb6 kTextRgb[16] = {{0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},
                               {42, 0, 0},   {42, 0, 42},  {42, 21, 0},  {42, 42, 42},
                               {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63},
                               {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63}};

// The first poll of the beam's state at `t`.
void enter_state(Clocks t) {
    v.beam = t;
    v.reads = 0;
    advance_frames(t);
    const BeamState b = beam_state(t);
    v.status = b.status;
    v.next = b.next;
    v.retrace_next = b.retrace_next;
}

// 3DAh read, input status 1: bit 3 vertical retrace, bit 0 display
// disabled (horizontal or vertical blank). Programs poll it in loops, so it
// may let time pass: the bus calls it without the lock.
uint8_t read_p3da(uint16_t) {
    // Only the foreground thread reaches the VGA, so its polls need no lock.
    // In real time the beam leads within the frame, so the clock is asked
    // only at the first poll of every kStatesPerClock-th state: a program
    // that fell a frame behind is found a few scan lines later, and one
    // that counts scan lines (a hundred thousand polls a second) does not
    // read the clock at each.
    Clocks t = v.beam;
    const bool virtual_time = mode() == TimeMode::Virtual;
    if (virtual_time || (v.reads == 0 && ++v.unclocked >= kStatesPerClock)) {
        v.unclocked = 0;
        t = beam_now();
    }
    if (t != v.beam || v.reads == 0) enter_state(t);
    uint8_t status = v.status;
    Clocks next = v.next;
    if (++v.reads < kReadsPerState) return status;
    v.reads = 0;
    if (virtual_time) {
        idle_until(next);
    } else {
        if (v.retrace_next && next > now()) idle_until(next);
    }
    v.beam = std::max(v.beam, next);
    if (status & kVerticalRetrace) detail::maybe_present();
    return status;
}

// The polls of 3DAh that read_p3da() answers without a wait, answered the
// same way: all but the one that moves the beam on to the vertical retrace
// (it waits for the wall clock there) and the one that moves it on from the
// retrace (a frame is shown); in virtual time none.
static_assert(kReadsPerState >= 2, "a state's first poll never waits");
bool quick_p3da(uint16_t, uint8_t* status) {
    if (mode() == TimeMode::Virtual) return false;
    if (v.reads == 0) {
        Clocks t = v.beam;
        if (++v.unclocked >= kStatesPerClock) {
            v.unclocked = 0;
            t = beam_now();
        }
        enter_state(t);
    } else if (v.retrace_next || (v.status & kVerticalRetrace)) {
        return false;
    }
    *status = v.status;
    if (++v.reads < kReadsPerState) return true;
    v.reads = 0;
    v.beam = std::max(v.beam, v.next);
    return true;
}

}  // namespace

namespace detail {

uint64_t vga_frame_at(Clocks t) {
    return frames_at(t);
}
Clocks vga_next_frame_start(Clocks t) {
    uint64_t line = line_of(t);
    uint64_t next =
        line < kRetraceLine
            ? kRetraceLine
            : kRetraceLine + ((line - kRetraceLine) / kLinesPerFrame + 1) * kLinesPerFrame;
    return line_start(next);
}
Clocks vga_beam() {
    return v.beam;
}

void vga_fill_frame(Frame& f) {
    advance_frames(beam_now());
    uint32_t start = uint32_t(v.crtc[0x0C] << 8 | v.crtc[0x0D]) * 2;
    const uint8_t* text = ram() + kTextBase;
    for (uint32_t i = 0; i < f.page.size(); ++i) f.page[i] = text[(start + i) % kTextSize];
    f.color0 = v.done;
    f.number = v.frame;
}

}  // namespace detail

const std::array<Rgb6, 400>& last_color0() {
    std::lock_guard g(detail::lock());
    advance_frames(beam_now());
    return v.done;
}

Rgb6 dac_entry(uint8_t index) {
    std::lock_guard g(detail::lock());
    return v.dac[index];
}

void vga_reset() {
    v = Vga{};
    v.beam = now();
    for (int i = 0; i < 16; ++i) v.dac[kTextDacIndex[i]] = kTextRgb[i];
    v.lines_set = 0;
    v.done.fill(v.dac[0]);
    map_ports(0x3C7, 0x3C7, nullptr, write_p3c7);
    map_ports(0x3C8, 0x3C8, read_p3c8, write_p3c8);
    map_ports(0x3C9, 0x3C9, read_p3c9, write_p3c9);
    map_ports(0x3D4, 0x3D4, read_p3d4, write_p3d4);
    map_ports(0x3D5, 0x3D5, read_p3d5, write_p3d5);
    map_ports(0x3DA, 0x3DA, nullptr, nullptr, {.read = read_p3da, .quick = quick_p3da});
}

}  // namespace pc

void vram_read(uint16_t off, uint8_t* dst, uint16_t len) {
    const uint8_t* text = pc::detail::ram() + pc::detail::kTextBase;
    for (uint32_t i = 0; i < len; ++i) {
        const uint32_t at = uint32_t(off) + i;
        dst[i] = at < pc::detail::kTextSize ? text[at] : 0xFF;
    }
}
