/*
 * Keeps the latest screen value in one atomic byte, shared without a lock.
 */
#include "platform/screen.h"

#include <atomic>

namespace {
std::atomic<uint8_t> g_screen{kScreenNone};
}  // namespace

void pc_screen(uint8_t screen) {
    // Relaxed order suffices while no other data is published through this value.
    g_screen.store(screen, std::memory_order_relaxed);
}

namespace pc {
uint8_t screen() {
    return g_screen.load(std::memory_order_relaxed);
}
}  // namespace pc
