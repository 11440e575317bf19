// A back-end's sound device: it plays what the emulated Sound Blaster
// plays, as the card's output (pc::SoundOutput, platform/sound.h).
#pragma once

#include <cstdint>

namespace host {

// While it lives, the card's samples go to the host's sound device and the
// card answers its reset, so the game turns its music on. Destroying it
// detaches the card's output and closes the device.
class Audio {
  public:
    virtual ~Audio() = default;
    // The device's actual output rate and channel count, as it was opened.
    virtual int device_rate() const = 0;
    virtual int device_channels() const = 0;
    // Frames the device asks for at a time: its own share of the latency.
    virtual int device_buffer() const = 0;
    // Card samples the device has taken so far (one dropped to keep the
    // two clocks in step counts as taken), and how often the card's samples
    // ran out while the device still wanted some (the held level filled the
    // gap). In steady play the count stays put; it grows by one each time
    // the music stops.
    virtual uint64_t samples_played() const = 0;
    virtual uint64_t underruns() const = 0;
};

}  // namespace host
