// The machine's life cycle: power on every part of it afresh, in order, and
// off again. Its parts are files of their own: the bus (bus.cpp), time and
// its events (clock.cpp), the foreground's waits (waits.cpp), the host's
// keys and exit requests (keyboard.cpp), the frame hand-over (present.cpp),
// DOS's memory (dos.cpp), the BIOS and the devices.
#include "platform/devices.h"
#include "platform/internal.h"

namespace pc {

void reset(const Options& options) {
    power_off();
    detail::waits_reset();
    detail::clock_reset(options);
    std::lock_guard g(detail::lock());
    detail::bus_reset();
    detail::input_reset();
    detail::present_reset();
    detail::dos_reset();
    detail::bios_reset(options.start_ticks);
    pic_reset();
    pit_reset();
    vga_reset();
    dma_reset();
    sb_reset();
    detail::bus_reset_activity();
    detail::present_reset();
    detail::clock_start();
}

void power_off() {
    detail::clock_stop();
}

}  // namespace pc
