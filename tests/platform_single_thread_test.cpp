// The emulated PC in single-threaded real time, as a browser page runs it:
// no machine thread; the foreground's waits run the events due on the wall
// clock and give the host its turn (the yield hook) in between.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <thread>
#include <utility>
#include <vector>

#include "platform/machine.h"
#include "platform/pc.h"
#include "support/game_clock.h"
#include "platform/sound.h"

namespace {

using std::chrono::milliseconds;
using WallClock = std::chrono::steady_clock;

// A host that sleeps through its turn (at most 2 ms of it) and types its
// scripted keys once their wall-clock moment has come.
struct Host {
    struct Key {
        milliseconds at;
        uint16_t word;
    };
    std::vector<Key> script;
    WallClock::time_point start = WallClock::now();
    std::vector<uint32_t> turns;  // the max_us of each turn

    void install() {
        pc::set_yield_hook([this](uint32_t max_us) {
            turns.push_back(max_us);
            for (auto it = script.begin(); it != script.end(); ++it) {
                if (WallClock::now() - start < it->at) continue;
                pc::push_key(it->word);
                script.erase(it);
                return;  // a key: the turn ends at once
            }
            std::this_thread::sleep_for(std::chrono::microseconds(std::min(max_us, 2000u)));
        });
    }
};

void fresh() {
    pc::reset(pc::Options{pc::TimeMode::SingleThread, 0, 0});
}

size_t threads_of_this_process() {
    auto it = std::filesystem::directory_iterator("/proc/self/task");
    return size_t(std::distance(it, std::filesystem::directory_iterator{}));
}

std::thread::id handler_thread;
int timer_interrupts;
isr_t bios_timer;

void counting_timer() {
    ++timer_interrupts;
    handler_thread = std::this_thread::get_id();
    chain_intr(bios_timer);  // the BIOS counts its tick and ends the interrupt
}

TEST(SingleThread, StartsNoThreadAndRunsTheTimerChainOnTheForeground) {
    const size_t before = threads_of_this_process();
    // The machine's time follows the wall clock from reset on, moving at
    // the waits: the port writes below happen at its time of reset.
    const auto wall0 = WallClock::now();
    fresh();
    EXPECT_EQ(threads_of_this_process(), before);
    Host host;
    host.install();
    timer_interrupts = 0;
    handler_thread = {};
    bios_timer = getvect(0x08);
    setvect(0x08, counting_timer);
    outportb(0x43, 0x36);  // mode 3, 1193 clocks: about 1000 Hz
    outportb(0x40, 1193 & 0xFF);
    outportb(0x40, 1193 >> 8);
    const pc::Clocks loaded = pc::now();
    EXPECT_TRUE(pc::idle_until(loaded + pc::from_ms(200)));
    EXPECT_GE(WallClock::now() - wall0, milliseconds(200));
    EXPECT_GE(pc::now() - loaded, pc::from_ms(200));
    EXPECT_EQ(threads_of_this_process(), before);
    // Every period that the machine's time has passed was interrupted, on
    // this thread; the host had its turns between them, none past the next.
    EXPECT_EQ(timer_interrupts, int((pc::now() - loaded) / 1193));
    EXPECT_GE(timer_interrupts, 200);
    EXPECT_EQ(handler_thread, std::this_thread::get_id());
    EXPECT_EQ(bios_ticks(), uint32_t(timer_interrupts));
    ASSERT_FALSE(host.turns.empty());
    for (uint32_t max_us : host.turns) EXPECT_LE(max_us, 1001u);
    pc::power_off();
}

TEST(SingleThread, AKeyWaitEndsOnTheKeyTheHostTypes) {
    fresh();
    Host host;
    host.script = {{milliseconds(60), 0x1C0D}};
    host.install();
    const auto wall0 = WallClock::now();
    EXPECT_EQ(bios_key_read(), 0x1C0D);
    EXPECT_GE(WallClock::now() - wall0, milliseconds(60));
    EXPECT_GE(pc::now(), pc::from_ms(60));
    // The 18.2 Hz tick is exact when read; and since nothing but the
    // BIOS's own tick is due, which nobody sees, the host's turns are as
    // long as the cap allows.
    EXPECT_EQ(bios_ticks(), uint32_t(pc::now() / 65536));
    ASSERT_FALSE(host.turns.empty());
    for (uint32_t max_us : host.turns) EXPECT_LE(max_us, pc::kMaxYieldUs);
    EXPECT_EQ(host.turns.front(), pc::kMaxYieldUs);
    pc::power_off();
}

TEST(SingleThread, TimedWaitsTakeTheirWallTime) {
    fresh();
    Host host;
    host.script = {{milliseconds(0), 0x2D78}};  // typed at once: does not end a delay
    host.install();
    const auto wall0 = WallClock::now();
    bios_wait_us(100000);
    EXPECT_GE(WallClock::now() - wall0, milliseconds(100));
    uint16_t w = 0;
    EXPECT_TRUE(bios_key_peek(&w));
    EXPECT_EQ(w, 0x2D78);
    pc::power_off();
}

// A host like a browser's: its turn lasts whole milliseconds, rounded up,
// and a millisecond more than asked, as a timer that fires late.
void install_late_host() {
    pc::set_yield_hook([](uint32_t max_us) {
        std::this_thread::sleep_for(milliseconds((max_us + 999) / 1000 + 1));
    });
}

// Frame waits back to back on a host whose turns end late: each frame's
// start reads the value that ended the last wait, and thirty frames of 100
// units take their 3000 units on the wall clock (644 ms), within a turn.
TEST(SingleThread, FrameWaitsKeepThePaceOfTheClockOnAHostThatWakesLate) {
    fresh();
    install_late_host();
    outportb(0x43, 0x34);
    outportb(0x40, 0);
    outportb(0x40, 0);
    pc::set_frame_sink([](const pc::Frame&) {});
    constexpr int32_t kFrame = 100, kFrames = 30;
    const auto wall0 = WallClock::now();
    const FrameWaits w = run_frame_waits(kFrame, kFrames);
    const auto took = WallClock::now() - wall0;
    EXPECT_EQ(w.late_frame, -1);
    EXPECT_EQ(w.last - w.first, kFrame * kFrames);
    const auto exact = std::chrono::microseconds(kFrame * kFrames * 256 * 1000000LL / pc::kPitHz);
    EXPECT_GE(took, exact - milliseconds(1));
    EXPECT_LT(took, exact + milliseconds(8));
    pc::power_off();
}

// Waits one after the other (a text typed out letter by letter) keep their
// pace on a host whose turns end late: each counts from when the last one
// was due to end. A key read in between starts the count afresh.
TEST(SingleThread, WaitsCountFromWhenTheLastOneWasDue) {
    fresh();
    install_late_host();
    const auto wall0 = WallClock::now();
    for (int i = 0; i < 60; ++i) bios_wait_us(5000);
    const auto took = WallClock::now() - wall0;
    EXPECT_GE(took, milliseconds(300));
    EXPECT_LT(took, milliseconds(300 + 8));
    pc::power_off();
}

TEST(SingleThread, AnExitRequestedInTheHostsTurnEndsTheWait) {
    fresh();
    pc::set_yield_hook([](uint32_t) { pc::request_exit(4); });
    try {
        bios_key_read();
        FAIL();
    } catch (const pc::Exit& e) {
        EXPECT_EQ(e.code, 4);
    }
    pc::power_off();
}

// A program that changed DAC entry 0 and then only waits for a key: the
// colour-0 lines are the last whole frame's, so the display gets the frames
// that follow until one is all of the new colour, not a second later.
TEST(SingleThread, AColourZeroChangeReachesTheDisplayDuringAQuietKeyWait) {
    fresh();
    Host host;
    host.script = {{milliseconds(1200), 0x3920}};
    host.install();
    std::vector<std::pair<WallClock::time_point, pc::Frame>> frames;
    pc::set_frame_sink([&](const pc::Frame& f) { frames.emplace_back(WallClock::now(), f); });
    for (int i = 0; i < 3; ++i) {  // a few frames, as a menu's wave line would wait for them
        while (!(inportb(0x3DA) & 0x08)) {
        }
        while (inportb(0x3DA) & 0x08) {
        }
    }
    while (inportb(0x3DA) & 0x01) {  // into the shown lines
    }
    outportb(0x3C8, 0);
    outportb(0x3C9, 63);
    outportb(0x3C9, 0);
    outportb(0x3C9, 0);
    const auto changed = WallClock::now();
    while (!bios_key_peek(nullptr)) {
    }
    const pc::Rgb6 red{63, 0, 0};
    auto all_red = std::find_if(frames.begin(), frames.end(), [&](const auto& tf) {
        return std::all_of(tf.second.color0.begin(), tf.second.color0.end(),
                           [&](pc::Rgb6 c) { return c == red; });
    });
    ASSERT_NE(all_red, frames.end());
    EXPECT_LT(all_red->first - changed, milliseconds(200));
    pc::power_off();
}

// A band as the menu's wave line draws it, DAC entry 0 set in the blank
// before each of its lines after counting lines from the retrace: the
// polls answered without a wait (all but the retrace's own, in real time)
// put every colour on the line that virtual time, where each poll goes the
// long way, puts it, and so does a traced run in real time.
std::array<pc::Rgb6, 400> timed_band(pc::TimeMode mode, bool traced) {
    pc::reset(pc::Options{mode, 0, mode == pc::TimeMode::Virtual ? pc::from_ms(60000) : 0});
    Host host;
    if (mode != pc::TimeMode::Virtual) host.install();
    if (traced) pc::set_port_trace([](uint16_t, uint8_t, bool) {});
    const auto blanked = [] { return (inportb(0x3DA) & 0x01) != 0; };
    const auto colour0 = [](uint8_t r, uint8_t g, uint8_t b) {
        outportb(0x3C8, 0);
        outportb(0x3C9, r);
        outportb(0x3C9, g);
        outportb(0x3C9, b);
    };
    while (!(inportb(0x3DA) & 0x08)) {
    }
    while (inportb(0x3DA) & 0x08) {
    }
    for (int n = 0; n < 30; ++n) {
        while (blanked()) {
        }
        while (!blanked()) {
        }
    }
    for (uint8_t k = 1; k <= 40; ++k) {
        while (!blanked()) {
        }
        colour0(k, uint8_t(k / 2), uint8_t(k % 2));
        while (blanked()) {
        }
    }
    colour0(0, 0, 0);
    while (!(inportb(0x3DA) & 0x08)) {  // the frame is complete
    }
    const std::array<pc::Rgb6, 400> lines = pc::last_color0();
    pc::power_off();
    return lines;
}

TEST(SingleThread, PollsAnsweredWithoutAWaitTimeTheBandAsTheLongWayDoes) {
    const auto virtual_time = timed_band(pc::TimeMode::Virtual, false);
    // (The band's lines after the thirty counted, each of the colour set in
    // the blank before it; the first, set in the blank the count ended in,
    // is overdrawn before a line shows it.)
    for (int line = 0; line < 400; ++line) {
        const int k = line - 29;
        const pc::Rgb6 want = k >= 2 && k <= 40
                                  ? pc::Rgb6{uint8_t(k), uint8_t(k / 2), uint8_t(k % 2)}
                                  : pc::Rgb6{0, 0, 0};
        ASSERT_EQ(virtual_time[size_t(line)], want) << "scan line " << line;
    }
    EXPECT_EQ(timed_band(pc::TimeMode::SingleThread, false), virtual_time);
    EXPECT_EQ(timed_band(pc::TimeMode::SingleThread, true), virtual_time);
}

// The card's DMA block and its end-of-block interrupt, with the handler
// starting the next block as the music's driver does.
struct Recorder : pc::SoundOutput {
    std::vector<std::thread::id> threads;
    std::vector<std::vector<uint8_t>> blocks;
    void play(const uint8_t* s, size_t n, uint32_t, pc::Clocks) override {
        threads.push_back(std::this_thread::get_id());
        blocks.emplace_back(s, s + n);
    }
};

constexpr uint16_t kDsp = 0x220;
constexpr uint32_t kBlock = 100;  // samples: 10 ms at 10 000 a second
uint32_t dma_buffer;
int block_interrupts;

void dsp_write(uint8_t v) {
    outportb(kDsp + 0x0C, v);
}

void start_block() {
    outportb(0x0A, 0x05);  // mask channel 1
    outportb(0x0C, 0);     // flip-flop
    outportb(0x0B, 0x49);  // single transfer, read, channel 1
    outportb(0x02, uint8_t(dma_buffer));
    outportb(0x02, uint8_t(dma_buffer >> 8));
    outportb(0x83, uint8_t(dma_buffer >> 16));
    outportb(0x03, uint8_t(kBlock - 1));
    outportb(0x03, 0);
    outportb(0x0A, 0x01);  // unmask
    dsp_write(0x14);
    dsp_write(uint8_t(kBlock - 1));
    dsp_write(0);
}

void block_done() {
    ++block_interrupts;
    handler_thread = std::this_thread::get_id();
    inportb(kDsp + 0x0E);  // acknowledge
    pokeb(dma_buffer, uint8_t(block_interrupts));
    start_block();
    outportb(0x20, 0x20);
}

TEST(SingleThread, TheCardsBlocksAndInterruptsRunFromTheWaits) {
    fresh();
    Recorder out;
    pc::ScopedSoundOutput plug(&out);
    Host host;
    host.install();
    outportb(kDsp + 0x06, 1);
    outportb(kDsp + 0x06, 0);
    ASSERT_EQ(inportb(kDsp + 0x0A), 0xAA);
    dsp_write(0xD1);  // speaker on
    dsp_write(0x40);
    dsp_write(256 - 100);  // 100 us a sample
    dma_buffer = dos_alloc(kBlock);
    for (uint32_t i = 0; i < kBlock; ++i) pokeb(dma_buffer + i, uint8_t(0x80 + i));
    block_interrupts = 0;
    handler_thread = {};
    setvect(0x0D, block_done);
    outportb(0x21, inportb(0x21) & ~0x20);
    const pc::Clocks t0 = pc::now();
    start_block();
    pc::idle_until(t0 + pc::from_ms(205));
    // One interrupt per 10 ms block of the machine's time, each starting
    // the next with the byte its handler changed.
    const int ended = int((pc::now() - t0) / pc::from_us(kBlock * 100));
    EXPECT_GE(ended, 20);
    EXPECT_EQ(block_interrupts, ended);
    EXPECT_EQ(handler_thread, std::this_thread::get_id());
    ASSERT_EQ(out.blocks.size(), size_t(ended) + 1);
    EXPECT_EQ(out.blocks[0][0], 0x80);
    EXPECT_EQ(out.blocks[0][kBlock - 1], uint8_t(0x80 + kBlock - 1));
    for (size_t i = 1; i < out.blocks.size(); ++i) EXPECT_EQ(out.blocks[i][0], uint8_t(i));
    for (auto id : out.threads) EXPECT_EQ(id, std::this_thread::get_id());
    pc::power_off();
}

}  // namespace
