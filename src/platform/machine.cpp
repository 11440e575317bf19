// The machine's core: memory, the I/O bus, interrupt vectors, the event
// queue that drives time and the keyboard buffer. The bus knows no device:
// each device maps its own ports (bios.cpp holds the BIOS).
#include "platform/machine.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <map>
#include <memory>
#include <new>
#include <thread>
#include <vector>

#ifdef __linux__
#include <pthread.h>
#endif

// A build without threads (a page without cross-origin isolation) has no
// machine thread: real time there is TimeMode::SingleThread.
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
#define PC_MACHINE_THREAD 0
#else
#define PC_MACHINE_THREAD 1
#endif

#include "platform/devices.h"
#include "platform/internal.h"

namespace pc {
namespace {

using SteadyClock = std::chrono::steady_clock;

struct Event {
    Clocks when;
    EventId id;
    std::function<void()> fn;
    std::function<bool()> unseen;
};

struct PortHandler {
    PortRead read;
    PortWrite write;
    PortPoll poll;
};

void iret() {}

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

template <typename T>
T* zeroed(size_t n) {
    void* p = std::calloc(n, sizeof(T));
    if (!p) throw std::bad_alloc();
    return static_cast<T*>(p);
}

struct State {
    TimeMode mode = TimeMode::Virtual;
    Options options;

    // Memory and the port map come from calloc: fresh pages are zero without
    // being touched, so a machine that uses little of its memory never pays
    // for clearing the rest. `fresh` holds until the first reset, which then
    // has nothing to clear.
    std::unique_ptr<uint8_t[], FreeDeleter> mem{zeroed<uint8_t>(detail::kMemSize)};
    std::array<isr_t, 256> vectors{};
    std::vector<PortHandler> handlers;
    std::unique_ptr<uint16_t[], FreeDeleter> port_map{
        zeroed<uint16_t>(0x10000)};  // 0 = nothing there
    bool fresh = true;
    std::function<void(uint16_t, uint8_t, bool)> port_trace;
    std::atomic<bool> tracing{false};

    // Time and events (the interrupt lock guards them).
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

    // Keyboard buffer, filled by the host thread.
    std::mutex key_mutex;
    std::condition_variable key_cv;
    std::array<uint16_t, 16> keys{};
    unsigned key_head = 0, key_tail = 0;
    uint64_t keys_pushed = 0;  // every key ever queued: a wait wakes on a new one
    // Every change a handler made to the picture while the foreground waited
    // for a key: the wait wakes to show it.
    uint64_t nudges = 0;
    std::atomic<bool> key_waiting{false};
    // What a wait for a key wakes on: a new key or a nudge (key_mutex held).
    uint64_t key_wakes() const { return keys_pushed + nudges; }

    std::atomic<bool> exit_requested{false};
    std::atomic<int> exit_code{0};

    std::function<void(const Frame&)> frame_sink;
    std::function<void()> idle_hook;
    std::function<void(uint32_t)> yield_hook;
    uint64_t last_presented = ~uint64_t{0};
    Frame shown;  // what was last handed to the display

    // Counted by the foreground and by handlers on the machine thread.
    std::atomic<uint64_t> activity{0};

    // ahead_limit()'s answer to "is a new picture waiting for its frame?",
    // as of this activity count and this last frame shown.
    uint64_t limit_activity = ~uint64_t{0}, limit_shown = ~uint64_t{0};
    bool limit_picture = false;

    // Conventional memory handed out by dos_alloc: start -> size.
    std::map<uint32_t, uint32_t> blocks;
};

[[gnu::always_inline]] inline State& st() {
    static State s;
    return s;
}

std::recursive_mutex g_lock;
thread_local int t_cli_depth = 0;
thread_local int t_interrupt_depth = 0;  // handlers running on this thread
// Real time: the instant of the event whose handler runs on this thread (0:
// none). A handler runs at its instant, however late its thread got to it:
// what it starts (the card's next block) starts then, as on the machine.
thread_local Clocks t_event_time = 0;

// Takes the event at `i` out of the queue and runs it (lock held); in
// virtual time time steps to it.
void run_event(size_t i) {
    auto& s = st();
    Event e = std::move(s.events[i]);
    s.events.erase(s.events.begin() + ptrdiff_t(i));
    if (s.mode != TimeMode::Real && e.when > s.vnow) s.vnow = e.when;
    const Clocks outer = t_event_time;
    t_event_time = s.mode == TimeMode::Real ? std::max<Clocks>(e.when, 1) : 0;
    ++t_interrupt_depth;
    e.fn();
    --t_interrupt_depth;
    detail::pic_deliver();  // the interrupts it raised, at its instant too
    t_event_time = outer;
}

// Runs every event due by `t`, in their order.
void run_due(Clocks t) {
    auto& s = st();
    std::lock_guard g(g_lock);
    while (!s.events.empty() && s.events.front().when <= t) run_event(0);
}

// The wall clock since reset, in PIT clocks.
Clocks wall_now() {
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(SteadyClock::now() - st().t0);
    return Clocks(ns.count()) * kPitHz / 1000000000ull;
}

SteadyClock::time_point real_time_of(Clocks c) {
    auto ns = std::chrono::nanoseconds(static_cast<int64_t>(c * 1000000000ull / kPitHz));
    return st().t0 + ns;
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
    if (st().mode == TimeMode::Real && g_pump.load(std::memory_order_relaxed))
        return std::max(e.when, g_last_pump + kPumpStall);
    return e.when;
}

// When the machine thread must next wake (lock held).
Clocks next_needed_event() {
    Clocks next = kForever;
    for (const Event& e : st().events) {
        if (e.when >= next) break;
        next = std::min(next, needed_by(e));
    }
    return next;
}

#if PC_MACHINE_THREAD
void machine_thread() {
    auto& s = st();
    std::unique_lock lk(g_lock);
    while (!s.stop) {
        Clocks next = next_needed_event();
        s.machine_deadline = next;
        if (next == kForever)
            s.wake.wait(lk);
        else if (next > now())
            s.wake.wait_until(lk, real_time_of(next));
        s.machine_deadline = 0;
        if (s.stop) break;
        run_due(now());
    }
}
#endif

// Single-threaded real time: the machine's time moves to the wall clock,
// running every event due on the way at its own instant, as the machine
// thread would have. Not from a handler (time stands at its event there);
// while interrupts are disabled time moves on but the events wait for
// enable(), as the machine thread would wait for the lock.
void catch_up() {
    auto& s = st();
    if (s.mode != TimeMode::SingleThread || t_interrupt_depth) return;
    const Clocks wall = wall_now();
    if (!t_cli_depth) run_due(wall);
    std::lock_guard g(g_lock);
    if (wall > s.vnow) s.vnow = wall;
}

// The events that fell due and that the machine thread let wait, since
// nobody could see them: run before someone looks (not from a handler, nor
// while interrupts are disabled; single-threaded, time moves on too).
void settle() {
    auto& s = st();
    if (s.mode == TimeMode::SingleThread) return catch_up();
    if (s.mode == TimeMode::Real && !t_interrupt_depth && !t_cli_depth) run_due(now());
}

void check_exit() {
    auto& s = st();
    if (s.exit_requested.load()) throw Exit(s.exit_code.load());
}

}  // namespace

// ---- Life cycle ---------------------------------------------------------------

void reset(const Options& options) {
#if !PC_MACHINE_THREAD
    if (options.mode == TimeMode::Real)
        throw std::logic_error("no threads in this build: real time is TimeMode::SingleThread");
#endif
    power_off();
    detail::g_ahead = 0;  // a new machine's clock starts with the wall clock
    auto& s = st();
    std::lock_guard g(g_lock);
    s.options = options;
    s.mode = options.mode;
    if (!s.fresh) {
        std::fill_n(s.mem.get(), detail::kMemSize, 0);
        std::fill_n(s.port_map.get(), 0x10000, 0);
    }
    s.fresh = false;
    s.handlers.clear();
    s.handlers.push_back({});  // index 0: nothing
    s.port_trace = nullptr;
    s.tracing = false;
    s.events.clear();
    s.vnow = 0;
    s.t0 = SteadyClock::now();
    s.stop = false;
    s.machine_deadline = 0;
    g_last_pump = 0;
    {
        std::lock_guard k(s.key_mutex);
        s.key_head = s.key_tail = 0;
    }
    s.exit_requested = false;
    s.exit_code = 0;
    s.frame_sink = nullptr;
    s.idle_hook = nullptr;
    s.yield_hook = nullptr;
    s.last_presented = ~uint64_t{0};
    s.blocks.clear();

    s.vectors.fill(iret);
    detail::bios_reset(options.start_ticks);

    pic_reset();
    pit_reset();
    vga_reset();
    dma_reset();
    sb_reset();
    s.activity = 0;
    s.limit_activity = s.limit_shown = ~uint64_t{0};

#if PC_MACHINE_THREAD
    if (s.mode == TimeMode::Real) {
        s.thread = std::thread(machine_thread);
#ifdef __linux__
        pthread_setname_np(s.thread.native_handle(), "pc-machine");  // for top, perf and tests
#endif
    }
#endif
}

void power_off() {
    auto& s = st();
    if (s.thread.joinable()) {
        {
            std::lock_guard g(g_lock);
            s.stop = true;
        }
        s.wake.notify_all();
        s.thread.join();
    }
}

TimeMode mode() {
    return st().mode;
}

Clocks now() {
    auto& s = st();
    if (s.mode != TimeMode::Real) return s.vnow;
    if (t_event_time) return t_event_time;
    return wall_now();
}

// ---- Host side ----------------------------------------------------------------

void push_key(uint16_t word) {
    auto& s = st();
    {
        std::lock_guard g(s.key_mutex);
        unsigned next = (s.key_tail + 1) % s.keys.size();
        if (next == s.key_head) return;  // full: the BIOS would beep
        s.keys[s.key_tail] = word;
        s.key_tail = next;
        ++s.keys_pushed;
    }
    s.key_cv.notify_all();
}

namespace detail {
void note_picture_change() {
    auto& s = st();
    if (!t_interrupt_depth || !s.key_waiting.load(std::memory_order_relaxed)) return;
    {
        std::lock_guard g(s.key_mutex);
        if (!s.key_waiting) return;
        s.key_waiting = false;  // one wake is enough
        ++s.nudges;
    }
    s.key_cv.notify_all();
}
}  // namespace detail

void request_exit(int code) {
    auto& s = st();
    s.exit_code = code;
    s.exit_requested = true;
    s.key_cv.notify_all();
}

bool exit_requested() {
    return st().exit_requested.load();
}

void set_event_pump(bool on) {
    {
        std::lock_guard g(g_lock);
        g_pump = on;
        g_last_pump = now();
    }
    st().wake.notify_all();  // the machine thread looks again at its deadline
}

void pump_events() {
    auto& s = st();
    std::lock_guard g(g_lock);
    if (s.mode != TimeMode::Real || t_interrupt_depth) return;
    g_last_pump = now();
    run_due(g_last_pump);
}

void set_frame_sink(std::function<void(const Frame&)> sink) {
    std::lock_guard g(g_lock);
    st().frame_sink = std::move(sink);
    st().last_presented = ~uint64_t{0};
}

Frame snapshot() {
    std::lock_guard g(g_lock);
    Frame f;
    detail::vga_fill_frame(f);
    detail::bios_cursor(f);
    return f;
}

void set_idle_hook(std::function<void()> hook) {
    st().idle_hook = std::move(hook);
}

void set_yield_hook(std::function<void(uint32_t max_us)> hook) {
    st().yield_hook = std::move(hook);
}

void set_port_trace(std::function<void(uint16_t, uint8_t, bool)> trace) {
    std::lock_guard g(g_lock);
    st().tracing = bool(trace);
    st().port_trace = std::move(trace);
}

// ---- Device side ----------------------------------------------------------------

void map_ports(uint16_t first, uint16_t last, PortRead read, PortWrite write, PortPoll poll) {
    auto& s = st();
    std::lock_guard g(g_lock);
    s.handlers.push_back({std::move(read), std::move(write), std::move(poll)});
    auto index = uint16_t(s.handlers.size() - 1);
    for (uint32_t p = first; p <= last; ++p) s.port_map[p] = index;
}

EventId schedule_at(Clocks when, std::function<void()> fn, std::function<bool()> unseen) {
    auto& s = st();
    EventId id;
    bool sooner;
    {
        std::lock_guard g(g_lock);
        id = s.next_id++;
        Event e{when, id, std::move(fn), std::move(unseen)};
        sooner = needed_by(e) < s.machine_deadline;
        auto pos = std::upper_bound(s.events.begin(), s.events.end(), e,
                                    [](const Event& a, const Event& b) { return a.when < b.when; });
        s.events.insert(pos, std::move(e));
    }
    if (sooner) s.wake.notify_all();
    return id;
}

void cancel(EventId id) {
    auto& s = st();
    std::lock_guard g(g_lock);
    std::erase_if(s.events, [id](const Event& e) { return e.id == id; });
}

void raise_irq(uint8_t line) {
    detail::pic_request(line);
}

namespace {

// Single-threaded real time: runs the events as the wall clock reaches them
// and gives the host its turn between them, until `when` or a key.
bool idle_single_thread(Clocks when, bool wake_on_key) {
    auto& s = st();
    uint64_t pushed;
    {
        std::lock_guard k(s.key_mutex);
        pushed = s.key_wakes();
    }
    for (;;) {
        catch_up();
        check_exit();
        if (s.vnow >= when) return true;
        Clocks next = when;
        {
            std::lock_guard g(g_lock);
            next = std::min(next, next_needed_event());
        }
        const Clocks wall = wall_now();
        if (next <= wall) continue;  // fell due meanwhile
        const uint64_t us = ((next - wall) * 1000000 + kPitHz - 1) / kPitHz;
        const uint32_t max_us = uint32_t(std::min<uint64_t>(us, kMaxYieldUs));
        if (s.yield_hook) {
            s.yield_hook(max_us);
        } else {
            // A host without a hook still hears keys and exit requests from
            // its other threads.
            std::unique_lock lk(s.key_mutex);
            s.key_cv.wait_for(lk, std::chrono::microseconds(max_us), [&] {
                return s.exit_requested.load() || (wake_on_key && s.key_wakes() != pushed);
            });
        }
        bool key = false;
        if (wake_on_key) {
            std::lock_guard k(s.key_mutex);
            key = s.key_wakes() != pushed;
        }
        if (key) {
            catch_up();
            check_exit();
            return false;
        }
    }
}

// Single-threaded real time: the host's turns until the wall clock reaches
// `when`, the events running as it does; neither keys nor an exit request
// end it early (the program's next wait hears them), but an exit request
// ends the host's turns.
void yield_until(Clocks when) {
    auto& s = st();
    for (;;) {
        catch_up();
        const Clocks wall = wall_now();
        if (wall >= when || s.exit_requested.load()) return;
        Clocks next = when;
        {
            std::lock_guard g(g_lock);
            next = std::min(next, next_needed_event());
        }
        if (next <= wall) continue;
        const uint64_t us = ((next - wall) * 1000000 + kPitHz - 1) / kPitHz;
        const auto max_us = uint32_t(std::min<uint64_t>(us, kMaxYieldUs));
        if (s.yield_hook) {
            s.yield_hook(max_us);
        } else {
            std::unique_lock lk(s.key_mutex);
            s.key_cv.wait_for(lk, std::chrono::microseconds(max_us),
                              [&] { return s.exit_requested.load(); });
        }
    }
}

}  // namespace

bool idle_until(Clocks when, bool wake_on_key) {
    auto& s = st();
    ++s.activity;
    check_exit();
    if (s.mode == TimeMode::Virtual) {
        if (s.options.time_limit && when > s.options.time_limit) {
            run_due(s.options.time_limit);
            s.vnow = s.options.time_limit;
            throw Halt();
        }
        run_due(when);
        if (when > s.vnow) s.vnow = when;
        return true;
    }
    if (s.mode == TimeMode::SingleThread) return idle_single_thread(when, wake_on_key);
    // The foreground's clock may be ahead: its wait ends there at the earliest.
    when = std::max(when, detail::g_ahead.load(std::memory_order_relaxed));
    // A wait that is already over needs no trip through the kernel.
    if (when <= now()) return true;
    std::unique_lock lk(s.key_mutex);
    auto deadline = real_time_of(when);
    // Only a key typed during the wait ends it: keys already queued are the
    // program's to read when it wants them (a held key fills the buffer
    // faster than a game reads it, and must not turn its waits into spins).
    const uint64_t pushed = s.key_wakes();
    if (wake_on_key) s.key_waiting = true;
    bool woke = s.key_cv.wait_until(lk, deadline, [&] {
        return s.exit_requested.load() || (wake_on_key && s.key_wakes() != pushed);
    });
    s.key_waiting = false;
    lk.unlock();
    check_exit();
    return !woke;
}

namespace detail {

std::recursive_mutex& lock() {
    return g_lock;
}
uint8_t* ram() {
    return st().mem.get();
}
uint64_t activity_count() {
    return st().activity;
}
void count_activity() {
    catch_up_ahead();
    ++st().activity;
}

bool key_peek(uint16_t* word) {
    auto& s = st();
    std::lock_guard g(s.key_mutex);
    if (s.key_head == s.key_tail) return false;
    if (word) *word = s.keys[s.key_head];
    return true;
}

bool key_take(uint16_t* word) {
    auto& s = st();
    std::lock_guard g(s.key_mutex);
    if (s.key_head == s.key_tail) return false;
    *word = s.keys[s.key_head];
    s.key_head = (s.key_head + 1) % s.keys.size();
    return true;
}

Clocks next_event() {
    auto& s = st();
    std::lock_guard g(g_lock);
    return s.events.empty() ? kForever : s.events.front().when;
}

bool run_idle_hook() {
    auto& s = st();
    if (!s.idle_hook || s.mode != TimeMode::Virtual) return false;
    s.idle_hook();
    return true;
}
void sync_clock() {
    settle();
}
bool in_interrupt() {
    return t_interrupt_depth > 0;
}
bool cli_active() {
    return t_cli_depth > 0;
}

void run_interrupt(uint8_t vector) {
    auto& s = st();
    std::lock_guard g(g_lock);
    ++t_interrupt_depth;
    s.vectors[vector]();
    --t_interrupt_depth;
}

void maybe_present() {
    auto& s = st();
    if (!s.frame_sink) return;
    Clocks t = std::max(now(), vga_beam());
    uint64_t frame = vga_frame_at(t);
    if (frame == s.last_presented) return;
    s.last_presented = frame;
    Frame f = snapshot();
    f.number = frame;
    s.frame_sink(f);
    s.shown = f;
}

// The picture (page, cursor, the colour-0 lines) differs from what the
// display was last given, or will in a frame or two: the colour-0 lines are
// those of the last whole frame, so after a change to DAC entry 0 the next
// frames still differ until one has been all of the new colour.
static bool page_changed() {
    auto& s = st();
    if (!s.frame_sink || s.last_presented == ~uint64_t{0}) return false;
    Frame f = snapshot();
    const Rgb6 c0 = dac_entry(0);
    return f.page != s.shown.page || f.cursor_shape != s.shown.cursor_shape ||
           f.cursor_row != s.shown.cursor_row || f.cursor_col != s.shown.cursor_col ||
           std::any_of(s.shown.color0.begin(), s.shown.color0.end(),
                       [c0](Rgb6 c) { return c != c0; });
}

Clocks program_now() {
    const Clocks t = now();
    if (t_interrupt_depth) return t;
    return std::max(t, g_ahead.load(std::memory_order_relaxed));
}

void run_ahead(Clocks t) {
    auto& s = st();
    if (s.mode == TimeMode::Virtual || t <= g_ahead.load(std::memory_order_relaxed)) return;
    g_ahead = t;
    // What nobody sees falls due on the way (the tick count under the
    // BIOS's own handler): it counts now. The rest runs at its instant.
    std::lock_guard g(g_lock);
    for (size_t i = 0; i < s.events.size() && s.events[i].when <= t;) {
        if (s.events[i].unseen && s.events[i].unseen())
            run_event(i);
        else
            ++i;
    }
}

constexpr Clocks kMaxAhead = kPitHz / 4;

Clocks ahead_limit() {
    auto& s = st();
    if (s.mode == TimeMode::Virtual) return 0;
    // Never far: a loop that polls nothing but the clock still sleeps, and
    // hears an exit request, a few times a second.
    Clocks limit = now() + kMaxAhead;
    if (s.frame_sink) {
        if (s.activity != s.limit_activity || s.last_presented != s.limit_shown) {
            s.limit_activity = s.activity;
            s.limit_shown = s.last_presented;
            s.limit_picture = page_changed();
        }
        if (s.limit_picture) limit = std::min(limit, vga_next_frame_start(now()));
    }
    return limit;
}

std::atomic<Clocks> g_ahead{0};

void catch_up_ahead_slow() {
    auto& s = st();
    if (t_interrupt_depth) return;
    const Clocks a = g_ahead.load(std::memory_order_relaxed);
    if (s.mode == TimeMode::SingleThread) {
        // The host has its turns until the wall clock is there (the events
        // due on the way run at their instants).
        yield_until(a);
        if (now() >= a || s.exit_requested.load()) g_ahead = 0;
        return;
    }
    if (now() < a) {
        // Not woken by keys: they are read once the clock is there. An exit
        // request is thrown by the program's next wait.
        std::unique_lock lk(s.key_mutex);
        s.key_cv.wait_until(lk, real_time_of(a + 1),
                            [&] { return s.exit_requested.load() || now() >= a; });
    }
    if (now() >= a) g_ahead = 0;
}

void poll_idle(Clocks when) {
    auto& s = st();
    catch_up();
    if (s.mode != TimeMode::Virtual) {
        // Waking every few hundred microseconds would cost more than the
        // precision is worth to anything that polls a clock.
        when = std::max(when, now() + from_us(2000));
        // What the program drew since the last frame shows with the next one,
        // not when a long wait for a key happens to end.
        // (Only a wait that reaches past that frame needs to look.)
        const Clocks frame = vga_next_frame_start(now());
        if (when > frame && page_changed()) when = frame;
    }
    Clocks next_event = kForever;
    {
        std::lock_guard g(g_lock);
        if (!s.events.empty()) next_event = s.events.front().when;
    }
    if (s.mode == TimeMode::Virtual) when = std::min(when, std::max(next_event, s.vnow));
    idle_until(when, true);
}

}  // namespace detail
}  // namespace pc

// ---- The game's view: pc.h ------------------------------------------------------

using pc::st;

void outportb(uint16_t port, uint8_t value) {
    auto& s = st();
    // Only the foreground maps ports, under the lock; a handler on the
    // machine thread holds it already. So the table can be read here.
    const auto& h = s.handlers[s.port_map[port]];
    if (!h.poll.ahead) pc::detail::catch_up_ahead();
    if (h.poll.write && h.poll.write(port, value)) {
        if (s.tracing.load(std::memory_order_relaxed)) {
            std::lock_guard g(pc::g_lock);
            if (s.port_trace) s.port_trace(port, value, true);
        }
        return;
    }
    pc::detail::catch_up_ahead();
    std::lock_guard g(pc::g_lock);
    if (!pc::t_interrupt_depth) ++s.activity;
    if (h.write) h.write(port, value);
    if (s.port_trace) s.port_trace(port, value, true);
}

uint8_t inportb(uint16_t port) {
    auto& s = st();
    const auto& h = s.handlers[s.port_map[port]];
    if (!h.poll.ahead) pc::detail::catch_up_ahead();
    if (h.poll.read) {
        uint8_t v = h.poll.read(port);
        if (s.tracing.load(std::memory_order_relaxed)) {
            std::lock_guard g(pc::g_lock);
            if (s.port_trace) s.port_trace(port, v, false);
        }
        return v;
    }
    std::lock_guard g(pc::g_lock);
    uint8_t v = h.read ? h.read(port) : 0xFF;
    if (!pc::t_interrupt_depth) ++s.activity;
    if (s.port_trace) s.port_trace(port, v, false);
    return v;
}

void outport(uint16_t port, uint16_t value) {
    std::lock_guard g(pc::g_lock);
    outportb(port, uint8_t(value));
    outportb(uint16_t(port + 1), uint8_t(value >> 8));
}

isr_t getvect(uint8_t vector) {
    std::lock_guard g(pc::g_lock);
    return st().vectors[vector];
}

void setvect(uint8_t vector, isr_t handler) {
    // What fell due runs with the handler it fell due under; the machine
    // thread then looks again at what it must wake for.
    pc::detail::catch_up_ahead();
    pc::settle();
    {
        std::lock_guard g(pc::g_lock);
        st().vectors[vector] = handler ? handler : pc::iret;
        ++st().activity;
    }
    st().wake.notify_all();
}

void geninterrupt(uint8_t vector) {
    pc::detail::catch_up_ahead();
    pc::detail::run_interrupt(vector);
    std::lock_guard g(pc::g_lock);
    pc::detail::pic_deliver();
}

void chain_intr(isr_t handler) {
    if (!handler) return;
    std::lock_guard g(pc::g_lock);
    handler();
}

void disable() {
    pc::detail::catch_up_ahead();
    if (pc::t_cli_depth == 0) pc::settle();  // what falls due from here waits for enable()
    if (pc::t_cli_depth++ == 0) pc::g_lock.lock();
}

void enable() {
    if (pc::t_cli_depth == 0) return;
    pc::t_cli_depth = 0;
    pc::detail::pic_deliver();
    pc::g_lock.unlock();
}

uint8_t peekb(uint32_t phys) {
    if (phys >= pc::detail::kMemSize) return 0xFF;
    if (phys >= kBiosTickAddr && phys <= kBiosTickAddr + 4) {
        pc::detail::sync_clock();
        pc::detail::note_ticks_read();
    }
    if (phys >= 0xA0000 &&
        (phys < pc::detail::kTextBase || phys >= pc::detail::kTextBase + pc::detail::kTextSize))
        return 0xFF;
    return st().mem[phys];
}

void pokeb(uint32_t phys, uint8_t value) {
    if (phys >= pc::detail::kMemSize) return;
    if (phys >= 0xA0000 &&
        (phys < pc::detail::kTextBase || phys >= pc::detail::kTextBase + pc::detail::kTextSize))
        return;
    pc::detail::count_activity();  // after the wall clock has caught up
    st().mem[phys] = value;
    if (phys >= pc::detail::kTextBase) pc::detail::note_picture_change();
}

uint8_t* mem_ptr(uint32_t phys, uint32_t len) {
    if (len > 0xA0000 || phys > 0xA0000 - len) return nullptr;
    return st().mem.get() + phys;
}

uint8_t vram_peek(uint16_t off) {
    if (off >= pc::detail::kTextSize) return 0xFF;
    return st().mem[pc::detail::kTextBase + off];
}

void vram_poke(uint16_t off, uint8_t value) {
    pc::detail::count_activity();  // after the wall clock has caught up
    if (off >= pc::detail::kTextSize) return;
    st().mem[pc::detail::kTextBase + off] = value;
    pc::detail::note_picture_change();
}

// Conventional memory above the first 64 KB, which the BIOS and the
// program's own image would take on a PC.
uint32_t dos_alloc(uint32_t bytes) {
    auto& s = st();
    std::lock_guard g(pc::g_lock);
    if (bytes == 0 || bytes > 0x90000) return 0;
    uint32_t size = (bytes + 15) & ~15u;
    uint32_t at = 0x10000;
    for (auto [start, len] : s.blocks) {
        if (start - at >= size) break;
        at = start + len;
    }
    if (at + size > 0xA0000) return 0;
    s.blocks[at] = size;
    return at;
}

void dos_free(uint32_t phys) {
    std::lock_guard g(pc::g_lock);
    st().blocks.erase(phys);
}
