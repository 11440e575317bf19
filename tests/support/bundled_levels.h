// The bundled level files as the build made them (build/gamedata), from
// LEVEL000.LVL up to the first missing one; empty when they are not built.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "replay/format.h"

inline const std::vector<std::vector<uint8_t>>& BundledLevelFiles() {
    static const std::vector<std::vector<uint8_t>> levels = [] {
        std::vector<std::vector<uint8_t>> l;
        for (int i = 0;; ++i) {
            std::vector<uint8_t> bytes;
            if (!replay::read_file(
                    std::string(SERPENT_BINARY_DIR) + "/gamedata/" + replay::level_file_name(i),
                    &bytes, 1 << 20))
                break;
            l.push_back(bytes);
        }
        return l;
    }();
    return levels;
}
