// 8254 timer, channel 0: the only channel the program touches. Its count is
// computed from the time of the read, never stored.
#include <algorithm>

#include "platform/devices.h"
#include "platform/internal.h"

namespace pc {
namespace {

struct Channel0 {
    uint8_t mode = 3;    // 2 rate generator, 3 square wave
    uint8_t access = 3;  // 1 low byte, 2 high byte, 3 low then high
    uint32_t reload = 65536;
    Clocks t0 = 0;  // when counting with `reload` began
    bool counting = true;
    bool write_high = false;
    uint8_t low_written = 0;
    bool latched = false;
    uint16_t latch = 0;
    bool read_high = false;
    EventId tick = 0;
    Clocks next_tick = kForever;  // when `tick` is due
    // The clock-poll rule: what the last latch saw.
    uint64_t last_activity = ~uint64_t{0};
    uint16_t last_high = 0;
    uint32_t last_ticks = 0;
} ch;

// Where channel 0 stands at `t`: the count, and how many clocks are left
// until it is next reloaded (the end of the period, or in mode 3 of its half).
struct Phase {
    uint32_t count;
    uint32_t left;
};

Phase phase_at(Clocks t) {
    if (!ch.counting) return {ch.reload, ~0u};
    const uint32_t n = ch.reload;
    const uint64_t e = t >= ch.t0 ? t - ch.t0 : 0;
    const uint32_t k = uint32_t(e % n);
    if (ch.mode != 3) return {n - k, n - k};
    // Mode 3, the square wave: two halves per period of n clocks, each
    // reloading n and counting down by two. An odd n gives the output's
    // high half (n + 1) / 2 clocks and its low half (n - 1) / 2: there the
    // first step is by three (n, n - 3, n - 5, ..., 2).
    const uint32_t high = (n + 1) / 2;
    if (k < high) return {n - 2 * k, high - k};
    const uint32_t j = k - high;
    const uint32_t c = n % 2 == 0 ? n - 2 * j : (j == 0 ? n : n - 1 - 2 * j);
    return {c, n - k};
}

uint16_t count_at(Clocks t) {
    return uint16_t(phase_at(t).count);
}

// Under the BIOS's own handler, a tick only counts the day's ticks: the
// machine need not wake for it until someone reads them.
void arm(Clocks first) {
    cancel(ch.tick);
    ch.next_tick = first;
    ch.tick = schedule_at(
        first,
        [first] {
            raise_irq(0);
            arm(first + ch.reload);
        },
        [] { return detail::irq_unseen(0); });
}

void load(uint16_t value) {
    ch.reload = value ? value : 65536;
    ch.t0 = now();
    ch.counting = true;
    arm(ch.t0 + ch.reload);
}

// Latches the count as it stands at `t`, unless one is latched already.
void latch_at(Clocks t) {
    if (ch.latched) return;
    ch.latch = count_at(t);
    ch.latched = true;
    ch.read_high = false;
}

// 43h, the control word: bits 7..6 channel (3: read-back), 5..4 access
// (0 latch the count, 1 low byte, 2 high byte, 3 low then high), 3..1 mode,
// 0 BCD (not modelled).
void write_p43(uint8_t v) {
    if ((v >> 6) != 0) return;  // channels 1, 2 and read-back: not modelled
    uint8_t access = (v >> 4) & 3;
    if (access == 0) return latch_at(detail::program_now());
    ch.access = access;
    ch.mode = (v >> 1) & 7;
    if (ch.mode >= 6) ch.mode -= 4;
    ch.write_high = false;
    ch.read_high = false;
    ch.latched = false;
    ch.counting = false;  // stops until the new count is written
    cancel(ch.tick);
    ch.tick = 0;
    ch.next_tick = kForever;
}

// 40h write: channel 0's reload value, in the bytes the access mode says.
void write_p40(uint8_t v) {
    switch (ch.access) {
        case 1:
            load(v);
            break;
        case 2:
            load(uint16_t(v << 8));
            break;
        default:
            if (!ch.write_high) {
                ch.low_written = v;
                ch.write_high = true;
            } else {
                ch.write_high = false;
                load(uint16_t(v << 8 | ch.low_written));
            }
    }
}

// 40h read: the count (or the latched one), in the bytes the access mode says.
uint8_t read_p40() {
    uint16_t c = ch.latched ? ch.latch : count_at(detail::program_now());
    uint8_t v;
    if (ch.access == 1) {
        v = uint8_t(c);
        ch.latched = false;
    } else if (ch.access == 2) {
        v = uint8_t(c >> 8);
        ch.latched = false;
    } else if (!ch.read_high) {
        v = uint8_t(c);
        ch.read_high = true;
    } else {
        v = uint8_t(c >> 8);
        ch.read_high = false;
        ch.latched = false;
    }
    return v;
}

// When the count's high byte next changes: a clock poll that saw nothing new
// waits for that.
Clocks next_high_byte_change(Clocks t) {
    if (!ch.counting) return t + 256;
    const uint16_t high = count_at(t) >> 8;
    // Down by one (two in mode 3) a clock, until the low byte has run out
    // or the count is reloaded, whichever comes first; a reload to the same
    // high byte (a count of less than 512) looks again from there.
    Clocks u = t;
    for (int i = 0; i < 8; ++i) {
        const Phase p = phase_at(u);
        const uint32_t low = p.count & 0xFF;
        u += std::min<uint64_t>(ch.mode == 3 ? low / 2 + 1 : low + 1, p.left);
        if (count_at(u) >> 8 != high) break;
    }
    return u;
}

// A latch command (43h, 00h) is how a clock is polled.
void latch_poll() {
    // The count is latched at once, and a poll that sees nothing new waits
    // afterwards: a program that read the tick count just before latching
    // gets a count of the same tick, not one from after a timer interrupt
    // that fell into the wait. In real time a poll with no other access
    // since the last one is the program spinning on the clock: while
    // nothing else can happen before the count's next change, the clock
    // runs ahead to it at once, so the loop sees each value without
    // sleeping: once as it arrives, and once more as it moves on.
    bool spinning = false, unchanged = false;
    Clocks next = 0, next_tick = kForever;
    {
        std::lock_guard g(detail::lock());
        Clocks t = detail::program_now();
        uint16_t high = count_at(t) >> 8;
        uint32_t ticks = detail::tick_count();
        spinning = !detail::in_interrupt() && !detail::cli_active() &&
                   ch.last_activity == detail::activity_count();
        unchanged = spinning && high == ch.last_high && ticks == ch.last_ticks;
        if (spinning) next = next_high_byte_change(t);
        if (!detail::irq_unseen(0)) next_tick = ch.next_tick;
        latch_at(t);
        ch.last_high = ch.latch >> 8;
        ch.last_ticks = ticks;
    }
    detail::maybe_present();
    // Only a poll that saw nothing new moves the clock on: the one that saw
    // the new value may be the last of a wait, and what the program reads
    // next (a frame's start) must still read that value.
    if (unchanged && next < std::min(next_tick, detail::ahead_limit()))
        detail::run_ahead(next);
    else if (unchanged)
        detail::poll_idle(next);
    std::lock_guard g(detail::lock());
    ch.last_activity = detail::activity_count();
}

}  // namespace

void pit_reset() {
    ch = Channel0{};
    // Reading the count is part of polling the clock, not news of its own.
    map_ports(0x40, 0x40, nullptr, [](uint16_t, uint8_t v) { write_p40(v); },
              {.read =
                   [](uint16_t) {
                       std::lock_guard g(detail::lock());
                       return read_p40();
                   },
               .ahead = true});
    map_ports(0x41, 0x42, nullptr, nullptr);  // channels 1 and 2: not modelled
    map_ports(0x43, 0x43, nullptr, [](uint16_t, uint8_t v) { write_p43(v); },
              {.write =
                   [](uint16_t, uint8_t v) {
                       if (v != 0x00) return false;
                       latch_poll();
                       return true;
                   },
               .ahead = true});
    // The BIOS leaves channel 0 in mode 3 with the full count: 18.2 Hz.
    ch.t0 = now();
    arm(ch.t0 + ch.reload);
}

}  // namespace pc
