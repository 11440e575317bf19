// Where the Sound Blaster's samples go. The card hands each DMA block, as it
// starts playing it, to the output that the host attached: 8-bit unsigned
// mono at the card's rate, blocks in the order they are played. Without an
// output the card is not on the bus's answer list: its DSP never answers a
// reset, and the game runs silent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/machine.h"

namespace pc {

class SoundOutput {
  public:
    virtual ~SoundOutput() = default;
    // Called where the machine's events run (the machine thread in real
    // time, the foreground otherwise) with the interrupt lock held: must be
    // quick and must not call back into the machine. `start` is the virtual
    // instant at which the first sample plays; `rate` is in samples per
    // second.
    virtual void play(const uint8_t* samples, size_t count, uint32_t rate, Clocks start) = 0;
};

// Thread-safe. Attaching replaces any output attached before; nullptr
// detaches. Once detach returns, the old output is called no more. The
// attachment outlives pc::reset(), as a cable would.
void attach_sound_output(SoundOutput* output);
void detach_sound_output(SoundOutput* output);  // only if it is the one attached
bool sound_output_attached();

// Collects everything the card plays, for tests and tools.
class CaptureOutput : public SoundOutput {
  public:
    struct Block {
        Clocks start;
        uint32_t rate;
        std::vector<uint8_t> samples;
    };
    void play(const uint8_t* samples, size_t count, uint32_t rate, Clocks start) override {
        std::lock_guard lock(mutex_);
        blocks_.push_back({start, rate, std::vector<uint8_t>(samples, samples + count)});
    }
    std::vector<Block> blocks() const {
        std::lock_guard lock(mutex_);
        return blocks_;
    }
    // All samples played so far, joined.
    std::vector<uint8_t> samples() const {
        std::lock_guard lock(mutex_);
        std::vector<uint8_t> all;
        for (const auto& b : blocks_) all.insert(all.end(), b.samples.begin(), b.samples.end());
        return all;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        blocks_.clear();
    }

  private:
    mutable std::mutex mutex_;
    std::vector<Block> blocks_;
};

// Attaches `output` for the lifetime of this object.
class ScopedSoundOutput {
  public:
    explicit ScopedSoundOutput(SoundOutput* output) : output_(output) {
        attach_sound_output(output);
    }
    ~ScopedSoundOutput() { detach_sound_output(output_); }
    ScopedSoundOutput(const ScopedSoundOutput&) = delete;
    ScopedSoundOutput& operator=(const ScopedSoundOutput&) = delete;

  private:
    SoundOutput* output_;
};

}  // namespace pc

// ---- Between the card and the DMA controller (interrupt lock held) ----------
namespace pc {

// A read transfer (memory to device) on 8-bit channel `channel`: copies up to
// `max` bytes from memory into `out` while the channel is unmasked and
// programmed for reads, advancing its address and count as the 8237 does.
// At terminal count a channel without auto-initialisation masks itself and
// the transfer stops there. Returns the bytes moved (0 for a channel that is
// masked, set up otherwise, or out of range).
size_t dma_read(uint8_t channel, uint8_t* out, size_t max);

}  // namespace pc
