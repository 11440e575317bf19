// The emulated PC in real time: a program's polling loop sleeps while
// nothing it can see changes, and still sees what an interrupt changes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "platform/machine.h"
#include "platform/pc.h"
#include "support/game_clock.h"

namespace {

using WallClock = std::chrono::steady_clock;
using std::chrono::milliseconds;

class RealTime : public ::testing::TestWithParam<pc::TimeMode> {
  protected:
    void SetUp() override { pc::reset(pc::Options{GetParam(), 0, 0}); }
    void TearDown() override { pc::power_off(); }
};

std::atomic<int> ticks_seen;
isr_t bios_timer;
void counting_timer() {
    ++ticks_seen;
    chain_intr(bios_timer);
}

// A loop that polls the keyboard and watches a variable that its own timer
// handler sets ends soon after the handler set it.
TEST_P(RealTime, AKeyPollLoopSeesWhatItsOwnHandlerChanges) {
    ticks_seen = 0;
    bios_timer = getvect(0x08);
    setvect(0x08, counting_timer);
    const auto start = WallClock::now();
    while (ticks_seen < 3 && !bios_key_peek(nullptr)) {
    }
    const auto took = WallClock::now() - start;
    EXPECT_GE(took, milliseconds(100));  // three ticks of 54.9 ms
    EXPECT_LT(took, milliseconds(165 + 150));
}

// A loop that polls the keyboard and the tick count ends at the tick.
TEST_P(RealTime, AKeyPollLoopSeesTheTickCountMove) {
    const uint32_t first = bios_ticks();
    const auto start = WallClock::now();
    int polls = 0;
    while (bios_ticks() == first && !bios_key_peek(nullptr)) ++polls;
    const auto took = WallClock::now() - start;
    EXPECT_EQ(bios_ticks(), first + 1);
    EXPECT_LT(took, milliseconds(55 + 30));
    EXPECT_LT(polls, 200);  // it slept, it did not spin
}

// A key ends a long quiet wait at once.
TEST_P(RealTime, AKeyEndsAQuietKeyWaitAtOnce) {
    std::thread typist;
    if (GetParam() == pc::TimeMode::SingleThread) {
        pc::set_yield_hook([start = WallClock::now()](uint32_t max_us) {
            if (WallClock::now() - start >= milliseconds(150)) return pc::push_key(0x3920);
            std::this_thread::sleep_for(std::chrono::microseconds(std::min(max_us, 1000u)));
        });
    } else {
        typist = std::thread([] {
            std::this_thread::sleep_for(milliseconds(150));
            pc::push_key(0x3920);
        });
    }
    const auto start = WallClock::now();
    int polls = 0;
    while (!bios_key_peek(nullptr)) ++polls;
    const auto took = WallClock::now() - start;
    if (typist.joinable()) typist.join();
    EXPECT_GE(took, milliseconds(140));
    EXPECT_LT(took, milliseconds(150 + 50));
    EXPECT_LE(polls, 3);  // one look, then one sleep until the key
    EXPECT_EQ(bios_key_read(), 0x3920);
}

// The machine does not wake for the BIOS's own ticks while nobody reads
// them, yet the count is exact whenever it is read.
TEST_P(RealTime, TheTickCountIsExactAfterAQuietSpell) {
    std::this_thread::sleep_for(milliseconds(300));
    const pc::Clocks before = pc::now();
    const uint32_t ticks = bios_ticks();
    const pc::Clocks after = pc::now();
    EXPECT_GE(ticks, before / 65536);
    EXPECT_EQ(ticks, after / 65536);  // within the microsecond between the reads
    EXPECT_GE(ticks, 5u);
}

// The machine thread, by the name it gives itself.
std::string machine_thread() {
    for (const auto& t : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(t.path() / "comm");
        std::string name;
        if (std::getline(comm, name) && name == "pc-machine") return t.path().filename();
    }
    return {};
}

size_t wakeups_of(const std::string& thread) {
    std::ifstream status("/proc/self/task/" + thread + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::stoul(line.substr(24));
    return 0;
}

struct MachineThread : ::testing::Test {
    void SetUp() override { pc::reset(pc::Options{pc::TimeMode::Real, 0, 0}); }
    void TearDown() override { pc::power_off(); }
};

TEST_F(MachineThread, SleepsThroughTicksNobodySeesAndRunsAHandlersTicks) {
    const std::string machine = machine_thread();
    ASSERT_FALSE(machine.empty());
    std::this_thread::sleep_for(milliseconds(50));
    const size_t before = wakeups_of(machine);
    std::this_thread::sleep_for(milliseconds(600));  // eleven ticks
    EXPECT_LE(wakeups_of(machine) - before, 2u);
    ticks_seen = 0;
    bios_timer = getvect(0x08);
    setvect(0x08, counting_timer);  // now each tick is seen, as it falls due
    std::this_thread::sleep_for(milliseconds(300));
    EXPECT_GE(ticks_seen, 4);
    EXPECT_LE(ticks_seen, 6);
}

std::string this_thread_id() {
    return std::to_string(gettid());
}

// A loop that spins on the clock until a value (the game's frame wait) sees
// every value on the way, what it does next happens when the wall clock is
// there, and its thread sleeps only where what it reads changes: at the
// ticks of a handler of the program's own, not at those of the BIOS.
TEST_F(MachineThread, AClockPollLoopSeesEachValueAndSleepsOnlyForWhatItReads) {
    for (const bool own_handler : {false, true}) {
        SCOPED_TRACE(own_handler ? "the program's own timer handler" : "the BIOS's timer");
        pc::reset(pc::Options{pc::TimeMode::Real, 0, 0});
        outportb(0x43, 0x34);
        outportb(0x40, 0);
        outportb(0x40, 0);
        ticks_seen = 0;
        bios_timer = getvect(0x08);
        if (own_handler) setvect(0x08, counting_timer);
        const std::string me = this_thread_id();
        constexpr int32_t kUnits = 1000;  // 214.6 ms
        const size_t sleeps_before = wakeups_of(me);
        const auto start = WallClock::now();
        const int32_t first = read_game_clock();
        std::set<int32_t> seen;
        for (int32_t v = first; v < first + kUnits; v = read_game_clock()) seen.insert(v);
        vram_poke(0, 'x');  // what the program does once its wait is over
        const auto took = WallClock::now() - start;
        const size_t sleeps = wakeups_of(me) - sleeps_before;

        int missed = 0;
        for (int32_t v = first; v < first + kUnits; ++v)
            if ((v & 0xFF) != 0 && !seen.count(v)) ++missed;  // fraction 0 spans a tick's edge
        EXPECT_GE(took, std::chrono::microseconds((kUnits - 1) * 256 * 1000000LL / pc::kPitHz));
        EXPECT_LT(took, milliseconds(215 + 30));
        // Before this, a sleep every 2 ms: a hundred, and nine values of ten
        // missed.
        if (own_handler) {
            // The thread sleeps until each tick the handler sees; it wakes a
            // little late, and the values of that moment are gone, as on a
            // PC where something else held the processor.
            EXPECT_GE(ticks_seen, 3);
            EXPECT_LE(sleeps, 2u * size_t(ticks_seen) + 3);
            EXPECT_LE(missed, 10 * ticks_seen);
        } else {
            EXPECT_LE(sleeps, 3u);
            EXPECT_EQ(missed, 0);
        }
    }
}

// Frame waits back to back, as the play loop makes them: each frame reads
// the clock at its start and spins until that reading plus its length. The
// next frame's start reads the value that ended the wait, not the one after
// it (a move would then be a unit too long), and twenty frames of ten units
// take their 200 units of wall clock.
TEST_F(MachineThread, AFrameStartsWithTheValueThatEndedTheLastWait) {
    outportb(0x43, 0x34);
    outportb(0x40, 0);
    outportb(0x40, 0);
    constexpr int32_t kFrame = 10, kFrames = 20;
    const auto start = WallClock::now();
    const FrameWaits w = run_frame_waits(kFrame, kFrames);
    const auto took = WallClock::now() - start;
    EXPECT_EQ(w.late_frame, -1);
    EXPECT_EQ(w.last - w.first, kFrame * kFrames);
    EXPECT_GE(took,
              std::chrono::microseconds((kFrame * kFrames - 1) * 256 * 1000000LL / pc::kPitHz));
    EXPECT_LT(took, milliseconds(43 + 30));
}

// A loop that polls nothing but the clock, for ever, still hears Ctrl+C:
// its clock runs at most a quarter of a second ahead, then it sleeps.
TEST_F(MachineThread, AnExitReachesALoopThatPollsOnlyTheClock) {
    outportb(0x43, 0x34);
    outportb(0x40, 0);
    outportb(0x40, 0);
    std::thread user([] {
        std::this_thread::sleep_for(milliseconds(100));
        pc::request_exit(130);
    });
    const auto start = WallClock::now();
    int code = 0;
    try {
        for (;;) (void)read_game_clock();
    } catch (const pc::Exit& e) {
        code = e.code;
    }
    const auto took = WallClock::now() - start;
    user.join();
    EXPECT_EQ(code, 130);
    EXPECT_LT(took, milliseconds(100 + 250 + 100));
}

// Channel 0 in mode 2 with this reload value.
void program_timer(uint16_t reload) {
    outportb(0x43, 0x34);
    outportb(0x40, reload & 0xFF);
    outportb(0x40, reload >> 8);
}

// A host thread that runs the machine's events every so often, as a sound
// device does; stop() ends the thread and leaves the promise standing.
class Pump {
  public:
    explicit Pump(milliseconds every) {
        pc::set_event_pump(true);
        thread_ = std::thread([this, every] {
            while (running_) {
                std::this_thread::sleep_for(every);
                pc::pump_events();
            }
        });
    }
    ~Pump() {
        stop();
        pc::set_event_pump(false);
    }
    void stop() {
        running_ = false;
        if (thread_.joinable()) thread_.join();
    }

  private:
    std::atomic<bool> running_{true};
    std::thread thread_;
};

// A sound device that runs the machine's events before it takes its
// samples: the machine thread leaves a program's interrupts to it, and
// runs them itself again, a little late, once the device stops asking.
TEST_F(MachineThread, LeavesTheEventsToAPumpAndRunsThemWhenItStops) {
    const std::string machine = machine_thread();
    ASSERT_FALSE(machine.empty());
    program_timer(5966);  // 200 Hz
    ticks_seen = 0;
    bios_timer = getvect(0x08);
    setvect(0x08, counting_timer);
    Pump pump(milliseconds(10));
    std::this_thread::sleep_for(milliseconds(50));
    const size_t before = wakeups_of(machine);
    const int seen_before = ticks_seen;
    std::this_thread::sleep_for(milliseconds(500));
    const size_t woke = wakeups_of(machine) - before;
    const int ran = ticks_seen - seen_before;
    pump.stop();
    EXPECT_GE(ran, 90);  // a hundred ticks, all of them run
    EXPECT_LE(woke, 4u) << "the machine thread woke for the ticks: a hundred times";

    const int stopped_at = ticks_seen;
    std::this_thread::sleep_for(milliseconds(300));
    // Taken over within a quarter of a second, with the ticks that waited.
    EXPECT_GE(ticks_seen - stopped_at, 50) << "no one ran the ticks once the pump stopped";
}

// A handler runs at its instant, however late its thread gets to it: a
// pump that runs the ticks of a 200 Hz timer only every 40 ms still shows
// each handler the time of its own tick, so what the handler starts (the
// card's next block) starts then.
std::vector<pc::Clocks> tick_times;
void timing_timer() {
    tick_times.push_back(pc::now());
    chain_intr(bios_timer);
}

TEST_F(MachineThread, AHandlerRunsAtItsInstantThoughItsPumpComesLate) {
    program_timer(5966);  // 200 Hz
    tick_times.clear();
    tick_times.reserve(1000);
    bios_timer = getvect(0x08);
    setvect(0x08, timing_timer);
    std::vector<pc::Clocks> times;
    {
        Pump pump(milliseconds(40));
        std::this_thread::sleep_for(milliseconds(400));
        pump.stop();
        disable();
        times = tick_times;
        enable();
    }
    setvect(0x08, bios_timer);
    ASSERT_GE(times.size(), 50u);
    for (size_t i = 1; i < times.size(); ++i)
        ASSERT_EQ(times[i] - times[i - 1], 5966u) << "tick " << i;
}

// A key wait under a timer handler of the program's own (the music's)
// sleeps until its key: it wakes only to show what a handler drew, and
// shows it within a frame.
std::atomic<int64_t> drew_at_us{0};
WallClock::time_point handler_epoch;
void drawing_timer() {
    if (++ticks_seen == 10) {  // 200 ms at 50 Hz
        vram_poke(0, 'X');
        drew_at_us =
            std::chrono::duration_cast<std::chrono::microseconds>(WallClock::now() - handler_epoch)
                .count();
    }
    chain_intr(bios_timer);
}

TEST_F(MachineThread, AKeyWaitSleepsUntilItsKeyAndWakesOnlyToShowAHandlersDrawing) {
    program_timer(23864);  // 50 Hz
    ticks_seen = 0;
    drew_at_us = 0;
    bios_timer = getvect(0x08);
    handler_epoch = WallClock::now();
    std::atomic<int64_t> shown_at_us{0};
    pc::set_frame_sink([&](const pc::Frame& f) {
        if (f.page[0] == 'X' && !shown_at_us)
            shown_at_us = std::chrono::duration_cast<std::chrono::microseconds>(WallClock::now() -
                                                                                handler_epoch)
                              .count();
    });
    setvect(0x08, drawing_timer);
    std::thread typist([] {
        std::this_thread::sleep_for(milliseconds(700));
        pc::push_key(0x3920);
    });
    const std::string me = this_thread_id();
    const size_t before = wakeups_of(me);
    EXPECT_EQ(bios_key_read(), 0x3920);
    const size_t woke = wakeups_of(me) - before;
    typist.join();
    setvect(0x08, bios_timer);
    pc::set_frame_sink(nullptr);
    // The drawing, the frame that shows it, the key; before, a look every
    // 100 ms.
    EXPECT_LE(woke, 4u);
    ASSERT_GT(drew_at_us, 0);
    ASSERT_GT(shown_at_us, 0) << "what the handler drew never showed";
    EXPECT_LT(shown_at_us - drew_at_us, 30000);
}

INSTANTIATE_TEST_SUITE_P(Modes, RealTime,
                         ::testing::Values(pc::TimeMode::Real, pc::TimeMode::SingleThread),
                         [](const auto& info) {
                             return info.param == pc::TimeMode::Real ? "MachineThread"
                                                                     : "SingleThread";
                         });

}  // namespace
