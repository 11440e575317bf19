// The emulated PC in virtual time: timer, interrupt controller, BIOS ticks,
// keyboard buffer, retrace timing and the DAC's per-line record.
#include <gtest/gtest.h>

#include <vector>

#include "platform/machine.h"
#include "platform/pc.h"

namespace {

// Drives the emulated machine through port writes, BIOS calls and queued keys, then compares
// counts, memory and frames with expected figures. Every test calls fresh() first, because the
// machine is global state and would carry over. ticks is the BIOS tick count to start from, limit
// a bound on virtual time. Time moves on in idle_until, in the BIOS waits and through repeated
// port reads, which is what lets the polling loops end.
void fresh(int64_t ticks = 0, pc::Clocks limit = 0) {
    pc::reset(pc::Options{pc::TimeMode::Virtual, ticks, limit});
}

// Freezes counter 0 and reads it low byte first, which needs the low/high access mode set by 0x34
// or 0x36. Both bytes must be read, or the next read starts on the wrong half. 0x20 then 0x03
// gives 0x0320 = 800.
uint16_t latch_count() {
    outportb(0x43, 0x00);
    uint8_t lo = inportb(0x40);
    uint8_t hi = inportb(0x40);
    return uint16_t(hi << 8 | lo);
}

TEST(Pit, Mode2CountsDownByOneFromTheReload) {
    fresh();
    outportb(0x43, 0x34);
    outportb(0x40, 0x00);
    outportb(0x40, 0x00);  // 0 means 65536
    pc::Clocks t0 = pc::now();
    pc::idle_until(t0 + 0x4000);
    EXPECT_EQ(latch_count(), 0x10000 - 0x4000);
}

TEST(Pit, Mode3CountsDownByTwoTwicePerPeriod) {
    fresh();
    outportb(0x43, 0x36);
    outportb(0x40, 1000 & 0xFF);
    outportb(0x40, 1000 >> 8);
    pc::Clocks t0 = pc::now();
    pc::idle_until(t0 + 100);
    // Two per clock: 1000 - 2 * 100 = 800. At clock 600 the second half, begun at 500, is again
    // 100 clocks old.
    EXPECT_EQ(latch_count(), 800);
    pc::idle_until(t0 + 600);  // second half of the period
    EXPECT_EQ(latch_count(), 800);
}

// Mode 3 with an odd count n has a period of exactly n clocks: the output is
// high for (n + 1) / 2 clocks and low for (n - 1) / 2, the count is reloaded
// at each half and steps by two, the first step of the low half by three.
// The interrupt comes as the output rises, every n clocks.
TEST(Pit, Mode3WithAnOddCountHasAPeriodOfThatCount) {
    struct Case {
        uint16_t n;
        std::vector<uint16_t> period;  // the count at each clock of a period
    };
    std::vector<Case> cases = {
        {5, {5, 3, 1, 5, 2}},
        {7, {7, 5, 3, 1, 7, 4, 2}},
        {9, {9, 7, 5, 3, 1, 9, 6, 4, 2}},
        {6, {6, 4, 2, 6, 4, 2}},  // even: two equal halves
    };
    // The music's divisor, 1193180 / 50, by the same rule.
    Case music{23863, {}};
    for (uint32_t k = 0; k < 11932; k++) music.period.push_back(uint16_t(23863 - 2 * k));
    music.period.push_back(23863);
    for (uint32_t k = 1; k < 11931; k++) music.period.push_back(uint16_t(23862 - 2 * k));
    cases.push_back(music);
    static std::vector<pc::Clocks> interrupts;
    for (const Case& c : cases) {
        SCOPED_TRACE("count " + std::to_string(c.n));
        ASSERT_EQ(c.period.size(), c.n);
        fresh();
        interrupts.clear();
        setvect(0x08, [] {
            interrupts.push_back(pc::now());
            outportb(0x20, 0x20);
        });
        outportb(0x43, 0x36);
        outportb(0x40, uint8_t(c.n));
        outportb(0x40, uint8_t(c.n >> 8));
        const pc::Clocks t0 = pc::now();
        for (uint32_t e = 0; e < 2u * c.n; e++) {
            pc::idle_until(t0 + e);
            ASSERT_EQ(latch_count(), c.period[e % c.n]) << "clock " << e;
        }
        pc::idle_until(t0 + 2 * c.n);
        EXPECT_EQ(interrupts, (std::vector<pc::Clocks>{t0 + c.n, t0 + 2 * c.n}));
    }
}

TEST(Pit, LatchHoldsTheCountUntilBothBytesAreRead) {
    fresh();
    outportb(0x43, 0x34);
    outportb(0x40, 0);
    outportb(0x40, 0);
    outportb(0x43, 0x00);
    uint8_t lo = inportb(0x40);
    // The live count falls to 65536 - 5000 = 60536 (EC78h) here, so an unlatched high byte would
    // read ECh instead of 0.
    pc::idle_until(pc::now() + 5000);
    uint8_t hi = inportb(0x40);
    EXPECT_EQ(uint16_t(hi << 8 | lo), 0);  // latched at the start, when 65536 reads 0
}

TEST(Pit, InterruptRateFollowsTheDivisor) {
    fresh();
    static int count;
    count = 0;
    setvect(0x08, [] {
        ++count;
        outportb(0x20, 0x20);
    });
    outportb(0x43, 0x36);
    outportb(0x40, 23863 & 0xFF);
    outportb(0x40, 23863 >> 8);
    // Fifty periods take 50 * 23863 = 1193150 clocks, just inside a second of the PC timer's
    // 1193182 Hz.
    pc::idle_until(pc::now() + pc::kPitHz);  // one second
    EXPECT_EQ(count, 50);
}

TEST(Bios, TickCountAdvancesAt18Point2HzAndWrapsAtMidnight) {
    fresh(0x1800B0 - 2);
    uint32_t start = bios_ticks();
    // Three default periods of 65536 clocks, plus 10 so that the third tick has surely happened.
    pc::idle_until(65536ull * 3 + 10);
    EXPECT_EQ(start, 0x1800B0u - 2);
    EXPECT_EQ(bios_ticks(), 1u);  // ... AE, AF, 0, 1
    EXPECT_EQ(peekb(0x470), 1);   // midnight flag
}

TEST(Pic, MaskedLineIsNotDeliveredAndEoiReleasesTheNext) {
    fresh();
    static std::vector<int> seen;
    seen.clear();
    setvect(0x0D, [] { seen.push_back(5); });  // no EOI: line stays in service
    outportb(0x21, inportb(0x21) | 0x20);
    pc::raise_irq(5);
    EXPECT_TRUE(seen.empty());
    outportb(0x21, inportb(0x21) & ~0x20);  // unmasking delivers the pending request
    EXPECT_EQ(seen.size(), 1u);
    pc::raise_irq(5);
    EXPECT_EQ(seen.size(), 1u);  // still in service
    outportb(0x20, 0x20);
    pc::raise_irq(5);
    // The second run sends no end of interrupt either, so just one more delivery can follow,
    // whether the EOI or the new request sets it off.
    EXPECT_EQ(seen.size(), 2u);
}

TEST(Interrupts, SoftwareInterruptAndChainingRunAtOnce) {
    fresh(100);
    static isr_t old;
    static int mine;
    mine = 0;
    old = getvect(0x08);
    setvect(0x08, [] {
        ++mine;
        chain_intr(old);  // the BIOS handler counts a tick
    });
    // No wait stands between this and the checks, so the step from 100 to 101 comes from the
    // chained handler, not from passing time.
    geninterrupt(0x08);
    EXPECT_EQ(mine, 1);
    EXPECT_EQ(bios_ticks(), 101u);
}

TEST(Keyboard, BufferKeepsOrderPeekLeavesTheKeyAndOverflowDrops) {
    fresh();
    uint16_t w = 0;
    EXPECT_FALSE(bios_key_peek(&w));
    // The buffer holds 15 keys, so 16 to 20 are dropped and the oldest ones survive.
    for (uint16_t i = 1; i <= 20; ++i) pc::push_key(i);
    EXPECT_TRUE(bios_key_peek(&w));
    EXPECT_EQ(w, 1);
    for (uint16_t i = 1; i <= 15; ++i) EXPECT_EQ(bios_key_read(), i);
    EXPECT_FALSE(bios_key_peek(&w));
}

TEST(Keyboard, ABacklogKeepsEveryKeyInOrderUntilItIsOff) {
    fresh();
    pc::set_key_backlog(true);
    for (uint16_t i = 1; i <= 40; ++i) pc::push_key(i);
    for (uint16_t i = 1; i <= 10; ++i) EXPECT_EQ(bios_key_read(), i);
    pc::push_key(41);  // behind the ones still waiting, not before them
    for (uint16_t i = 11; i <= 41; ++i) EXPECT_EQ(bios_key_read(), i);
    uint16_t w = 0;
    EXPECT_FALSE(bios_key_peek(&w));
    // Off again: the BIOS's 15 words, and the backlog gone.
    for (uint16_t i = 1; i <= 20; ++i) pc::push_key(i);
    pc::set_key_backlog(false);
    for (uint16_t i = 1; i <= 15; ++i) EXPECT_EQ(bios_key_read(), i);
    EXPECT_FALSE(bios_key_peek(&w));
    pc::set_key_backlog(true);
    fresh();  // a reset turns it off
    for (uint16_t i = 1; i <= 20; ++i) pc::push_key(i);
    for (uint16_t i = 1; i <= 15; ++i) EXPECT_EQ(bios_key_read(), i);
    EXPECT_FALSE(bios_key_peek(&w));
}

TEST(Keyboard, WaitingReadLetsVirtualTimePassUntilTheHookTypes) {
    fresh();
    pc::Clocks typed_at = pc::from_ms(300);
    pc::set_idle_hook([&] {
        if (pc::now() >= typed_at) pc::push_key(0x1C0D);
    });
    EXPECT_EQ(bios_key_read(), 0x1C0D);
    EXPECT_GE(pc::now(), typed_at);
    // The slack leaves room for one BIOS tick, about 55 ms, between two calls of the hook.
    EXPECT_LT(pc::now(), typed_at + pc::from_ms(60));
}

TEST(Keyboard, TimeLimitEndsAWaitThatWouldLastForever) {
    fresh(0, pc::from_ms(500));
    // Nothing types a key here; the 500 ms limit alone ends the wait.
    EXPECT_THROW(bios_key_read(), pc::Halt);
}

TEST(Keyboard, ExitRequestEndsAWait) {
    fresh();
    pc::request_exit(3);
    try {
        bios_key_read();
        FAIL();
    } catch (const pc::Exit& e) {
        EXPECT_EQ(e.code, 3);
    }
}

TEST(Bios, MicrosecondWaitTakesItsTime) {
    fresh();
    pc::Clocks t0 = pc::now();
    bios_wait_us(1000000);
    EXPECT_NEAR(double(pc::now() - t0), pc::kPitHz, 2);
}

TEST(Bios, CursorShapeAndPosition) {
    fresh();
    EXPECT_EQ(bios_get_cursor_shape(), 0x0607);
    bios_set_cursor_shape(0x0100);
    bios_set_cursor_pos(0, 12, 34);
    pc::Frame f = pc::snapshot();
    EXPECT_EQ(f.cursor_shape, 0x0100);
    EXPECT_EQ(f.cursor_row, 12);
    EXPECT_EQ(f.cursor_col, 34);
}

TEST(Memory, TextWindowIsBoundedAndOutsideIsHarmless) {
    fresh();
    vram_poke(0x7FFF, 0x42);
    EXPECT_EQ(vram_peek(0x7FFF), 0x42);
    vram_poke(0x8000, 0x42);
    EXPECT_EQ(vram_peek(0x8000), 0xFF);
    EXPECT_EQ(peekb(0xB8000 + 0x7FFF), 0x42);
    pokeb(0xF0000, 1);
    EXPECT_EQ(peekb(0xF0000), 0xFF);
    // The block would end at 0xA0010, past the 640 KB of memory, so no pointer is given even
    // though its start is valid.
    EXPECT_EQ(mem_ptr(0x9FFF0, 0x20), nullptr);
}

TEST(Memory, DosAllocHandsOutDisjointParagraphAlignedBlocks) {
    fresh();
    uint32_t a = dos_alloc(440), b = dos_alloc(100);
    ASSERT_NE(a, 0u);
    ASSERT_NE(b, 0u);
    EXPECT_EQ(a % 16, 0u);
    EXPECT_GE(b, a + 440);
    dos_free(a);
    // With b still held, the freed block is the one handed out again. The 2 MB request below
    // cannot fit a real-mode address space and yields 0, the failure value.
    EXPECT_EQ(dos_alloc(440), a);
    EXPECT_EQ(dos_alloc(0x200000), 0u);
}

TEST(Vga, RetraceComesSeventyTimesASecond) {
    fresh();
    int retraces = 0;
    bool was = false;
    pc::Clocks end = pc::kPitHz;
    while (pc::now() < end) {
        bool in = inportb(0x3DA) & 0x08;
        // Counts rising edges, since the bit stays set over many polls of one retrace.
        if (in && !was) ++retraces;
        was = in;
    }
    EXPECT_EQ(retraces, 70);
}

TEST(Vga, DisplayDisabledBitCounts400LinesPerFrame) {
    fresh();
    while (!(inportb(0x3DA) & 0x08)) {
    }
    while (inportb(0x3DA) & 0x08) {
    }
    int lines = 0;
    bool was_blank = true;
    while (!(inportb(0x3DA) & 0x08)) {
        bool blank = inportb(0x3DA) & 0x01;
        // Each shown line follows a blank, so it gives one edge; the long vertical blank adds
        // none.
        if (!blank && was_blank) ++lines;
        was_blank = blank;
    }
    EXPECT_EQ(lines, 400);
}

TEST(Vga, DacChangesAreRecordedPerScanLine) {
    fresh();
    while (!(inportb(0x3DA) & 0x08)) {
    }
    while (inportb(0x3DA) & 0x08) {
    }
    // Let 10 lines pass, then make line 10 onward red, line 20 onward black.
    auto pass_line = [] {
        while (inportb(0x3DA) & 0x01) {
        }
        while (!(inportb(0x3DA) & 0x01)) {
        }
    };
    for (int i = 0; i < 10; ++i) pass_line();
    outportb(0x3C8, 0);
    outportb(0x3C9, 63);
    outportb(0x3C9, 0);
    outportb(0x3C9, 0);
    for (int i = 0; i < 10; ++i) pass_line();
    // Three data writes complete an entry and move the index on to 1, so entry 0 must be selected
    // again.
    outportb(0x3C8, 0);
    for (int i = 0; i < 3; ++i) outportb(0x3C9, 0);
    while (!(inportb(0x3DA) & 0x08)) {
    }
    const auto& lines = pc::last_color0();
    EXPECT_EQ(lines[9], (pc::Rgb6{0, 0, 0}));
    EXPECT_EQ(lines[10], (pc::Rgb6{63, 0, 0}));
    EXPECT_EQ(lines[19], (pc::Rgb6{63, 0, 0}));
    EXPECT_EQ(lines[20], (pc::Rgb6{0, 0, 0}));
}

TEST(Vga, FramesAreHandedOverOncePerRetraceFromTheStartAddress) {
    fresh();
    std::vector<pc::Frame> frames;
    pc::set_frame_sink([&](const pc::Frame& f) { frames.push_back(f); });
    vram_poke(4000, 'X');
    // A word write puts the low byte in the index port and the high byte in the data port:
    // register 0Ch gets 07h, then 0Dh gets D0h.
    outport(0x3D4, 0x070C);  // start address 07D0h cells = byte 4000
    outport(0x3D4, 0xD00D);
    for (int i = 0; i < 3; ++i) {
        while (!(inportb(0x3DA) & 0x08)) {
        }
        while (inportb(0x3DA) & 0x08) {
        }
    }
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames.back().page[0], 'X');
    EXPECT_LT(frames[0].number, frames[1].number);
}

TEST(Clock, PollingTheLatchLetsTimePassInSmallSteps) {
    fresh();
    outportb(0x43, 0x34);
    outportb(0x40, 0);
    outportb(0x40, 0);
    pc::Clocks t0 = pc::now();
    uint16_t first = latch_count();
    int polls = 0;
    while (latch_count() >> 8 == first >> 8) ++polls;
    EXPECT_LE(polls, 2);
    // The high byte changes within 256 clocks; a poll that jumped to the next timer period would
    // overshoot this bound by far.
    EXPECT_LE(pc::now() - t0, 260u);
}

TEST(Bios, MicrosecondWaitKeepsHandingOverFrames) {
    fresh();
    std::vector<pc::Frame> frames;
    pc::set_frame_sink([&](const pc::Frame& f) { frames.push_back(f); });
    vram_poke(0, 'A');
    bios_wait_us(200000);  // 14 frames
    EXPECT_GE(frames.size(), 13u);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(frames.back().page[0], 'A');
}

TEST(Clock, KeysAlreadyQueuedDoNotStopTimePassingForAPoll) {
    fresh();
    for (int i = 0; i < 10; ++i) pc::push_key(0x2D78);  // a held key
    pc::Clocks t0 = pc::now();
    uint32_t ticks = bios_ticks();
    // The bound makes the test fail rather than hang if time stands still.
    for (int i = 0; i < 100000 && bios_ticks() == ticks; ++i) latch_count();
    EXPECT_GT(bios_ticks(), ticks);
    EXPECT_GT(pc::now(), t0);
}

// A clock made of the tick count read first and the latched count after it,
// as the game reads its clock: it never runs backwards, because a poll that
// waits does so after latching, never between the two reads.
TEST(Clock, TickCountAndLatchReadTogetherNeverRunBackwards) {
    fresh();
    outportb(0x43, 0x34);  // mode 2, full count: one tick per period
    outportb(0x40, 0);
    outportb(0x40, 0);
    uint64_t last = 0;
    int drops = 0;
    while (bios_ticks() < 5) {
        // A statement of its own, because C++ leaves the order of the two reads open within one
        // expression.
        uint64_t ticks = bios_ticks();
        // Turns the falling count into clocks elapsed: C000h gives 4000h, and the mask makes a
        // latched 0, the moment of reload, count as 0 instead of a full period.
        uint64_t v = ticks * 0x10000 + ((0x10000 - latch_count()) & 0xFFFF);
        drops += v < last;
        last = v;
    }
    EXPECT_EQ(drops, 0);
}

}  // namespace
