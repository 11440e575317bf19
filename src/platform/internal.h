// What the machine's own parts share among themselves; not for devices
// outside src/platform, nor for the game.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>

#include "platform/machine.h"

namespace pc::detail {

// The interrupt lock: held by interrupt handlers and by the foreground
// between disable() and enable(). Recursive, since a handler may do port I/O
// and chain to another handler.
std::recursive_mutex& lock();

// RAM, the text window and the BIOS data area.
uint8_t* ram();
constexpr uint32_t kMemSize = 0x100000;
constexpr uint32_t kTextBase = 0xB8000;
constexpr uint32_t kTextSize = 0x8000;

// Raised through the PIC; runs the handler of `vector` as a hardware
// interrupt would (lock held, nested delivery deferred until it returns).
void run_interrupt(uint8_t vector);
bool in_interrupt();
bool cli_active();  // this thread has disabled interrupts

// PIC: tries to deliver pending requests (called when a handler returns).
void pic_deliver();
void pic_request(uint8_t line);

// VGA: the beam's time as the status register sees it, frame bookkeeping.
uint64_t vga_frame_at(Clocks t);        // frames whose retrace has begun by t
Clocks vga_next_frame_start(Clocks t);  // when the next of them begins
Clocks vga_beam();
void vga_fill_frame(Frame& frame);

// Foreground hand-over of a frame to the display, at most once per frame.
void maybe_present();

// Single-threaded real time: moves the machine's time to the wall clock,
// running the events due (foreground, outside handlers). Else nothing.
void sync_clock();

// Foreground poll that saw nothing new: lets time pass until `when` (virtual)
// or sleeps at least a little (real).
void poll_idle(Clocks when);

// Real time: a clock poll that sees nothing new need not sleep until the
// count moves. The foreground's clock runs ahead to that instant at once
// (run_ahead), as long as nothing the poll reads can change before it: the
// timer's next interrupt when a handler of the program's own takes it (the
// BIOS's own ticks count on the way), and the next frame while a new
// picture waits for it (ahead_limit()). Other interrupts, which cannot
// change the clock, run at their instants meanwhile. Every access that has
// an effect, or reads what the wall clock brings (a key, another device),
// first waits until the wall clock is there (catch_up_ahead()). So a
// program that spins on the clock sees each value in turn, and everything
// it does happens at the instant it would have, while the thread wakes only
// for the ticks and frames between.
Clocks program_now();  // the time the program's reads see (a handler's: now())
void run_ahead(Clocks t);
Clocks ahead_limit();                // the picture's frame, else 250 ms on (0: not in real time)
extern std::atomic<Clocks> g_ahead;  // 0: not ahead; written by the foreground only
void catch_up_ahead_slow();
inline void catch_up_ahead() {
    if (g_ahead.load(std::memory_order_relaxed)) catch_up_ahead_slow();
}

// Any access of the game's code to the machine. A poll that finds the same
// value as last time, with no other access in between, sees "nothing new".
uint64_t activity_count();
void count_activity();

// A handler changed the picture (the text page, the cursor, a colour): a
// foreground waiting for a key wakes to show it. Nothing outside a handler.
void note_picture_change();

// The keyboard buffer, filled by push_key(): its oldest word, left there or
// taken out. False when it is empty.
bool key_peek(uint16_t* word);
bool key_take(uint16_t* word);
// Virtual mode: runs the host's idle hook (its scripted keys). False when
// there is none, or in real time.
bool run_idle_hook();

// The BIOS (bios.cpp): its data area with the day's tick count (-1: the
// local time) and vectors 08h..0Fh; the cursor it keeps, for a frame.
void bios_reset(int64_t start_ticks);
void bios_cursor(Frame& frame);
// The program read the tick count (bios_ticks(), or its bytes in memory).
void note_ticks_read();
// The tick count as it stands, for the machine's own use.
uint32_t tick_count();
// The BIOS's own handler is on the line's vector: its interrupt changes
// nothing but the tick count (line 0) or nothing at all.
bool irq_unseen(uint8_t line);

// When the first event in the queue is due (kForever: none).
Clocks next_event();

// ---- Between the machine's parts ---------------------------------------------
// Each part's power-on (machine.cpp calls them in order).
void bus_reset();
void bus_reset_activity();
void clock_reset(const Options& options);
void clock_start();  // real time: the machine thread
void clock_stop();
void waits_reset();
void input_reset();
void present_reset();
void dos_reset();

// The bus: handlers running on this thread, and CLI's depth.
extern thread_local int t_interrupt_depth;
extern thread_local int t_cli_depth;
void note_activity();  // an access that waits for nothing
// `read` runs before the program reads a byte of [first, last] (the BIOS
// brings its tick count up to date so). Foreground only, at power-on.
void watch_memory(uint32_t first, uint32_t last, std::function<void()> read);

// Time (clock.cpp).
void wake_machine();  // the machine thread looks again at what it must wake for
Clocks time_limit();
void run_due(Clocks t);
void run_virtual_until(Clocks t);
void run_unseen_until(Clocks t);
Clocks wall_now();
std::chrono::steady_clock::time_point real_time_of(Clocks t);
Clocks next_needed_event();  // when the machine must next run an event
void catch_up();             // single-threaded real time: time to the wall clock
void settle();               // the events that fell due, before someone looks

// Keys and exit requests (keyboard.cpp): the waits they end. A key wakes
// only a wait that asks for it, and only a key typed since the wait began.
void check_exit();  // throws Exit once one is requested
uint64_t key_wakes();
bool wait_for_input(std::chrono::steady_clock::time_point deadline, bool wake_on_key);
bool wait_for_input_since(uint64_t wakes, std::chrono::microseconds span, bool wake_on_key);
void wait_for_exit_or(std::chrono::steady_clock::time_point deadline,
                      const std::function<bool()>& done);

// The frame hand-over (present.cpp).
bool has_frame_sink();
bool page_changed();     // the picture differs from what the display has
bool picture_waiting();  // the same, remembered until something changes

}  // namespace pc::detail
