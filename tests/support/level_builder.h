// Level fixtures built in code: a Level_tag with sensible defaults that a
// test changes where it matters, and level files written from it.
//
//   LevelBuilder().Name("Corridor").WallRect(2, 1, 76, 23).FreeRect(2, 5, 30, 1)
//       .Worm({{10, 5, 3}}, 1).WriteFile("LEVEL000.LVL");
//
// Positions are screen columns and rows (the level area is x 2..77, y 1..23).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "game/records.h"

class LevelBuilder {
  public:
    // An open field named "Test": no walls, a one-segment worm at (10, 10),
    // upper half, heading right, colour 14, no growth, bonus 1000 less 1 per
    // move (2 with the afterburner), 10 points per number, 50 for a death,
    // speeds 466 and 233.
    LevelBuilder();

    LevelBuilder& Name(const std::string& name);  // at most 40 bytes, no zero added at 40
    LevelBuilder& Wall(int x, int y, uint8_t ch = 0xB1, uint8_t attr = 0x07);
    LevelBuilder& WallRect(int x, int y, int w, int h, uint8_t ch = 0xB1, uint8_t attr = 0x07);
    LevelBuilder& FreeRect(int x, int y, int w, int h);
    // Starting segments, head first, as (x, y, p); also sets wurm_beg_len.
    LevelBuilder& Worm(std::initializer_list<Wurmtile_tag> segments, uint8_t richtung);
    LevelBuilder& Worm(const std::vector<Wurmtile_tag>& segments, uint8_t richtung);
    LevelBuilder& BegLen(uint8_t n);  // wurm_beg_len alone, for broken files
    LevelBuilder& Color(uint8_t mode);
    LevelBuilder& Growth(std::initializer_list<uint8_t> per_number);  // numbers 1..8
    LevelBuilder& Bonus(int16_t max, int16_t normaldec, int16_t turbodec);
    LevelBuilder& Points(int16_t per_zahl, int16_t tot);
    LevelBuilder& Speeds(int16_t normal, int16_t turbo);

    const Level_tag& Build() const { return level_; }
    std::vector<uint8_t> Bytes() const;
    // Writes the 3642-byte image (or only its first `size` bytes).
    void WriteFile(const std::string& path, size_t size = kLevelFileBytes) const;

  private:
    Level_tag level_;
};

// The level cell under screen position (x, y).
inline uint8_t& LevelChar(Level_tag& level, int x, int y) {
    return level.level_data[2 * (76 * (y - 1) + (x - 2))];
}

// The level file name of file number `nr`: "LEVEL007.LVL".
std::string LevelFile(int nr);

// A fresh temporary directory that is the current directory while the
// object lives; the old one comes back and the directory is removed after.
class ScopedLevelDir {
  public:
    ScopedLevelDir();
    ~ScopedLevelDir();
    ScopedLevelDir(const ScopedLevelDir&) = delete;
    ScopedLevelDir& operator=(const ScopedLevelDir&) = delete;
    const std::string& path() const { return path_; }

  private:
    std::string path_, old_;
};
