// The floor under a program's processor time: a program that does nothing
// but wake as often as it does, and write as many bytes to its terminal.
//
//   wake_floor WAKES_PER_S [WRITES_PER_S BYTES_PER_WRITE]
//
// Wakes at even intervals, for ever; the writes go to standard output,
// spread evenly among the wake-ups. scripts/measure/figures/cpu runs it beside the
// game with the game's own counts.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2 && argc != 4) {
        std::fprintf(stderr, "usage: wake_floor WAKES_PER_S [WRITES_PER_S BYTES_PER_WRITE]\n");
        return 2;
    }
    const double wakes = std::atof(argv[1]);
    const double writes = argc == 4 ? std::atof(argv[2]) : 0;
    const size_t bytes = argc == 4 ? size_t(std::atol(argv[3])) : 0;
    if (!(wakes > 0 && wakes <= 10000) || writes < 0 || writes > wakes || bytes > (1 << 20)) {
        std::fprintf(stderr, "wake_floor: 0 < WAKES_PER_S <= 10000, WRITES_PER_S <= WAKES_PER_S\n");
        return 2;
    }
    const std::vector<char> frame(bytes, 'x');
    using Clock = std::chrono::steady_clock;
    const auto step =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1 / wakes));
    auto next = Clock::now();
    double owed = 0;  // writes due, in wake-ups
    for (;;) {
        next += step;
        std::this_thread::sleep_until(next);
        owed += writes / wakes;
        if (owed >= 1 && bytes) {
            owed -= 1;
            for (size_t done = 0; done < bytes;) {
                const ssize_t n = write(1, frame.data() + done, bytes - done);
                if (n <= 0) return 1;
                done += size_t(n);
            }
        }
    }
}
