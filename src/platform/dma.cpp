// The 8237 DMA controller's four 8-bit channels, with the page registers the
// PC adds beside it. Only read transfers (memory to device) are done: the
// Sound Blaster asks for its bytes through dma_read().
#include <array>
#include <cstring>

#include "platform/devices.h"
#include "platform/machine.h"
#include "platform/sound.h"

namespace pc {
namespace {

struct Channel {
    uint16_t base_address = 0, address = 0;
    uint16_t base_count = 0, count = 0;
    uint8_t mode = 0;
    uint8_t page = 0;
    bool masked = true;
};

struct Dma {
    std::array<Channel, 4> ch;
    bool flip_flop = false;  // false: the next byte is the low one
    uint8_t status = 0;      // bits 0..3: channel reached terminal count
    uint8_t command = 0;
};
Dma dma;

constexpr uint8_t kModeAutoInit = 0x10;
constexpr uint8_t kModeDecrement = 0x20;
constexpr uint8_t kTransferMask = 0x0C, kTransferRead = 0x08;

// Page register port of each channel, as the PC wires them.
constexpr std::array<uint16_t, 4> kPagePort = {0x87, 0x83, 0x81, 0x82};

bool next_is_high() {
    bool high = dma.flip_flop;
    dma.flip_flop = !dma.flip_flop;
    return high;
}

// Ports 00h..07h: channel n's address register at 2n, count at 2n + 1.
// Writing sets the base and the current value; reading gives the current.
void write_addr_count(uint16_t port, uint8_t value) {
    Channel& c = dma.ch[(port >> 1) & 3];
    bool high = next_is_high();
    uint16_t& base = (port & 1) ? c.base_count : c.base_address;
    base = high ? uint16_t((base & 0x00FF) | (value << 8)) : uint16_t((base & 0xFF00) | value);
    ((port & 1) ? c.count : c.address) = base;
}
uint8_t read_addr_count(uint16_t port) {
    const Channel& c = dma.ch[(port >> 1) & 3];
    uint16_t v = (port & 1) ? c.count : c.address;
    return next_is_high() ? uint8_t(v >> 8) : uint8_t(v);
}

void master_clear() {
    for (Channel& c : dma.ch) c.masked = true;
    dma.flip_flop = false;
    dma.status = 0;
    dma.command = 0;
}

// 08h read: status (terminal count bits 0..3, cleared by the read).
// 08h write: command. 09h: software request (nothing here asks for it).
// 0Ah: single mask bit (bit 2 set = mask, bits 0..1 channel).
// 0Bh: mode (bits 0..1 channel, 2..3 transfer type, 4 auto-init,
//      5 address decrement, 6..7 transfer mode).
// 0Ch: clear the byte flip-flop. 0Dh: master clear. 0Eh: unmask all.
// 0Fh: all four mask bits at once (bit n = channel n).
void write_control(uint16_t port, uint8_t value) {
    switch (port) {
        case 0x08:
            dma.command = value;
            break;
        case 0x0A:
            dma.ch[value & 3].masked = (value & 0x04) != 0;
            break;
        case 0x0B:
            dma.ch[value & 3].mode = value;
            break;
        case 0x0C:
            dma.flip_flop = false;
            break;
        case 0x0D:
            master_clear();
            break;
        case 0x0E:
            for (Channel& c : dma.ch) c.masked = false;
            break;
        case 0x0F:
            for (int n = 0; n < 4; ++n) dma.ch[n].masked = (value >> n) & 1;
            break;
        default:
            break;
    }
}
uint8_t read_control(uint16_t port) {
    switch (port) {
        case 0x08: {
            uint8_t s = dma.status;
            dma.status = 0;
            return s;
        }
        case 0x0F: {
            uint8_t m = 0xF0;
            for (int n = 0; n < 4; ++n) m |= uint8_t(dma.ch[n].masked << n);
            return m;
        }
        default:
            return 0xFF;
    }
}

int channel_of_page_port(uint16_t port) {
    for (int n = 0; n < 4; ++n)
        if (kPagePort[n] == port) return n;
    return -1;
}

}  // namespace

size_t dma_read(uint8_t channel, uint8_t* out, size_t max) {
    if (channel >= dma.ch.size()) return 0;
    Channel& c = dma.ch[channel];
    size_t done = 0;
    while (done < max && !c.masked && (c.mode & kTransferMask) == kTransferRead) {
        // The address counter is 16 bits wide and never carries into the
        // page: a block that crosses a 64 KB boundary wraps inside it.
        uint32_t phys = uint32_t(c.page) << 16 | c.address;
        const uint8_t* p = mem_ptr(phys, 1);
        out[done++] = p ? *p : peekb(phys);  // ROM and empty bus alike
        c.address += (c.mode & kModeDecrement) ? -1 : 1;
        if (c.count-- == 0) {
            dma.status |= uint8_t(1 << channel);
            if (c.mode & kModeAutoInit) {
                c.address = c.base_address;
                c.count = c.base_count;
            } else {
                c.masked = true;
            }
        }
    }
    return done;
}

void dma_reset() {
    dma = Dma{};
    map_ports(0x00, 0x07, read_addr_count, write_addr_count);
    map_ports(0x08, 0x0F, read_control, write_control);
    for (uint16_t port : kPagePort)
        map_ports(
            port, port, [](uint16_t p) { return dma.ch[channel_of_page_port(p)].page; },
            [](uint16_t p, uint8_t v) { dma.ch[channel_of_page_port(p)].page = v; });
}

}  // namespace pc
