// The page's loudspeaker: the card's samples handed to the page's audio
// (library_serpent.js), at the player's loudness.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/sound.h"

namespace host::web {

class WebSound final : public pc::SoundOutput {
  public:
    void play(const uint8_t* samples, size_t count, uint32_t rate, pc::Clocks) override;

  private:
    std::vector<uint8_t> scaled_;
};

}  // namespace host::web
