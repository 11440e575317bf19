// The saving program of the end-to-end test that kills high-score saves
// half-way (tests/e2e/fault_kill_save.sh), in the directory it is started in:
//   save_under_kill reference   writes A.ref and B.ref, two tables that
//                               differ in every byte, as files
//   save_under_kill save        loads HIGHSCOR.DAT and saves the other table
//                               over it, again and again, as often as
//                               SERPENT_SAVES says (forever without it);
//                               ends with status 3 as soon as a save fails
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "frontend/highscor.h"
#include "frontend/settings.h"
#include "platform/machine.h"

namespace {

// Table `which` (0 or 1) as the 256 bytes of the table's memory.
void Table(int which, uint8_t out[kHighScoreBytes]) {
    for (int32_t i = 0; i < kHighScoreBytes; ++i)
        out[i] = static_cast<uint8_t>((i * 37 + 11) ^ (which == 0 ? 0x00 : 0xA5));
}

bool WriteScrambled(const char* name, int which) {
    uint8_t bytes[kHighScoreBytes];
    Table(which, bytes);
    FILE* f = std::fopen(name, "wb");
    if (f == nullptr) return false;
    fwrite_chiffre(bytes, kHighScoreBytes, f, kHighScoreKey);
    return std::fclose(f) == 0;
}

int SaveInTurns() {
    const char* count = std::getenv("SERPENT_SAVES");
    long saves = count ? std::strtol(count, nullptr, 10) : -1;
    // The saves wait for a lock on the PC's clock.
    pc::reset(pc::Options{});
    LoadHighScore();
    if (highscor_load != 1) return 3;
    uint8_t a[kHighScoreBytes], b[kHighScoreBytes];
    Table(0, a);
    Table(1, b);
    while (saves != 0) {
        const bool now_a = std::memcmp(HighScore, a, kHighScoreBytes) == 0;
        std::memcpy(HighScore, now_a ? b : a, kHighScoreBytes);
        SaveHighScore();
        if (highscor_save_error != 0) return 3;
        if (saves > 0) --saves;
    }
    pc::power_off();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string what = argc == 2 ? argv[1] : "";
    if (what == "reference")
        return WriteScrambled("A.ref", 0) && WriteScrambled("B.ref", 1) ? 0 : 1;
    if (what == "save") return SaveInTurns();
    std::fprintf(stderr, "usage: save_under_kill reference|save\n");
    return 2;
}
