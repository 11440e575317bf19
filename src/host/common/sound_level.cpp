/*
 * Keeps volume, mute and the key switch in separate atomics, so keys and sound output may use
 * different threads; loudness() joins volume and mute for scale_u8.
 */
#include "host/common/sound_level.h"

#include <algorithm>
#include <atomic>

namespace host {

namespace {
std::atomic<int> g_volume{100};
std::atomic<bool> g_muted{false};
std::atomic<bool> g_keys_on{false};
}  // namespace

void set_sound_keys(bool on) {
    g_keys_on.store(on);
}

void set_volume(int percent) {
    g_volume.store(std::clamp(percent, 0, 100));
}
int volume() {
    return g_volume.load();
}
void set_muted(bool muted) {
    g_muted.store(muted);
}
bool muted() {
    return g_muted.load();
}
int loudness() {
    // Muting leaves the volume stored, so unmuting brings back the old level.
    return g_muted.load() ? 0 : g_volume.load();
}

bool sound_key(int function_key) {
    if (!g_keys_on.load()) return false;
    switch (function_key) {
        case 8:
            set_muted(!muted());
            return true;
        case 9:
            set_volume(volume() - kVolumeStep);
            return true;
        case 10:
            set_volume(volume() + kVolumeStep);
            // Louder also ends a mute; quieter does not.
            set_muted(false);
            return true;
        default:
            return false;
    }
}

void scale_u8(uint8_t* samples, int count) {
    const int level = loudness();
    if (level >= 100) return;
    // Scales the distance from silence: at level 50, 228 becomes 178 and 28 becomes 78; at 0 each
    // sample is 128.
    for (int i = 0; i < count; ++i)
        samples[i] = uint8_t(128 + (int(samples[i]) - 128) * level / 100);
}

}  // namespace host
