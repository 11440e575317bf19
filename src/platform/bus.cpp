// The bus: memory with the text window and the BIOS data area, the I/O
// ports that devices map, the interrupt vectors, and CLI/STI with the
// interrupt lock. It knows no device: each maps its own ports, and the BIOS
// watches its tick count in memory.
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>
#include <vector>

#include "platform/internal.h"

namespace pc {
namespace {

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

struct PortHandler {
    PortRead read;
    PortWrite write;
    PortPoll poll;
};

struct MemoryWatch {
    uint32_t first, last;
    std::function<void()> read;
};

struct Bus {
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
    std::vector<MemoryWatch> watches;
    std::function<void(uint16_t, uint8_t, bool)> port_trace;
    std::atomic<bool> tracing{false};
    // Counted by the foreground and by handlers on the machine thread.
    std::atomic<uint64_t> activity{0};
};

[[gnu::always_inline]] inline Bus& bus() {
    static Bus b;
    return b;
}

std::recursive_mutex g_lock;

}  // namespace

namespace detail {

thread_local int t_cli_depth = 0;
thread_local int t_interrupt_depth = 0;

void bus_reset() {
    auto& b = bus();
    std::lock_guard g(g_lock);
    if (!b.fresh) {
        std::fill_n(b.mem.get(), kMemSize, 0);
        std::fill_n(b.port_map.get(), 0x10000, 0);
    }
    b.fresh = false;
    b.handlers.clear();
    b.handlers.push_back({});  // index 0: nothing
    b.watches.clear();
    b.port_trace = nullptr;
    b.tracing = false;
    b.vectors.fill(iret);
}

void bus_reset_activity() {
    bus().activity = 0;
}

void watch_memory(uint32_t first, uint32_t last, std::function<void()> read) {
    std::lock_guard g(g_lock);
    bus().watches.push_back({first, last, std::move(read)});
}

std::recursive_mutex& lock() {
    return g_lock;
}
uint8_t* ram() {
    return bus().mem.get();
}
uint64_t activity_count() {
    return bus().activity;
}
void note_activity() {
    ++bus().activity;
}
void count_activity() {
    catch_up_ahead();
    ++bus().activity;
}
bool in_interrupt() {
    return t_interrupt_depth > 0;
}
bool cli_active() {
    return t_cli_depth > 0;
}

void run_interrupt(uint8_t vector) {
    auto& b = bus();
    std::lock_guard g(g_lock);
    ++t_interrupt_depth;
    b.vectors[vector]();
    --t_interrupt_depth;
}

}  // namespace detail

void map_ports(uint16_t first, uint16_t last, PortRead read, PortWrite write, PortPoll poll) {
    auto& b = bus();
    std::lock_guard g(g_lock);
    b.handlers.push_back({std::move(read), std::move(write), std::move(poll)});
    auto index = uint16_t(b.handlers.size() - 1);
    for (uint32_t p = first; p <= last; ++p) b.port_map[p] = index;
}

void set_port_trace(std::function<void(uint16_t, uint8_t, bool)> trace) {
    std::lock_guard g(g_lock);
    bus().tracing = bool(trace);
    bus().port_trace = std::move(trace);
}

void raise_irq(uint8_t line) {
    detail::pic_request(line);
}

}  // namespace pc

// ---- The game's view: pc.h ------------------------------------------------------

using pc::bus;
using pc::detail::t_cli_depth;
using pc::detail::t_interrupt_depth;

namespace pc::detail {

// The accesses that need no wait: a device's quick answer to a poll, and a
// plain write. Between two frames a program that shows a band polls the
// status register about two thousand times and writes the DAC five hundred;
// in the page every function that may wait costs about twice as much to
// call (its stack can be switched), so these two take no wait at all, and
// the page's build lets no stack switch pass through them. They answer
// false, having done nothing, when the access may wait: the clock is ahead
// of the wall clock, the port is polled through `PortPoll::write`, or the
// accesses are traced.
[[gnu::noinline]] bool quick_in(uint16_t port, uint8_t* value) {
    auto& b = bus();
    const auto& h = b.handlers[b.port_map[port]];
    if (!h.poll.quick || b.tracing.load(std::memory_order_relaxed)) return false;
    if (!h.poll.ahead && g_ahead.load(std::memory_order_relaxed)) return false;
    return h.poll.quick(port, value);
}

[[gnu::noinline]] bool quick_out(uint16_t port, uint8_t value) {
    auto& b = bus();
    const auto& h = b.handlers[b.port_map[port]];
    if (h.poll.write || b.tracing.load(std::memory_order_relaxed) ||
        g_ahead.load(std::memory_order_relaxed))
        return false;
    std::lock_guard g(pc::g_lock);
    if (!t_interrupt_depth) ++b.activity;
    if (h.write) h.write(port, value);
    return true;
}

}  // namespace pc::detail

void pc::detail::bus_out(uint16_t port, uint8_t value) {
    auto& b = bus();
    // Only the foreground maps ports, under the lock; a handler on the
    // machine thread holds it already. So the table can be read here.
    const auto& h = b.handlers[b.port_map[port]];
    if (!h.poll.ahead) pc::detail::catch_up_ahead();
    if (h.poll.write && h.poll.write(port, value)) {
        if (b.tracing.load(std::memory_order_relaxed)) {
            std::lock_guard g(pc::g_lock);
            if (b.port_trace) b.port_trace(port, value, true);
        }
        return;
    }
    pc::detail::catch_up_ahead();
    std::lock_guard g(pc::g_lock);
    if (!t_interrupt_depth) ++b.activity;
    if (h.write) h.write(port, value);
    if (b.port_trace) b.port_trace(port, value, true);
}

uint8_t pc::detail::bus_in(uint16_t port) {
    auto& b = bus();
    const auto& h = b.handlers[b.port_map[port]];
    if (!h.poll.ahead) pc::detail::catch_up_ahead();
    if (h.poll.read) {
        uint8_t v = h.poll.read(port);
        if (b.tracing.load(std::memory_order_relaxed)) {
            std::lock_guard g(pc::g_lock);
            if (b.port_trace) b.port_trace(port, v, false);
        }
        return v;
    }
    std::lock_guard g(pc::g_lock);
    uint8_t v = h.read ? h.read(port) : 0xFF;
    if (!t_interrupt_depth) ++b.activity;
    if (b.port_trace) b.port_trace(port, v, false);
    return v;
}

void outport(uint16_t port, uint16_t value) {
    std::lock_guard g(pc::g_lock);
    outportb(port, uint8_t(value));
    outportb(uint16_t(port + 1), uint8_t(value >> 8));
}

isr_t getvect(uint8_t vector) {
    std::lock_guard g(pc::g_lock);
    return bus().vectors[vector];
}

void setvect(uint8_t vector, isr_t handler) {
    // What fell due runs with the handler it fell due under; the machine
    // thread then looks again at what it must wake for.
    pc::detail::catch_up_ahead();
    pc::detail::settle();
    {
        std::lock_guard g(pc::g_lock);
        bus().vectors[vector] = handler ? handler : pc::iret;
        ++bus().activity;
    }
    pc::detail::wake_machine();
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
    if (t_cli_depth == 0) pc::detail::settle();  // what falls due from here waits for enable()
    if (t_cli_depth++ == 0) pc::g_lock.lock();
}

void enable() {
    if (t_cli_depth == 0) return;
    t_cli_depth = 0;
    pc::detail::pic_deliver();
    pc::g_lock.unlock();
}

uint8_t peekb(uint32_t phys) {
    if (phys >= pc::detail::kMemSize) return 0xFF;
    for (const auto& w : bus().watches)
        if (phys >= w.first && phys <= w.last) w.read();
    if (phys >= 0xA0000 &&
        (phys < pc::detail::kTextBase || phys >= pc::detail::kTextBase + pc::detail::kTextSize))
        return 0xFF;
    return bus().mem[phys];
}

void pokeb(uint32_t phys, uint8_t value) {
    if (phys >= pc::detail::kMemSize) return;
    if (phys >= 0xA0000 &&
        (phys < pc::detail::kTextBase || phys >= pc::detail::kTextBase + pc::detail::kTextSize))
        return;
    pc::detail::count_activity();  // after the wall clock has caught up
    bus().mem[phys] = value;
    if (phys >= pc::detail::kTextBase) pc::detail::note_picture_change();
}

uint8_t* mem_ptr(uint32_t phys, uint32_t len) {
    if (len > 0xA0000 || phys > 0xA0000 - len) return nullptr;
    return bus().mem.get() + phys;
}

uint8_t vram_peek(uint16_t off) {
    if (off >= pc::detail::kTextSize) return 0xFF;
    return bus().mem[pc::detail::kTextBase + off];
}

void vram_poke(uint16_t off, uint8_t value) {
    pc::detail::count_activity();  // after the wall clock has caught up
    if (off >= pc::detail::kTextSize) return;
    bus().mem[pc::detail::kTextBase + off] = value;
    pc::detail::note_picture_change();
}
