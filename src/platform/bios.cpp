// The BIOS: its data area, its timer and default interrupt handlers, and the
// services the game calls (INT 16h keyboard, INT 1Ah ticks, INT 15h wait,
// INT 10h cursor). A service that waits lets time pass through the machine's
// waits, so that a program spinning on the keyboard or a delay costs nothing.
#include <algorithm>
#include <atomic>
#include <ctime>
#include <functional>
#include <utility>

#include "platform/internal.h"

namespace pc {
namespace {

// BIOS data area (segment 0040h).
constexpr uint32_t kCursorPos = 0x450;    // 8 pages of (column, row)
constexpr uint32_t kCursorEnd = 0x460;    // cursor end scan line
constexpr uint32_t kCursorStart = 0x461;  // cursor start scan line
constexpr uint32_t kVideoMode = 0x449;
constexpr uint32_t kColumns = 0x44A;
constexpr uint32_t kMidnight = 0x470;  // set when the tick count wraps
constexpr uint32_t kTicksPerDay = 0x1800B0;

constexpr uint8_t kPicCommand = 0x20, kEoi = 0x20;

// The activity count at the last key poll that found the buffer empty.
uint64_t last_empty_poll = ~uint64_t{0};
// How much later than due the last microsecond wait ended (0 once a key has
// been read since), and how much counts as lateness at the most.
Clocks wait_late = 0;
constexpr Clocks kMaxLate = from_ms(50);
// The tick count was read since that poll (a read that is no activity).
std::atomic<bool> ticks_read{false};

uint32_t rd32(uint32_t a) {
    const uint8_t* m = detail::ram();
    return m[a] | m[a + 1] << 8 | m[a + 2] << 16 | uint32_t(m[a + 3]) << 24;
}
void wr32(uint32_t a, uint32_t v) {
    uint8_t* m = detail::ram();
    for (int i = 0; i < 4; ++i) m[a + i] = uint8_t(v >> (8 * i));
}

// INT 08h: IRQ 0, the timer. Counts the day's ticks.
void int08() {
    uint32_t t = rd32(kBiosTickAddr) + 1;
    if (t >= kTicksPerDay) {
        t = 0;
        detail::ram()[kMidnight] = 1;
    }
    wr32(kBiosTickAddr, t);
    outportb(kPicCommand, kEoi);
}

// INT 09h..0Fh: the other lines only acknowledge their interrupt.
void irq_default() {
    outportb(kPicCommand, kEoi);
}

// Real time: how long a key poll that saw nothing new may sleep when no key
// comes. Only a key, or what an interrupt changes, can end the program's
// loop then: the timer's next tick if the loop reads the tick count;
// anything at all if a handler of the program's own is installed (it may
// set what the loop watches), seen within 100 ms; and with neither, nothing
// but the key. A key wait ends with its key alone: it sleeps until then,
// and wakes only to show what a handler drew meanwhile.
Clocks quiet_key_wait(bool reading) {
    Clocks wait = from_ms(1000);
    if (reading) return wait;
    for (uint8_t v = 0x08; v <= 0x0F; ++v)
        if (getvect(v) != (v == 0x08 ? int08 : irq_default)) wait = from_ms(100);
    if (ticks_read.exchange(false)) {
        const Clocks t = now(), next = detail::next_event();
        wait = std::min(wait, next > t ? next - t : 0);
    }
    return wait;
}

}  // namespace

namespace detail {

bool irq_unseen(uint8_t line) {
    return getvect(uint8_t(0x08 + line)) == (line == 0 ? int08 : irq_default);
}

uint32_t tick_count() {
    std::lock_guard g(lock());
    return rd32(kBiosTickAddr);
}

void note_ticks_read() {
    if (!in_interrupt()) ticks_read.store(true, std::memory_order_relaxed);
}

void bios_reset(int64_t ticks) {
    // A program that reads the tick count (or the midnight flag) from memory
    // reads it up to date, as from INT 1Ah.
    watch_memory(kBiosTickAddr, kBiosTickAddr + 4, [] {
        sync_clock();
        note_ticks_read();
    });
    for (uint8_t v = 0x08; v <= 0x0F; ++v) setvect(v, irq_default);
    setvect(0x08, int08);
    if (ticks < 0) {
        std::time_t now_t = std::time(nullptr);
        std::tm local{};
        localtime_r(&now_t, &local);
        uint64_t secs = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
        ticks = int64_t(secs * kPitHz / 65536);
    }
    wr32(kBiosTickAddr, uint32_t(ticks % kTicksPerDay));
    uint8_t* m = ram();
    m[kCursorEnd] = 0x07;
    m[kCursorStart] = 0x06;
    m[kVideoMode] = 0x03;  // 80x25 colour text
    m[kColumns] = 80;
    last_empty_poll = ~uint64_t{0};
    wait_late = 0;
    ticks_read = false;
}

}  // namespace detail
}  // namespace pc

using pc::detail::activity_count;
using pc::detail::count_activity;

namespace pc {
namespace {
KeyTap key_tap;
KeySource key_source;

bool next_key(uint16_t* word, bool take) {
    if (key_source) return key_source(word, take);
    return take ? detail::key_take(word) : detail::key_peek(word);
}
}  // namespace

KeyTap set_key_tap(KeyTap tap) {
    std::swap(key_tap, tap);
    return tap;
}
KeySource set_key_source(KeySource source) {
    std::swap(key_source, source);
    return source;
}
bool take_buffered_key(uint16_t* word) {
    return detail::key_take(word);
}
}  // namespace pc

bool bios_key_peek(uint16_t* word) {
    pc::detail::catch_up_ahead();  // keys come with the wall clock
    pc::detail::maybe_present();
    uint16_t seen = 0;
    // A replay's keys are there or not: no idle hook to type them.
    for (int pass = 0; pass < (pc::key_source ? 1 : 2); ++pass) {
        if (pc::next_key(&seen, false)) {
            count_activity();
            pc::last_empty_poll = ~uint64_t{0};
            if (pc::key_tap) pc::key_tap(false, true, seen);
            if (word) *word = seen;
            return true;
        }
        if (pass == 0) pc::detail::run_idle_hook();
    }
    if (pc::key_tap) pc::key_tap(false, false, 0);
    // Nothing waiting. If nothing else happened since the last empty look,
    // the caller is only spinning on the keyboard: let time pass.
    const bool real = pc::mode() != pc::TimeMode::Virtual;
    if (pc::last_empty_poll == activity_count())
        pc::detail::poll_idle(pc::now() + (real ? pc::quiet_key_wait(false) : pc::from_ms(1)));
    else
        pc::idle_until(pc::now());  // still notices an exit request
    pc::last_empty_poll = activity_count();
    return false;
}

uint16_t bios_key_read() {
    pc::detail::catch_up_ahead();
    pc::wait_late = 0;  // the next wait counts from the key
    for (;;) {
        pc::detail::maybe_present();
        if (uint16_t w; pc::next_key(&w, true)) {
            count_activity();
            pc::last_empty_poll = ~uint64_t{0};
            if (pc::key_tap) pc::key_tap(true, true, w);
            return w;
        }
        if (!pc::key_source && pc::detail::run_idle_hook() && pc::next_key(nullptr, false))
            continue;
        const bool real = pc::mode() != pc::TimeMode::Virtual;
        pc::detail::poll_idle(pc::now() + (real ? pc::quiet_key_wait(true) : pc::from_ms(1)));
    }
}

uint32_t bios_ticks() {
    pc::detail::sync_clock();
    pc::detail::note_ticks_read();
    return pc::detail::tick_count();
}

int bios_wait_us(uint32_t us) {
    count_activity();
    pc::detail::sync_clock();
    // A wait counts from the instant the last one was due to end, not from
    // when its thread got to run again: a text typed out letter by letter
    // keeps its pace, however late each wait wakes. (Only by a little: a
    // longer hold, a suspended game, is no lateness to make up.)
    const pc::Clocks t = pc::now();
    const pc::Clocks until = t - std::min(pc::wait_late, t) + pc::from_us(us);
    // Waited out a frame at a time, so that what the program drew before or
    // during the wait (a text typed out letter by letter) reaches the screen.
    const pc::Clocks frame = pc::from_us(1000000 / 70);
    for (pc::Clocks t = pc::now(); t < until; t = pc::now()) {
        pc::idle_until(std::min(until, t + frame));
        pc::detail::maybe_present();
    }
    const pc::Clocks late = pc::now() - until;
    pc::wait_late = pc::now() > until && late < pc::kMaxLate ? late : 0;
    return 0;
}

uint16_t bios_get_cursor_shape() {
    const uint8_t* m = pc::detail::ram();
    return uint16_t(m[pc::kCursorStart] << 8 | m[pc::kCursorEnd]);
}

void bios_set_cursor_shape(uint16_t shape) {
    uint8_t* m = pc::detail::ram();
    count_activity();
    m[pc::kCursorEnd] = uint8_t(shape);
    m[pc::kCursorStart] = uint8_t(shape >> 8);
}

void bios_set_cursor_pos(uint8_t page, uint8_t row, uint8_t col) {
    uint8_t* m = pc::detail::ram();
    count_activity();
    if (page > 7) return;
    m[pc::kCursorPos + 2 * page] = col;
    m[pc::kCursorPos + 1 + 2 * page] = row;
}

namespace pc::detail {

void bios_cursor(Frame& f) {
    const uint8_t* m = ram();
    f.cursor_shape = bios_get_cursor_shape();
    f.cursor_col = m[kCursorPos];
    f.cursor_row = m[kCursorPos + 1];
}

}  // namespace pc::detail
