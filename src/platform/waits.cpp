// The foreground's waits: how it lets time pass in each time mode, gives
// the host its turns, wakes on keys, and how its clock runs ahead of the
// wall clock while it only spins on the clock.
#include <algorithm>
#include <atomic>
#include <chrono>

#include "platform/internal.h"

namespace pc {
namespace {

using SteadyClock = std::chrono::steady_clock;

std::function<void()> g_idle_hook;
std::function<void(uint32_t)> g_yield_hook;

// Single-threaded real time: runs the events as the wall clock reaches them
// and gives the host its turn between them, until `when` or a key.
bool idle_single_thread(Clocks when, bool wake_on_key) {
    const uint64_t pushed = detail::key_wakes();
    for (;;) {
        detail::catch_up();
        detail::check_exit();
        if (now() >= when) return true;
        const Clocks next = std::min(when, detail::next_needed_event());
        const Clocks wall = detail::wall_now();
        if (next <= wall) continue;  // fell due meanwhile
        const uint64_t us = ((next - wall) * 1000000 + kPitHz - 1) / kPitHz;
        const uint32_t max_us = uint32_t(std::min<uint64_t>(us, kMaxYieldUs));
        if (g_yield_hook) {
            g_yield_hook(max_us);
        } else {
            // A host without a hook still hears keys and exit requests from
            // its other threads.
            detail::wait_for_input_since(pushed, std::chrono::microseconds(max_us), wake_on_key);
        }
        if (wake_on_key && detail::key_wakes() != pushed) {
            detail::catch_up();
            detail::check_exit();
            return false;
        }
    }
}

// Single-threaded real time: the host's turns until the wall clock reaches
// `when`, the events running as it does; neither keys nor an exit request
// end it early (the program's next wait hears them), but an exit request
// ends the host's turns.
void yield_until(Clocks when) {
    for (;;) {
        detail::catch_up();
        const Clocks wall = detail::wall_now();
        if (wall >= when || exit_requested()) return;
        const Clocks next = std::min(when, detail::next_needed_event());
        if (next <= wall) continue;
        const uint64_t us = ((next - wall) * 1000000 + kPitHz - 1) / kPitHz;
        const auto max_us = uint32_t(std::min<uint64_t>(us, kMaxYieldUs));
        if (g_yield_hook)
            g_yield_hook(max_us);
        else
            detail::wait_for_exit_or(SteadyClock::now() + std::chrono::microseconds(max_us),
                                     [] { return false; });
    }
}

constexpr Clocks kMaxAhead = kPitHz / 4;

}  // namespace

void set_idle_hook(std::function<void()> hook) {
    g_idle_hook = std::move(hook);
}

void set_yield_hook(std::function<void(uint32_t max_us)> hook) {
    g_yield_hook = std::move(hook);
}

bool idle_until(Clocks when, bool wake_on_key) {
    detail::note_activity();
    detail::check_exit();
    if (mode() == TimeMode::Virtual) {
        const Clocks limit = detail::time_limit();
        if (limit && when > limit) {
            detail::run_virtual_until(limit);
            throw Halt();
        }
        detail::run_virtual_until(when);
        return true;
    }
    if (mode() == TimeMode::SingleThread) return idle_single_thread(when, wake_on_key);
    // The foreground's clock may be ahead: its wait ends there at the earliest.
    when = std::max(when, detail::g_ahead.load(std::memory_order_relaxed));
    // A wait that is already over needs no trip through the kernel.
    if (when <= now()) return true;
    const bool woke = detail::wait_for_input(detail::real_time_of(when), wake_on_key);
    detail::check_exit();
    return !woke;
}

namespace detail {

std::atomic<Clocks> g_ahead{0};

void waits_reset() {
    g_ahead = 0;  // a new machine's clock starts with the wall clock
    g_idle_hook = nullptr;
    g_yield_hook = nullptr;
}

bool run_idle_hook() {
    if (!g_idle_hook || mode() != TimeMode::Virtual) return false;
    g_idle_hook();
    return true;
}

Clocks program_now() {
    const Clocks t = now();
    if (in_interrupt()) return t;
    return std::max(t, g_ahead.load(std::memory_order_relaxed));
}

void run_ahead(Clocks t) {
    if (mode() == TimeMode::Virtual || t <= g_ahead.load(std::memory_order_relaxed)) return;
    g_ahead = t;
    run_unseen_until(t);
}

Clocks ahead_limit() {
    if (mode() == TimeMode::Virtual) return 0;
    // Never far: a loop that polls nothing but the clock still sleeps, and
    // hears an exit request, a few times a second.
    Clocks limit = now() + kMaxAhead;
    if (picture_waiting()) limit = std::min(limit, vga_next_frame_start(now()));
    return limit;
}

void catch_up_ahead_slow() {
    if (in_interrupt()) return;
    const Clocks a = g_ahead.load(std::memory_order_relaxed);
    if (mode() == TimeMode::SingleThread) {
        // The host has its turns until the wall clock is there (the events
        // due on the way run at their instants).
        yield_until(a);
        if (now() >= a || exit_requested()) g_ahead = 0;
        return;
    }
    if (now() < a) {
        // Not woken by keys: they are read once the clock is there. An exit
        // request is thrown by the program's next wait.
        wait_for_exit_or(real_time_of(a + 1), [a] { return now() >= a; });
    }
    if (now() >= a) g_ahead = 0;
}

void poll_idle(Clocks when) {
    catch_up();
    if (mode() != TimeMode::Virtual) {
        // Waking every few hundred microseconds would cost more than the
        // precision is worth to anything that polls a clock.
        when = std::max(when, now() + from_us(2000));
        // What the program drew since the last frame shows with the next one,
        // not when a long wait for a key happens to end.
        // (Only a wait that reaches past that frame needs to look.)
        const Clocks frame = vga_next_frame_start(now());
        if (when > frame && page_changed()) when = frame;
    }
    if (mode() == TimeMode::Virtual) when = std::min(when, std::max(next_event(), now()));
    idle_until(when, true);
}

}  // namespace detail
}  // namespace pc
