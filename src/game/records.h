// The game's whole state: six plain records and their single instances.
//
// Screen geometry: the level area is columns 2..77, rows 1..23 of the 80x25
// text page. Level cell (c, r), c 0..75, r 0..22, is stored at byte offset
// 2 * (76 * r + c) of level_data (character, then attribute) and shown at
// screen column c + 2, row r + 1. Character 0 is a free cell; any other
// character, a space included, is a wall.
//
// A worm segment covers half a text cell: p 3 is the upper half, 2 the lower.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int16_t kMaxWurmTeile = 300;
constexpr int16_t kMaxWurmBeg = 20;
constexpr int16_t kLevelCols = 76;
constexpr int16_t kLevelRows = 23;
constexpr int16_t kLevelDataBytes = 2 * kLevelCols * kLevelRows;  // 3496
constexpr int16_t kLevelNameBytes = 40;
constexpr size_t kLevelFileBytes = 3642;

constexpr uint8_t kHalfUpper = 3;
constexpr uint8_t kHalfLower = 2;

struct Wurmtile_tag {
    int8_t x;   // screen column
    int8_t y;   // screen row
    uint8_t p;  // 3 upper half, 2 lower half
};

struct Wurm_tag {
    Wurmtile_tag Teile[kMaxWurmTeile];      // [0] is the head
    Wurmtile_tag TeileCopy[kMaxWurmTeile];  // scratch copy taken by every move
    int16_t Length;
    uint8_t Color;     // 0..15 fixed, 16 random per segment, 17 cycling, else attribute 0
    uint8_t Richtung;  // 0 left, 1 right, 2 up, 3 down
    int16_t Lengthen;  // segments still to grow
};

// The level as the game uses it. Its file image (with two filler places) is
// produced by LevelToBytes and read back by LevelFromBytes.
struct Level_tag {
    uint8_t level_data[kLevelDataBytes];
    char level_name[kLevelNameBytes];
    uint8_t wurm_beg_len;
    Wurmtile_tag wurm_beg[kMaxWurmBeg];
    uint8_t wurm_color;
    uint8_t wurm_lengthen[8];  // growth for eating numbers 1..8
    uint8_t wurm_richtung;
    int16_t max_bonuspoints;
    int16_t bonus_turbodec;
    int16_t bonus_normaldec;
    int16_t points_per_zahl;
    int16_t totpoints;
    int16_t normal_speed;  // clock units per move
    int16_t turbo_speed;
};

struct Number2Get_tag {
    uint8_t nr;  // 1..9
    int8_t ch;   // '0' + nr
    int8_t x;    // screen column 2..76
    int8_t y;    // screen row 1..22
};

struct Environment_tag {
    int16_t Actual_Bonus_Points;
    Number2Get_tag Num2Get;
    int16_t speed;
    uint8_t turbo_activ;
};

struct Player_tag {
    int32_t Punkte;
    int16_t LevelNummer;  // from 1; stored in file LevelNummer - 1
    int16_t Leben;        // spare lives
};

// Byte offsets of the fields in a level file. 16-bit numbers are
// little-endian; offsets 3537 and the fourth byte of each starting segment
// are filler.
namespace level_file {
constexpr size_t kData = 0;
constexpr size_t kName = 3496;
constexpr size_t kBegLen = 3536;
constexpr size_t kBeg = 3538;  // 20 x (x, y, p, filler)
constexpr size_t kBegEntry = 4;
constexpr size_t kColor = 3618;
constexpr size_t kLengthen = 3619;
constexpr size_t kRichtung = 3627;
constexpr size_t kMaxBonus = 3628;
constexpr size_t kTurboDec = 3630;
constexpr size_t kNormalDec = 3632;
constexpr size_t kPointsPerZahl = 3634;
constexpr size_t kTotPoints = 3636;
constexpr size_t kNormalSpeed = 3638;
constexpr size_t kTurboSpeed = 3640;
static_assert(kBeg + kMaxWurmBeg * kBegEntry == kColor);
static_assert(kTurboSpeed + 2 == kLevelFileBytes);
}  // namespace level_file

// Decodes a level file image. Only the first `size` bytes are taken (at most
// 3642); the fields they do not reach keep their values in `level`.
void LevelFromBytes(const uint8_t* bytes, size_t size, Level_tag* level);
// Encodes `level` as the 3642-byte file image; filler bytes are 0.
void LevelToBytes(const Level_tag& level, uint8_t out[kLevelFileBytes]);

// ---- The single instances ------------------------------------------------------
extern Environment_tag Env;
extern Player_tag Player;
extern Level_tag Level;
extern Wurm_tag Wurm;
extern int32_t my_time;  // clock value at the start of the current move
extern uint8_t RandColor;
extern uint8_t RandZeichen;
extern const char* WaitTxtArr[6];
extern uint8_t RandomColArr[97];
extern uint16_t RandomArrIndx;
extern char LevelFileName[13];

// ---- Random numbers --------------------------------------------------------------
// The generator: next = next * 1103515245 + 12345 (32 bits), r = (next / 65536)
// mod 32768. random(n) gives 0..n-1 as (r * n) / 32768.
int16_t random(int16_t n);
// Seeds the generator with `seed` (the start-up's seed from the calendar time).
void SeedRandom(uint32_t seed);
// Seeds the generator from the time of day (the BIOS day tick count).
void randomize();
// Called with the seed each time randomize() seeds the generator, which
// `Game` does first: a recording starts there. Unset: nothing.
extern void (*randomize_hook)(uint32_t seed);
// Tests: makes every later randomize() seed with `seed` instead of the time
// of day, for repeatable games; a negative value returns to the time of day.
void SetRandomizeSeed(int64_t seed);
