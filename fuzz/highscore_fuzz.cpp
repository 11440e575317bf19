// HIGHSCOR.DAT as the front end meets it: the load at start-up, the placing
// of a result with the sign and name typed in, the save, and the table
// shown. A save must leave exactly the table in memory on disk; a result
// that earns no place must leave the file as it was; a table in order stays
// in order.
//
// Input: the result's points (4 bytes, little-endian) and level (2 bytes),
// the number n of typed keys (1 byte, 0..31), n key bytes (0: a cursor key,
// else that character), then the file; no bytes left means no file.
#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <vector>

#include "frontend/highscor.h"
#include "frontend/settings.h"
#include "fuzz_support.h"
#include "game/records.h"
#include "host/tty/keymap.h"
#include "platform/machine.h"
#include "screen/kv_uti.h"

namespace {

constexpr int kMaxPolls = 200;

struct Stop {};

struct Script {
    const uint8_t* keys = nullptr;
    size_t count = 0, next = 0;
    int polls = 0;
    void Poll() {
        if (++polls > kMaxPolls) throw Stop{};
        uint16_t word = 0x1C0D;  // Enter, once the typing is used up
        if (next < count) {
            const uint8_t c = keys[next++];
            word = c == 0 ? 0x4800 : uint16_t(host::scan_code_of(c) << 8 | c);
        }
        pc::push_key(word);
    }
};
Script script;

// No entry beats the one above it.
bool InOrder() {
    for (int k = 0; k + 1 < kHighScoreEntries; ++k) {
        const Highscoretile_tag &a = HighScore[k], &b = HighScore[k + 1];
        if (b.Punkte > a.Punkte || (b.Punkte == a.Punkte && b.LevelNr > a.LevelNr)) return false;
    }
    return true;
}

std::vector<uint8_t> ReadWhole(const char* name) {
    std::vector<uint8_t> bytes;
    FILE* f = std::fopen(name, "rb");
    if (!f) return bytes;
    for (int c; (c = std::fgetc(f)) != EOF;) bytes.push_back(uint8_t(c));
    std::fclose(f);
    return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::EnterScratchDir("highscore");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 7) return -1;
    int32_t punkte;
    int16_t levelnr;
    std::memcpy(&punkte, data, 4);
    std::memcpy(&levelnr, data + 4, 2);
    const size_t nkeys = std::min<size_t>(data[6] & 31, size - 7);
    const uint8_t* keys = data + 7;
    const uint8_t* file = keys + nkeys;
    const size_t file_size = size - 7 - nkeys;

    std::remove(kHighScoreFile);
    std::remove(kHighScoreTmpFile);
    if (file_size > 0) fuzz::WriteFile(kHighScoreFile, file, file_size);

    pc::reset(pc::Options{pc::TimeMode::Virtual, 0, 600 * uint64_t{pc::kPitHz}});
    VIDEO_OFFS = 0;
    std::memset(HighScore, 0, sizeof HighScore);
    highscor_load = 0;
    Player = Player_tag{};
    Player.Punkte = punkte;
    Player.LevelNummer = levelnr;
    script = Script{keys, nkeys};
    pc::set_idle_hook([] { script.Poll(); });

    LoadHighScore();
    FUZZ_CHECK(highscor_load == (file_size > 0 ? 1 : 0));
    const int16_t place = highscor_load ? HighScorePlace(punkte, levelnr) : -1;
    const bool was_in_order = InOrder();
    try {
        ShowHighScore(1);
    } catch (const Stop&) {
        FUZZ_CHECK(!"the table screen kept waiting for keys");
    }
    pc::set_idle_hook(nullptr);

    const std::vector<uint8_t> after = ReadWhole(kHighScoreFile);
    if (place < 0) {
        FUZZ_CHECK(after == std::vector<uint8_t>(file, file + file_size));
    } else {
        FUZZ_CHECK(HighScore[place].Punkte == punkte && HighScore[place].LevelNr == levelnr);
        FUZZ_CHECK(!was_in_order || InOrder());
        FUZZ_CHECK(after.size() == size_t(kHighScoreBytes));
        const uint8_t* table = reinterpret_cast<const uint8_t*>(HighScore);
        const size_t n = std::strlen(kHighScoreKey);
        for (size_t i = 0; i < after.size(); ++i)
            FUZZ_CHECK(uint8_t(after[i] ^ uint8_t(kHighScoreKey[i % n])) == table[i]);
        // And what was saved loads back the same.
        std::vector<uint8_t> saved(table, table + kHighScoreBytes);
        std::memset(HighScore, 0, sizeof HighScore);
        highscor_load = 0;
        LoadHighScore();
        FUZZ_CHECK(std::memcmp(HighScore, saved.data(), saved.size()) == 0);
    }
    // No new file of a save is left behind, under any of its names.
    if (DIR* dir = opendir(".")) {
        while (const dirent* d = readdir(dir))
            FUZZ_CHECK(std::strncmp(d->d_name, kHighScoreTmpFile, std::strlen(kHighScoreTmpFile)));
        closedir(dir);
    }
    return 0;
}
