// The wave line's sine table.
#include "screen/lines.h"

#include <cmath>
#include <numbers>

uint16_t sintab[128] = {};

void initline() {
    const double step = 2.0 * std::numbers::pi / 128.0;
    for (int c = 0; c < 128; ++c) {
        // The product runs from 0 to 270: phase 0 gives 135, phase 32 gives 270, phase 96 gives 0.
        const double v = (std::sin(static_cast<double>(c) * step) + 1.0) * 135.0;
        sintab[c] = static_cast<uint16_t>(static_cast<int32_t>(v));
    }
}
