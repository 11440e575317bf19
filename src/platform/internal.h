// What the machine's own parts share among themselves; not for devices
// outside src/platform, nor for the game.
#pragma once

#include <cstdint>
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

// Polls handled outside the interrupt lock, since they may wait.
void pit_latch_poll();
uint8_t vga_status_poll();

// PIC: tries to deliver pending requests (called when a handler returns).
void pic_deliver();
void pic_request(uint8_t line);

// PIT channel 0, for the clock-poll rule: the count and when it next changes
// its high byte.
uint16_t pit_count_now(Clocks t);
Clocks pit_next_high_byte_change(Clocks t);

// VGA: the beam's time as the status register sees it, frame bookkeeping.
uint64_t vga_frame_at(Clocks t);        // frames whose retrace has begun by t
Clocks vga_next_frame_start(Clocks t);  // when the next of them begins
Clocks vga_beam();
void vga_catch_up(Clocks t);
void vga_fill_frame(Frame& frame);

// Foreground hand-over of a frame to the display, at most once per frame.
void maybe_present();

// Foreground poll that saw nothing new: lets time pass until `when` (virtual)
// or sleeps at least a little (real).
void poll_idle(Clocks when);

uint64_t activity_count();

}  // namespace pc::detail
