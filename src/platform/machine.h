// The emulated PC as its owner sees it: the host program that powers it on,
// feeds it keys, shows its screen and plays its sound, and the devices that
// plug into its bus. The game's own code never includes this header; it uses
// pc.h.
//
// Time is counted in input clocks of the PIT, 1 193 182 per second, since
// the machine was reset. Three modes share every line of device code:
//  - Virtual: no threads. Time stands still until the foreground waits
//    (a poll that sees nothing new, a BIOS wait); then it jumps forward and
//    every event due in the span runs at its exact instant. Repeatable.
//  - Real: time is the wall clock. A machine thread runs the events at their
//    instants under the interrupt lock; foreground waits sleep.
//  - SingleThread: real time without threads (a browser page). Time follows
//    the wall clock, but only at the foreground's waits and clock reads:
//    there the events due run on the foreground, each at its own instant,
//    and while nothing is due the host gets its turn (the yield hook) until
//    the next event or a key.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <stdexcept>

#include "platform/pc.h"

namespace pc {

using Clocks = uint64_t;
constexpr uint32_t kPitHz = 1193182;
constexpr Clocks kForever = ~Clocks{0};

constexpr Clocks from_us(uint64_t us) {
    return us * kPitHz / 1000000;
}
constexpr Clocks from_ms(uint64_t ms) {
    return ms * kPitHz / 1000;
}
constexpr double to_seconds(Clocks c) {
    return double(c) / kPitHz;
}

enum class TimeMode { Virtual, Real, SingleThread };

struct Options {
    TimeMode mode = TimeMode::Virtual;
    // Day tick count at power-on. -1: the local time since midnight, as a
    // PC's BIOS reads it from the real-time clock.
    int64_t start_ticks = 0;
    // Virtual mode: throw Halt once virtual time passes this (0 = no limit).
    Clocks time_limit = 0;
};

// Thrown out of a foreground wait in virtual mode when the time limit runs
// out: a test that would otherwise wait for a key forever.
struct Halt : std::runtime_error {
    Halt() : std::runtime_error("virtual time limit reached") {}
};
// Thrown out of a foreground wait after request_exit(): the user closed the
// window or a signal asked the program to end.
struct Exit : std::runtime_error {
    explicit Exit(int code) : std::runtime_error("exit requested"), code(code) {}
    int code;
};

// ---- Life cycle (foreground) -------------------------------------------------
// Powers the machine on afresh: memory cleared, BIOS data and vectors set up,
// every device in its power-on state. In real mode the machine thread starts.
void reset(const Options& options);
// Stops the machine thread (if any). reset() may be called again afterwards.
void power_off();
TimeMode mode();
// The machine's time. SingleThread: as of the foreground's last wait or
// clock read (the machine's time moves only there), or the instant of the
// event whose handler is running.
Clocks now();

// ---- Host side ------------------------------------------------------------------
// Thread-safe: puts a BIOS key word (scan code high, character low) into the
// keyboard buffer, 15 words deep like the BIOS's; a full buffer drops it.
void push_key(uint16_t word);
// Thread-safe. While on, a key that finds the buffer full waits behind it,
// in order, and moves in as the foreground takes keys, up to kKeyBacklog
// of them: a program of our own (the level editor) loses no key typed
// faster than it draws. The game keeps the BIOS's buffer: off after reset().
constexpr std::size_t kKeyBacklog = 1024;
void set_key_backlog(bool on);
// Thread-safe: the next foreground wait throws Exit(code).
void request_exit(int code);
bool exit_requested();

// Thread-safe, real time only. A host thread that calls pump_events() every
// few milliseconds (a sound device, before it takes the card's samples)
// runs the events that fell due, as the machine thread would have: while
// one is set, the machine thread leaves them to it, and takes them over
// once none has run for a quarter of a second (a device that stopped
// asking). So the device's wake-ups also carry the music's interrupts.
// Outlives reset(), as the sound output does.
void set_event_pump(bool on);
void pump_events();

struct Rgb6 {
    uint8_t r, g, b;  // 0..63 each, as the DAC holds them
    bool operator==(const Rgb6&) const = default;
};

// One whole displayed frame, handed to the display on the foreground thread.
struct Frame {
    uint64_t number = 0;               // 70 Hz frame count since reset
    std::array<uint8_t, 4000> page{};  // 80x25 cells from the CRTC start address
    uint16_t cursor_shape = 0;         // BIOS form: start line high, end line low
    uint8_t cursor_row = 0, cursor_col = 0;
    std::array<Rgb6, 400> color0{};  // DAC entry 0 on each displayed scan line
};

// Called on the foreground thread at most once per 70 Hz frame (at the start
// of a vertical retrace, a key poll or wait, a clock wait). Must be quick.
void set_frame_sink(std::function<void(const Frame&)> sink);
// Builds the frame as it stands now (for tests and for the first picture).
Frame snapshot();

// Virtual mode: called whenever the foreground finds the keyboard buffer
// empty, before time moves on. Tests push their scripted keys from here.
void set_idle_hook(std::function<void()> hook);

// Foreground only. A recording sees every key the BIOS keyboard service
// gives the program: tap(false, found, word) after each peek (word is
// valid when found), tap(true, true, word) for each key taken. A replay
// gives the keys itself: while a source is set, the service asks
// source(word, take) instead of the keyboard buffer, which then gives true
// with the next key word (and takes it when `take`), or false when it has
// none yet. Keys pushed meanwhile stay in the buffer (take_buffered_key()).
// Neither is cleared by reset(); nullptr unsets. Each gives back the one
// it replaces.
using KeyTap = std::function<void(bool take, bool found, uint16_t word)>;
using KeySource = std::function<bool(uint16_t* word, bool take)>;
KeyTap set_key_tap(KeyTap tap);
KeySource set_key_source(KeySource source);
// Takes the oldest key word from the keyboard buffer, if there is one,
// without the program seeing it (a replay's viewer reads its own keys).
bool take_buffered_key(uint16_t* word);

// SingleThread mode: the host's turn while the foreground waits and no event
// is due. `max_us` is the time until the next event that someone can see
// (schedule_at's `unseen`) or the end of the wait, at most kMaxYieldUs; the
// hook returns after about that long, or earlier once it has pushed a key
// (push_key, on this same thread). Without a hook the wait sleeps, still
// woken by keys pushed from another thread. reset() clears it, as it clears
// the frame sink and the idle hook. (Half a second: a still screen wakes
// twice a second, and a key ends the turn at once.)
constexpr uint32_t kMaxYieldUs = 500000;
void set_yield_hook(std::function<void(uint32_t max_us)> hook);

// Per-scan-line record of DAC entry 0 for the last completed frame.
const std::array<Rgb6, 400>& last_color0();
Rgb6 dac_entry(uint8_t index);

// ---- Device side (called with the interrupt lock held, or from reset) --------
using PortRead = std::function<uint8_t(uint16_t port)>;
using PortWrite = std::function<void(uint16_t port, uint8_t value)>;
// The accesses a program repeats while it waits for a change (a status it
// reads until a bit flips, a clock it latches until the count moves). The
// bus calls them without the interrupt lock, since they may let time pass,
// and does not count them as the program's activity. `read`, when set,
// replaces the port's read; `write` sees each write first and returns true
// when it was such a poll (else the write goes to the port's `write`).
// `ahead`: the handlers read the time through detail::program_now(), so the
// foreground's clock may be ahead of the wall clock when they run (only the
// timer's do); any other access waits for the wall clock first.
// `quick`, when set, is tried first: it answers a read that needs no wait
// (and hands no frame over) as `read` would and returns true, or returns
// false having changed nothing. It must never wait: the page's build lets
// no stack switch pass through it (see pc::detail::quick_in). A plain
// function: such a poll costs no more than the call.
struct PortPoll {
    PortRead read = nullptr;
    std::function<bool(uint16_t port, uint8_t value)> write = nullptr;
    bool (*quick)(uint16_t port, uint8_t* value) = nullptr;
    bool ahead = false;
};
// Foreground only (a device's power-on, a test's stand-in device).
void map_ports(uint16_t first, uint16_t last, PortRead read, PortWrite write, PortPoll poll = {});

using EventId = uint64_t;
// Runs `fn` at `when` (or at once, if that has passed) under the interrupt lock.
// `unseen`, when given and true at the time, says that nobody can see the
// event's effect yet: in real time the machine thread then does not wake for
// it, and it runs with the next event that is seen, when the foreground
// reads what it changes (the tick count), or a second late at most.
EventId schedule_at(Clocks when, std::function<void()> fn, std::function<bool()> unseen = nullptr);
void cancel(EventId id);

// Requests a hardware interrupt on a line 0..7 of the PIC.
void raise_irq(uint8_t line);

// The foreground waits until `when`: virtual time jumps there, running the
// events due; real time sleeps; single-threaded real time runs the events as
// the wall clock reaches them and yields to the host between. Ends early (returns false) when a key
// arrives and `wake_on_key` is set.
bool idle_until(Clocks when, bool wake_on_key = false);

// Tests: sees every port access of the game's code (after the device has
// handled a write, with the value a read returned).
void set_port_trace(std::function<void(uint16_t port, uint8_t value, bool is_write)> trace);

}  // namespace pc
