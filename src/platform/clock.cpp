// Time: the event queue that drives it in its three modes, the machine
// thread of real time, and the host's pump that may run the events for it.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>
#include <vector>

#ifdef __linux__
#include <pthread.h>
#endif

#include "platform/internal.h"

// A build without threads (a page without cross-origin isolation) has no
// machine thread: real time there is TimeMode::SingleThread.
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
#define PC_MACHINE_THREAD 0
#else
#define PC_MACHINE_THREAD 1
#endif

namespace pc {
namespace {

using SteadyClock = std::chrono::steady_clock;

struct Event {
    Clocks when;
    EventId id;
    std::function<void()> fn;
    std::function<bool()> unseen;
};

// The interrupt lock guards the events and the virtual time.
struct Clock {
    TimeMode mode = TimeMode::Virtual;
    Options options;
    Clocks vnow = 0;
    SteadyClock::time_point t0 = SteadyClock::now();
    std::vector<Event> events;  // sorted by (when, id)
    EventId next_id = 1;

    // Real mode: the machine thread.
    std::thread thread;
    std::condition_variable_any wake;
    bool stop = false;
    // When the machine thread's sleep ends (0 while it is awake): a new
    // event wakes it only if it is needed before.
    Clocks machine_deadline = 0;
};

Clock& clk() {
    static Clock c;
    return c;
}

// Real time: the instant of the event whose handler runs on this thread (0:
// none). A handler runs at its instant, however late its thread got to it:
// what it starts (the card's next block) starts then, as on the machine.
thread_local Clocks t_event_time = 0;

// Takes the event at `i` out of the queue and runs it (lock held); in
// virtual time time steps to it.
void run_event(size_t i) {
    auto& c = clk();
    Event e = std::move(c.events[i]);
    c.events.erase(c.events.begin() + ptrdiff_t(i));
    if (c.mode != TimeMode::Real && e.when > c.vnow) c.vnow = e.when;
    const Clocks outer = t_event_time;
    t_event_time = c.mode == TimeMode::Real ? std::max<Clocks>(e.when, 1) : 0;
    ++detail::t_interrupt_depth;
    e.fn();
    --detail::t_interrupt_depth;
    detail::pic_deliver();  // the interrupts it raised, at its instant too
    t_event_time = outer;
}

// An event that nobody can see yet waits at most this long for one that
// someone can (it never waits in virtual time).
constexpr Clocks kUnseenLag = kPitHz;

// A host thread's promise to run the events due (set_event_pump()), and
// when it last did. The machine thread takes the events over once the pump
// has not run for kPumpStall: a device that stops asking costs one hiccup
// of that length, and a pump that runs costs the machine thread a few
// wake-ups a second.
std::atomic<bool> g_pump{false};
Clocks g_last_pump = 0;  // lock held
constexpr Clocks kPumpStall = kPitHz / 4;

// When the machine thread must run an event at the latest (lock held): one
// nobody sees runs with the next seen one, when the foreground reads what
// it changes (settle()), or a second late at most; one the pump will run
// once the pump has stalled; the others at their instant.
Clocks needed_by(const Event& e) {
    if (e.unseen && e.unseen()) return e.when + kUnseenLag;
    if (clk().mode == TimeMode::Real && g_pump.load(std::memory_order_relaxed))
        return std::max(e.when, g_last_pump + kPumpStall);
    return e.when;
}

#if PC_MACHINE_THREAD
void machine_thread() {
    auto& c = clk();
    std::unique_lock lk(detail::lock());
    while (!c.stop) {
        Clocks next = detail::next_needed_event();
        c.machine_deadline = next;
        if (next == kForever)
            c.wake.wait(lk);
        else if (next > now())
            c.wake.wait_until(lk, detail::real_time_of(next));
        c.machine_deadline = 0;
        if (c.stop) break;
        detail::run_due(now());
    }
}
#endif

}  // namespace

// ---- Life cycle and time ------------------------------------------------------

namespace detail {

void clock_reset(const Options& options) {
#if !PC_MACHINE_THREAD
    if (options.mode == TimeMode::Real)
        throw std::logic_error("no threads in this build: real time is TimeMode::SingleThread");
#endif
    auto& c = clk();
    std::lock_guard g(lock());
    c.options = options;
    c.mode = options.mode;
    c.events.clear();
    c.vnow = 0;
    c.t0 = SteadyClock::now();
    c.stop = false;
    c.machine_deadline = 0;
    g_last_pump = 0;
}

void clock_start() {
#if PC_MACHINE_THREAD
    auto& c = clk();
    if (c.mode != TimeMode::Real) return;
    c.thread = std::thread(machine_thread);
#ifdef __linux__
    pthread_setname_np(c.thread.native_handle(), "pc-machine");  // for top, perf and tests
#endif
#endif
}

void clock_stop() {
    auto& c = clk();
    if (!c.thread.joinable()) return;
    {
        std::lock_guard g(lock());
        c.stop = true;
    }
    c.wake.notify_all();
    c.thread.join();
}

void wake_machine() {
    clk().wake.notify_all();
}

Clocks time_limit() {
    return clk().options.time_limit;
}

// Runs every event due by `t`, in their order.
void run_due(Clocks t) {
    auto& c = clk();
    std::lock_guard g(lock());
    while (!c.events.empty() && c.events.front().when <= t) run_event(0);
}

// Virtual time: runs what falls due and then stands at `t` (never back).
void run_virtual_until(Clocks t) {
    run_due(t);
    std::lock_guard g(lock());
    if (t > clk().vnow) clk().vnow = t;
}

// What nobody sees falls due on the way (the tick count under the BIOS's
// own handler): it counts now. The rest runs at its instant.
void run_unseen_until(Clocks t) {
    auto& c = clk();
    std::lock_guard g(lock());
    for (size_t i = 0; i < c.events.size() && c.events[i].when <= t;) {
        if (c.events[i].unseen && c.events[i].unseen())
            run_event(i);
        else
            ++i;
    }
}

// The wall clock since reset, in PIT clocks.
Clocks wall_now() {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(SteadyClock::now() - clk().t0);
    return Clocks(ns.count()) * kPitHz / 1000000000ull;
}

SteadyClock::time_point real_time_of(Clocks t) {
    auto ns = std::chrono::nanoseconds(static_cast<int64_t>(t * 1000000000ull / kPitHz));
    return clk().t0 + ns;
}

// When the machine thread must next wake (lock held).
Clocks next_needed_event() {
    std::lock_guard g(lock());
    Clocks next = kForever;
    for (const Event& e : clk().events) {
        if (e.when >= next) break;
        next = std::min(next, needed_by(e));
    }
    return next;
}

Clocks next_event() {
    auto& c = clk();
    std::lock_guard g(lock());
    return c.events.empty() ? kForever : c.events.front().when;
}

// Single-threaded real time: the machine's time moves to the wall clock,
// running every event due on the way at its own instant, as the machine
// thread would have. Not from a handler (time stands at its event there);
// while interrupts are disabled time moves on but the events wait for
// enable(), as the machine thread would wait for the lock.
void catch_up() {
    auto& c = clk();
    if (c.mode != TimeMode::SingleThread || in_interrupt()) return;
    const Clocks wall = wall_now();
    if (!cli_active()) run_due(wall);
    std::lock_guard g(lock());
    if (wall > c.vnow) c.vnow = wall;
}

// The events that fell due and that the machine thread let wait, since
// nobody could see them: run before someone looks (not from a handler, nor
// while interrupts are disabled; single-threaded, time moves on too).
void settle() {
    auto& c = clk();
    if (c.mode == TimeMode::SingleThread) return catch_up();
    if (c.mode == TimeMode::Real && !in_interrupt() && !cli_active()) run_due(now());
}

void sync_clock() {
    settle();
}

}  // namespace detail

TimeMode mode() {
    return clk().mode;
}

Clocks now() {
    auto& c = clk();
    if (c.mode != TimeMode::Real) return c.vnow;
    if (t_event_time) return t_event_time;
    return detail::wall_now();
}

void set_event_pump(bool on) {
    {
        std::lock_guard g(detail::lock());
        g_pump = on;
        g_last_pump = now();
    }
    clk().wake.notify_all();  // the machine thread looks again at its deadline
}

void pump_events() {
    auto& c = clk();
    std::lock_guard g(detail::lock());
    if (c.mode != TimeMode::Real || detail::in_interrupt()) return;
    g_last_pump = now();
    detail::run_due(g_last_pump);
}

EventId schedule_at(Clocks when, std::function<void()> fn, std::function<bool()> unseen) {
    auto& c = clk();
    EventId id;
    bool sooner;
    {
        std::lock_guard g(detail::lock());
        id = c.next_id++;
        Event e{when, id, std::move(fn), std::move(unseen)};
        sooner = needed_by(e) < c.machine_deadline;
        auto pos = std::upper_bound(c.events.begin(), c.events.end(), e,
                                    [](const Event& a, const Event& b) { return a.when < b.when; });
        c.events.insert(pos, std::move(e));
    }
    if (sooner) c.wake.notify_all();
    return id;
}

void cancel(EventId id) {
    auto& c = clk();
    std::lock_guard g(detail::lock());
    std::erase_if(c.events, [id](const Event& e) { return e.id == id; });
}

}  // namespace pc
