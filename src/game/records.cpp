#include "game/records.h"

#include <cstring>

#include "platform/pc.h"

Environment_tag Env;
Player_tag Player;
Level_tag Level;
Wurm_tag Wurm;
int32_t my_time = 0;
uint8_t RandColor = 0x3F;
uint8_t RandZeichen = 0x20;
// WaitBox picks the text by index: 0 before an attempt, 1 pause, 2 last level done, 3 game over, 4
// life lost, 5 level done.
const char* WaitTxtArr[6] = {
    " Wenn Sie bereit sind, bitte <SPACE> dr\x81"
    "cken! ",
    " PAUSE!!! Weiter mit <SPACE>! ",
    " So, Nun sind sie am Ende angekommen! ",
    " Na du alter Vereckling, biste endlich drufgegange! ",
    " Du hast ein Leben verloren! ",
    " Dieses Level hast du also geschafft! ",
};
uint8_t RandomColArr[97];
uint16_t RandomArrIndx = 0;
// Twelve characters of an 8.3 file name plus the terminator.
char LevelFileName[13] = "LEVEL000.LVL";

// ---- File image -------------------------------------------------------------------

static int16_t get16(const uint8_t* p) {
    // The low byte comes first: 2Ch 01h gives 300, and FFh FFh gives -1.
    return int16_t(uint16_t(p[0] | (p[1] << 8)));
}

static void put16(uint8_t* p, int16_t v) {
    p[0] = uint8_t(uint16_t(v) & 0xFF);
    p[1] = uint8_t(uint16_t(v) >> 8);
}

void LevelToBytes(const Level_tag& level, uint8_t out[kLevelFileBytes]) {
    using namespace level_file;
    // Clears the filler bytes, which nothing below writes.
    std::memset(out, 0, kLevelFileBytes);
    std::memcpy(out + kData, level.level_data, sizeof level.level_data);
    std::memcpy(out + kName, level.level_name, sizeof level.level_name);
    out[kBegLen] = level.wurm_beg_len;
    for (int i = 0; i < kMaxWurmBeg; i++) {
        // A file entry takes four bytes though the record has three fields, so segment 2 starts at
        // 3538 + 8 = 3546.
        uint8_t* e = out + kBeg + kBegEntry * i;
        e[0] = uint8_t(level.wurm_beg[i].x);
        e[1] = uint8_t(level.wurm_beg[i].y);
        e[2] = level.wurm_beg[i].p;
    }
    out[kColor] = level.wurm_color;
    std::memcpy(out + kLengthen, level.wurm_lengthen, sizeof level.wurm_lengthen);
    out[kRichtung] = level.wurm_richtung;
    put16(out + kMaxBonus, level.max_bonuspoints);
    put16(out + kTurboDec, level.bonus_turbodec);
    put16(out + kNormalDec, level.bonus_normaldec);
    put16(out + kPointsPerZahl, level.points_per_zahl);
    put16(out + kTotPoints, level.totpoints);
    put16(out + kNormalSpeed, level.normal_speed);
    put16(out + kTurboSpeed, level.turbo_speed);
}

void LevelFromBytes(const uint8_t* bytes, size_t size, Level_tag* level) {
    using namespace level_file;
    // A short image overlays the start of the record as it stands, the way a
    // short read into the record would.
    uint8_t image[kLevelFileBytes];
    // Starting from the current record lets a short image replace just its own bytes: 3500 bytes
    // replace all of level_data and the first four of level_name.
    LevelToBytes(*level, image);
    std::memcpy(image, bytes, size < kLevelFileBytes ? size : kLevelFileBytes);

    std::memcpy(level->level_data, image + kData, sizeof level->level_data);
    std::memcpy(level->level_name, image + kName, sizeof level->level_name);
    level->wurm_beg_len = image[kBegLen];
    for (int i = 0; i < kMaxWurmBeg; i++) {
        const uint8_t* e = image + kBeg + kBegEntry * i;
        level->wurm_beg[i].x = int8_t(e[0]);
        level->wurm_beg[i].y = int8_t(e[1]);
        level->wurm_beg[i].p = e[2];
    }
    level->wurm_color = image[kColor];
    std::memcpy(level->wurm_lengthen, image + kLengthen, sizeof level->wurm_lengthen);
    level->wurm_richtung = image[kRichtung];
    level->max_bonuspoints = get16(image + kMaxBonus);
    level->bonus_turbodec = get16(image + kTurboDec);
    level->bonus_normaldec = get16(image + kNormalDec);
    level->points_per_zahl = get16(image + kPointsPerZahl);
    level->totpoints = get16(image + kTotPoints);
    level->normal_speed = get16(image + kNormalSpeed);
    level->turbo_speed = get16(image + kTurboSpeed);
}

// ---- Random numbers ------------------------------------------------------------------

// The generator is the game's own, the same on every host: a seed gives the
// same numbers natively and in the page, and a game can be played again.
static uint32_t random_next = 1;
static int64_t randomize_seed = -1;
void (*randomize_hook)(uint32_t seed) = nullptr;

void SeedRandom(uint32_t seed) {
    random_next = seed;
}

int16_t random(int16_t n) {
    random_next = random_next * 1103515245u + 12345u;
    const int32_t r = int32_t((random_next / 65536u) % 32768u);
    return int16_t((r * n) / 32768);
}

// The time of day is the machine's BIOS day count, so that a game in
// virtual time is repeatable and one in real time is not.
void randomize() {
    const uint32_t seed = randomize_seed >= 0 ? uint32_t(randomize_seed) : bios_ticks();
    SeedRandom(seed);
    if (randomize_hook) randomize_hook(seed);
}

void SetRandomizeSeed(int64_t seed) {
    // Takes effect at the next randomize(), not at once. Zero is a usable seed, since just
    // negative values select the time of day.
    randomize_seed = seed;
}
