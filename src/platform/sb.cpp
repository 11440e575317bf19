// A Sound Blaster at port 220h, IRQ 5, DMA 1: the DSP with direct output,
// 8-bit single-cycle DMA output and the time constant, and the Pro mixer's
// register file. The card plays into whatever SoundOutput the host attached;
// with none attached its DSP never answers a reset, so the game sees no card
// and stays silent rather than running its music into the void.
#include <array>
#include <deque>
#include <mutex>
#include <vector>

#include "platform/devices.h"
#include "platform/machine.h"
#include "platform/sound.h"

namespace pc {
namespace {

constexpr uint16_t kBase = 0x220;
constexpr uint8_t kIrq = 5;
constexpr uint8_t kDmaChannel = 1;

// The host's output survives pc::reset(); it is guarded on its own so that
// the host can attach and detach without the interrupt lock.
std::mutex output_mutex;
SoundOutput* output = nullptr;

void deliver(const uint8_t* samples, size_t count, uint32_t rate, Clocks start) {
    std::lock_guard lock(output_mutex);
    if (output && count) output->play(samples, count, rate, start);
}

struct Dsp {
    bool reset_latched = false;
    std::deque<uint8_t> read_buffer;
    uint8_t command = 0;
    uint8_t args_wanted = 0, args_got = 0;
    std::array<uint8_t, 2> args{};
    uint8_t time_constant = 0x83;  // 8000 samples per second until told
    bool speaker = false;
    bool block_running = false;
    EventId block_end = 0;
    Clocks last_end = 0;  // when the last whole block finished playing
    bool ended = false;
    std::vector<uint8_t> block;  // kept to avoid allocating per block
    uint8_t mixer_index = 0;
    std::array<uint8_t, 256> mixer{};
};
Dsp dsp;

uint32_t rate_of(uint8_t tc) {
    return 1000000u / (256u - tc);
}

void stop_block() {
    if (dsp.block_running) cancel(dsp.block_end);
    dsp.block_running = false;
}

void reset_dsp() {
    stop_block();
    dsp.read_buffer.clear();
    dsp.args_wanted = dsp.args_got = 0;
    dsp.speaker = false;
    if (sound_output_attached()) dsp.read_buffer.push_back(0xAA);
}

// Command 14h: the DSP pulls `len` bytes through its DMA channel and plays
// them at the time constant's rate. Only a whole block ends with an
// interrupt: a channel that is masked, set up for another direction, or
// runs out early leaves the DSP waiting, as the real one would hang.
void start_block(uint32_t len) {
    stop_block();
    dsp.block.resize(len);
    size_t got = dma_read(kDmaChannel, dsp.block.data(), len);
    if (!dsp.speaker) std::fill_n(dsp.block.begin(), got, uint8_t{0x80});
    uint32_t rate = rate_of(dsp.time_constant);
    Clocks duration = from_us(uint64_t(len) * (256u - dsp.time_constant));
    // The card's sample clock runs on its own crystal: a block begun while
    // the last one's interrupt is being handled follows on from its end, so
    // the handler's own delay (on the machine thread) does not stretch the music.
    Clocks start = now();
    if (dsp.ended && start >= dsp.last_end && start - dsp.last_end < duration) start = dsp.last_end;
    dsp.ended = false;
    deliver(dsp.block.data(), got, rate, start);
    if (got < len) return;
    dsp.block_running = true;
    dsp.block_end = schedule_at(start + duration, [end = start + duration] {
        dsp.block_running = false;
        dsp.ended = true;
        dsp.last_end = end;
        raise_irq(kIrq);
    });
}

uint8_t args_of(uint8_t command) {
    switch (command) {
        case 0x10:
            return 1;  // direct output: one sample
        case 0x14:
            return 2;  // 8-bit single-cycle DMA: length - 1, low first
        case 0x40:
            return 1;  // time constant
        default:
            return 0;
    }
}

void run_command() {
    switch (dsp.command) {
        case 0x10: {
            uint8_t level = dsp.speaker ? dsp.args[0] : uint8_t{0x80};
            deliver(&level, 1, rate_of(dsp.time_constant), now());
            break;
        }
        case 0x14:
            start_block(uint32_t(dsp.args[0] | dsp.args[1] << 8) + 1);
            break;
        case 0x40:
            dsp.time_constant = dsp.args[0];
            break;
        case 0xD0:
            stop_block();
            break;  // halt DMA: here it drops the block
        case 0xD1:
            dsp.speaker = true;
            break;
        case 0xD3:
            dsp.speaker = false;
            break;
        case 0xD8:
            dsp.read_buffer.push_back(dsp.speaker ? 0xFF : 0x00);
            break;
        case 0xE1:  // version: a Pro's DSP 3.02
            dsp.read_buffer.push_back(0x03);
            dsp.read_buffer.push_back(0x02);
            break;
        default:
            break;
    }
}

void write_command(uint8_t value) {
    if (dsp.args_got < dsp.args_wanted) {
        dsp.args[dsp.args_got++] = value;
    } else {
        dsp.command = value;
        dsp.args_wanted = args_of(value);
        dsp.args_got = 0;
    }
    if (dsp.args_got == dsp.args_wanted) {
        dsp.args_wanted = dsp.args_got = 0;
        run_command();
    }
}

// base+04h mixer index, +05h mixer data, +06h reset (01h then 00h),
// +0Ah read data, +0Ch command/data write (bit 7 read back: busy),
// +0Eh read-buffer status (bit 7: data waiting; reading it acknowledges
// the 8-bit DMA interrupt). The rest of the card's 16 ports are empty.
uint8_t read_sb(uint16_t port) {
    switch (port - kBase) {
        case 0x04:
            return dsp.mixer_index;
        case 0x05:
            return dsp.mixer[dsp.mixer_index];
        case 0x0A: {
            if (dsp.read_buffer.empty()) return 0xFF;
            uint8_t v = dsp.read_buffer.front();
            dsp.read_buffer.pop_front();
            return v;
        }
        case 0x0C:
            return 0x7F;  // never busy
        case 0x0E:        // the interrupt is edge-raised: nothing to hold
            return dsp.read_buffer.empty() ? 0x7F : 0xFF;
        default:
            return 0xFF;
    }
}

void write_sb(uint16_t port, uint8_t value) {
    switch (port - kBase) {
        case 0x04:
            dsp.mixer_index = value;
            break;
        case 0x05:
            if (dsp.mixer_index == 0x00) {
                dsp.mixer.fill(0);
            } else {
                dsp.mixer[dsp.mixer_index] = value;
            }
            break;
        case 0x06:
            if (value & 1) {
                dsp.reset_latched = true;
            } else if (dsp.reset_latched) {
                dsp.reset_latched = false;
                reset_dsp();
            }
            break;
        case 0x0C:
            write_command(value);
            break;
        default:
            break;
    }
}

}  // namespace

void attach_sound_output(SoundOutput* out) {
    std::lock_guard lock(output_mutex);
    output = out;
}

void detach_sound_output(SoundOutput* out) {
    std::lock_guard lock(output_mutex);
    if (output == out) output = nullptr;
}

bool sound_output_attached() {
    std::lock_guard lock(output_mutex);
    return output != nullptr;
}

void sb_reset() {
    dsp = Dsp{};
    map_ports(kBase, kBase + 0x0F, read_sb, write_sb);
}

}  // namespace pc
