// One frame of the wave line, timed by the VGA status register.
//
// Every colour change has to land in the horizontal blank before its line,
// so between two waits nothing is done but the four DAC writes; the table
// lookup and the line count are done before the band begins.
#include "platform/pc.h"
#include "screen/lines.h"

uint16_t C3 = 0;

namespace {

constexpr uint16_t kInputStatus1 = 0x3DA;
constexpr uint8_t kDisplayDisabled = 0x01;  // set in every blank, between lines too
constexpr uint8_t kVRetrace = 0x08;
constexpr uint16_t kDacWriteIndex = 0x3C8;
constexpr uint16_t kDacData = 0x3C9;

inline bool blanked() {
    return (inportb(kInputStatus1) & kDisplayDisabled) != 0;
}

inline void set_color0(uint8_t r, uint8_t g, uint8_t b) {
    outportb(kDacWriteIndex, 0);
    outportb(kDacData, r);
    outportb(kDacData, g);
    outportb(kDacData, b);
}

}  // namespace

void showline() {
    // The top of a fresh frame: the end of the next vertical retrace.
    while (!(inportb(kInputStatus1) & kVRetrace)) {
    }
    while (inportb(kInputStatus1) & kVRetrace) {
    }

    const uint16_t lines_before = static_cast<uint16_t>(sintab[C3 & 127] + 1);
    for (uint16_t n = 0; n < lines_before; ++n) {
        while (blanked()) {
        }
        while (!blanked()) {
        }
    }

    // Rising half: line j of the band shows (j, j/2, 0).
    for (uint8_t k = 0; k < 64; ++k) {
        while (!blanked()) {
        }
        set_color0(k, static_cast<uint8_t>(k / 2), 0);
        while (blanked()) {
        }
    }
    // Falling half, one step darker per line; the blue bit dithers it.
    for (uint8_t k = 64; k >= 1; --k) {
        while (!blanked()) {
        }
        const uint8_t v = static_cast<uint8_t>(k - 1);
        set_color0(v, static_cast<uint8_t>(v / 2), static_cast<uint8_t>(v % 2));
        while (blanked()) {
        }
    }
    set_color0(0, 0, 0);
    ++C3;
}
