// Writes games for the leaderboard server's figures (scripts/measure/figures/server):
// DIR/LEVEL000.LVL, an open level, and DIR/game-N.tsr, N games of a worm
// that circles it (the verification bench's game), the Nth FRAMES + N frames
// long, so that each is a game of its own.
//   make_replays DIR N FRAMES
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/circling_game.h"
#include "replay/state.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: make_replays DIR N FRAMES\n");
        return 2;
    }
    const std::string dir = argv[1];
    const int n = std::atoi(argv[2]);
    const uint32_t base = uint32_t(std::atoi(argv[3]));
    if (chdir(dir.c_str()) != 0) {
        std::perror(argv[1]);
        return 1;
    }
    std::string why;
    if (!replay::write_file_atomically("LEVEL000.LVL", circling::OpenLevel(), &why)) {
        std::fprintf(stderr, "make_replays: %s\n", why.c_str());
        return 1;
    }
    for (int i = 0; i < n; ++i) {
        replay::Replay r;
        if (!circling::Record(base + uint32_t(i), &r) ||
            !replay::write_file_atomically("game-" + std::to_string(i) + ".tsr", replay::encode(r),
                                           &why)) {
            std::fprintf(stderr, "make_replays: game %d: %s\n", i, why.c_str());
            return 1;
        }
    }
    return 0;
}
