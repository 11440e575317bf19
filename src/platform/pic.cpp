// 8259 master interrupt controller: lines 0..7 on vectors 08h..0Fh, as the
// BIOS programmed it. Only OCW1 (the mask) and the non-specific EOI are
// modelled; the program never reinitialises the controller.
#include "platform/devices.h"
#include "platform/internal.h"

namespace pc {
namespace {

constexpr uint8_t kFirstVector = 0x08;
constexpr uint8_t kNonSpecificEoi = 0x20;

// Bit n of each register is line n.
struct Pic {
    uint8_t imr =
        0xB8;         // masked lines; as the BIOS leaves it: timer, keyboard, cascade, floppy open
    uint8_t irr = 0;  // requested, not yet delivered
    uint8_t isr = 0;  // delivered, awaiting their end of interrupt
};
Pic pic;

// 20h read: the request register (the power-on choice of OCW3).
uint8_t read_p20(uint16_t) {
    return pic.irr;
}

// 20h write, OCW2: bits 7..5 = 001 is a non-specific EOI, which ends the
// highest priority line in service. Other commands are not modelled.
void write_p20(uint16_t, uint8_t v) {
    if (v == kNonSpecificEoi && pic.isr) pic.isr &= uint8_t(pic.isr - 1);
}

// 21h, OCW1: the interrupt mask (bit n set = line n masked).
uint8_t read_p21(uint16_t) {
    return pic.imr;
}
void write_p21(uint16_t, uint8_t v) {
    pic.imr = v;
    detail::pic_deliver();
}

}  // namespace

namespace detail {

void pic_request(uint8_t line) {
    if (line > 7) return;
    std::lock_guard g(lock());
    pic.irr |= uint8_t(1u << line);
    pic_deliver();
}

// A request is delivered when its line is unmasked and no line of the same
// or higher priority (a lower number) is still in service.
void pic_deliver() {
    std::lock_guard g(lock());
    if (in_interrupt() || cli_active()) return;
    for (;;) {
        uint8_t ready = pic.irr & ~pic.imr;
        if (!ready) return;
        int line = __builtin_ctz(ready);
        if (pic.isr & ((2u << line) - 1)) return;
        pic.irr &= uint8_t(~(1u << line));
        pic.isr |= uint8_t(1u << line);
        run_interrupt(uint8_t(kFirstVector + line));
    }
}

}  // namespace detail

void pic_reset() {
    pic = Pic{};
    map_ports(0x20, 0x20, read_p20, write_p20);
    map_ports(0x21, 0x21, read_p21, write_p21);
}

}  // namespace pc
