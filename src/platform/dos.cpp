// DOS's memory allocator: conventional memory above the first 64 KB, which
// the BIOS and the program's own image would take on a PC.
#include <map>

#include "platform/internal.h"

namespace pc {
namespace {

// Blocks handed out: start -> size (the interrupt lock guards them).
std::map<uint32_t, uint32_t> blocks;

}  // namespace

namespace detail {
void dos_reset() {
    std::lock_guard g(lock());
    blocks.clear();
}
}  // namespace detail

}  // namespace pc

uint32_t dos_alloc(uint32_t bytes) {
    std::lock_guard g(pc::detail::lock());
    if (bytes == 0 || bytes > 0x90000) return 0;
    uint32_t size = (bytes + 15) & ~15u;
    uint32_t at = 0x10000;
    for (auto [start, len] : pc::blocks) {
        if (start - at >= size) break;
        at = start + len;
    }
    if (at + size > 0xA0000) return 0;
    pc::blocks[at] = size;
    return at;
}

void dos_free(uint32_t phys) {
    std::lock_guard g(pc::detail::lock());
    pc::blocks.erase(phys);
}
