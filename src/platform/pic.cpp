// 8259 master interrupt controller: lines 0..7 on vectors 08h..0Fh.
#include "platform/devices.h"
#include "platform/internal.h"

namespace pc {
namespace {
uint8_t imr = 0xB8;  // as the BIOS leaves it: timer, keyboard, cascade, floppy open
uint8_t irr = 0;
uint8_t isr = 0;
}  // namespace

namespace detail {

void pic_request(uint8_t line) {
    if (line > 7) return;
    std::lock_guard g(lock());
    irr |= uint8_t(1u << line);
    pic_deliver();
}

// A request is delivered when its line is unmasked and no line of the same
// or higher priority is still in service (awaiting its end of interrupt).
void pic_deliver() {
    std::lock_guard g(lock());
    if (in_interrupt() || cli_active()) return;
    for (;;) {
        uint8_t ready = irr & ~imr;
        if (!ready) return;
        int line = __builtin_ctz(ready);
        if (isr & ((2u << line) - 1)) return;
        irr &= uint8_t(~(1u << line));
        isr |= uint8_t(1u << line);
        run_interrupt(uint8_t(0x08 + line));
    }
}

}  // namespace detail

void pic_reset() {
    imr = 0xB8;
    irr = isr = 0;
    map_ports(
        0x20, 0x21, [](uint16_t port) -> uint8_t { return port == 0x21 ? imr : irr; },
        [](uint16_t port, uint8_t v) {
            if (port == 0x21) {
                imr = v;  // OCW1
                detail::pic_deliver();
            } else if (v == 0x20 && isr) {
                isr &= uint8_t(isr - 1);  // non-specific EOI: the highest priority in service
            }
        });
}

}  // namespace pc
