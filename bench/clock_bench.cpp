// The cost of the game's clock to a program that spins on it: one GetClock
// (the day's ticks, a latch of channel 0 and its two bytes) in real time,
// where the clock runs ahead to each next value and sleeps only when it is
// a quarter of a second ahead (so the loop keeps to the wall clock: the
// figure is CPU time), and one read of the VGA's input status as a program
// counting scan lines does it.
#include <benchmark/benchmark.h>

#include "platform/machine.h"
#include "platform/pc.h"
#include "screen/kv_uti.h"

namespace {

void BM_GetClockSpinning(benchmark::State& state) {
    pc::reset(pc::Options{pc::TimeMode::Real, 0, 0});
    InitClock();
    int32_t last = GetClock();
    for (auto _ : state) {
        const int32_t v = GetClock();
        benchmark::DoNotOptimize(v);
        last = v;
    }
    benchmark::DoNotOptimize(last);
    pc::power_off();
}
BENCHMARK(BM_GetClockSpinning)->Iterations(20000);

void BM_RetraceStatusPoll(benchmark::State& state) {
    pc::reset(pc::Options{pc::TimeMode::Real, 0, 0});
    for (auto _ : state) benchmark::DoNotOptimize(inportb(0x3DA));
    pc::power_off();
}
BENCHMARK(BM_RetraceStatusPoll)->Iterations(200000);

}  // namespace
