// The harnesses' own two levels, which the games they make are played on:
// two open fields, the second with a wall across, and a fast worm.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "game/records.h"
#include "replay/sha256.h"

namespace fuzz {

// Built on the first call and kept for the life of the process, so references to the images stay
// valid.
inline const std::vector<std::vector<uint8_t>>& Levels() {
    static const std::vector<std::vector<uint8_t>> levels = [] {
        std::vector<std::vector<uint8_t>> out;
        for (int n = 0; n < 2; ++n) {
            Level_tag l{};
            std::strcpy(l.level_name, n ? "Wall" : "Open");
            l.wurm_beg_len = 4;
            // The first coordinate runs 20, 19, 18, 17, with the second fixed at 10.
            for (int i = 0; i < 4; ++i) l.wurm_beg[i] = {int8_t(20 - i), 10, 3};
            l.wurm_color = uint8_t(n ? 16 : 14);
            for (int i = 0; i < 8; ++i) l.wurm_lengthen[i] = 2;
            l.wurm_richtung = 1;
            l.max_bonuspoints = 500;
            l.bonus_normaldec = 1;
            l.bonus_turbodec = 2;
            l.points_per_zahl = 10;
            l.totpoints = 50;
            l.normal_speed = 300;
            l.turbo_speed = 150;
            // Two elements per cell, 76 cells per row: row 15, columns 10 to 59, sets even indices
            // 2300 to 2398, clear of the worm's start.
            if (n)
                for (int x = 10; x < 60; ++x) l.level_data[2 * (76 * 15 + x)] = 0xB1;
            // Sized beforehand because LevelToBytes gets only a bare pointer.
            std::vector<uint8_t> bytes(kLevelFileBytes);
            LevelToBytes(l, bytes.data());
            out.push_back(bytes);
        }
        return out;
    }();
    return levels;
}

// n may be at most 2, since Levels() is indexed unchecked; 0 gives an empty list.
inline std::vector<replay::Sha256> LevelHashes(size_t n) {
    std::vector<replay::Sha256> h;
    for (size_t i = 0; i < n; ++i)
        h.push_back(replay::sha256(Levels()[i].data(), Levels()[i].size()));
    return h;
}

}  // namespace fuzz
