/*
 * Passes sample blocks to the page, scaled first when the loudness is below 100.
 */
#include "host/web/web_sound.h"

#include "host/common/sound_level.h"
#include "host/web/web_page.h"

namespace host::web {

void WebSound::play(const uint8_t* samples, size_t count, uint32_t rate, pc::Clocks) {
    if (loudness() >= 100) {
        serpent_audio_push(samples, count, rate);
        return;
    }
    // The caller's samples are const, so a copy is scaled.
    scaled_.assign(samples, samples + count);  // the player's volume
    scale_u8(scaled_.data(), int(count));
    serpent_audio_push(scaled_.data(), count, rate);
}

}  // namespace host::web
