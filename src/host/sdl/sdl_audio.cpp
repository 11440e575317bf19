// The card's samples into an SDL2 audio device.
//
// The card hands over a whole block as it starts playing it (220 samples,
// 20 ms, in the game's case); the device asks for 30 ms at a time on its
// own thread. Between the two sits a small FIFO of card samples. The device
// is opened for the card's own format and rate, so its side only copies
// them; were the card set to another rate, SDL's resampler would convert.
//
// Latency is kept low and steady: when the card starts (or restarts after
// a pause) the device first plays a short cushion of the held level, so
// that the next block arrives before the FIFO runs dry. The two clocks
// (the machine's and the sound device's) drift apart; every tenth of a
// second the lowest fill seen is compared with the cushion, and over the
// next tenth single samples, spread evenly, are dropped or repeated to
// bring it back. When the card falls silent the device holds the last
// level, so a stop makes no click.
//
// Each callback first runs the machine's events that fell due: the music's
// interrupts then share the device's wake-ups instead of the machine
// thread's own.
#include "host/sdl/sdl_audio.h"

#ifdef SERPENT_HAVE_SDL2

#include <SDL.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include "host/common/sound_level.h"
#include "host/sdl/alsa_quiet.h"
#include "platform/sound.h"

namespace host {
namespace {

// The rate the game's music sets the card to (time constant 166).
constexpr int kCardRate = 1000000 / 90;
constexpr int kCushionMs = 35;   // a little over one device buffer
constexpr int kSteadyMs = 5;     // a drift this small is left alone
constexpr int kMaxFillMs = 200;  // beyond this the producer is running ahead

class SdlAudio final : public Audio, public pc::SoundOutput {
  public:
    ~SdlAudio() override {
        if (pumping_) pc::set_event_pump(false);
        pc::detach_sound_output(this);
        if (device_) SDL_CloseAudioDevice(device_);
        if (stream_) SDL_FreeAudioStream(stream_);
        if (started_) SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }

    bool open(std::string* error) {
        quiet_sound_library();
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            *error = std::string("cannot start SDL audio: ") + SDL_GetError();
            return false;
        }
        started_ = true;
        SDL_AudioSpec want{};
        // The card's own samples, 8-bit mono at its rate: nothing to convert
        // here, and a device that cannot take them has SDL (or the sound
        // server) convert them.
        want.freq = kCardRate;
        want.format = AUDIO_U8;
        want.channels = 1;
        // 30 ms a callback, 33 wake-ups a second. The music then reaches
        // the speaker about 75 ms after the card plays it, as in the
        // browser: a background song with no sound tied to a key does not
        // show it, and every wake-up a waiting game saves is worth more.
        want.samples = kCardRate * 3 / 100;
        want.callback = &SdlAudio::callback;
        want.userdata = this;
        device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have_, 0);
        if (!device_) {
            *error = std::string("cannot open an audio device: ") + SDL_GetError();
            return false;
        }
        frame_bytes_ = SDL_AUDIO_BITSIZE(have_.format) / 8 * have_.channels;
        pc::attach_sound_output(this);
        // Each callback first runs the machine's events that fell due (the
        // music's timer, the card's block ends): what they play is then in
        // the FIFO, and the machine thread need not wake for them.
        pc::set_event_pump(true);
        pumping_ = true;
        SDL_PauseAudioDevice(device_, 0);
        return true;
    }

    int device_rate() const override { return have_.freq; }
    int device_channels() const override { return have_.channels; }
    int device_buffer() const override { return have_.samples; }
    uint64_t samples_played() const override { return played_.load(); }
    uint64_t underruns() const override { return underruns_.load(); }

    // The machine's thread, interrupt lock held: only a copy.
    void play(const uint8_t* samples, size_t count, uint32_t rate, pc::Clocks) override {
        std::lock_guard lock(mutex_);
        rate_ = rate;
        size_t max_fill = std::clamp<size_t>(size_t(rate) * kMaxFillMs / 1000, 1, kRingSize);
        for (size_t i = 0; i < count; ++i) {
            if (fill_ >= max_fill) drop_oldest();
            ring_[(head_ + fill_) & kRingMask] = samples[i];
            ++fill_;
        }
    }

  private:
    static constexpr size_t kRingSize = 1 << 16;
    static constexpr size_t kRingMask = kRingSize - 1;

    void drop_oldest() {
        head_ = (head_ + 1) & kRingMask;
        --fill_;
    }

    static void SDLCALL callback(void* self, Uint8* out, int len) {
        static_cast<SdlAudio*>(self)->fill(out, len);
    }

    // The device's thread.
    void fill(Uint8* out, int len) {
        pc::pump_events();
        uint32_t rate;
        {
            std::lock_guard lock(mutex_);
            rate = rate_;
        }
        if (direct(rate)) {
            take(out, size_t(len), rate);
            end_of_callback(rate);
            return;
        }
        if (!stream_ || rate != stream_rate_) {
            if (stream_) SDL_FreeAudioStream(stream_);
            stream_ = SDL_NewAudioStream(AUDIO_U8, 1, int(rate), have_.format, have_.channels,
                                         have_.freq);
            stream_rate_ = rate;
        }
        if (!stream_) {
            SDL_memset(out, have_.silence, size_t(len));
            return;
        }
        while (SDL_AudioStreamAvailable(stream_) < len) {
            int missing = (len - SDL_AudioStreamAvailable(stream_)) / frame_bytes_ + 1;
            size_t want = size_t(int64_t(missing) * rate / have_.freq) + 8;
            want = std::min(want, chunk_.size());
            take(chunk_.data(), want, rate);
            if (SDL_AudioStreamPut(stream_, chunk_.data(), int(want)) != 0) break;
        }
        int got = SDL_AudioStreamGet(stream_, out, len);
        if (got < len)
            SDL_memset(out + std::max(got, 0), have_.silence, size_t(len - std::max(got, 0)));
        end_of_callback(rate);
    }

    // The device plays the card's samples as they are (a card set to
    // another rate goes through SDL's resampler).
    bool direct(uint32_t rate) const {
        return have_.format == AUDIO_U8 && have_.channels == 1 && uint32_t(have_.freq) == rate;
    }

    // `n` card samples, for the device or the resampler: from the FIFO, or
    // the held level where it has none, with the drift correction applied.
    void take(uint8_t* dst, size_t n, uint32_t rate) {
        std::lock_guard lock(mutex_);
        size_t i = 0;
        if (starving_ && fill_ > 0) {
            starving_ = false;
            pad_ = rate * kCushionMs / 1000;
        }
        for (; i < n && pad_ > 0; ++i, --pad_) dst[i] = level_;
        if (i < n && drop_ == 0 && repeat_ == 0 && fill_ >= n - i) {
            // No slip to make: the samples as they are.
            const size_t count = n - i, first = std::min(count, kRingSize - head_);
            std::memcpy(dst + i, &ring_[head_], first);
            std::memcpy(dst + i + first, &ring_[0], count - first);
            head_ = (head_ + count) & kRingMask;
            fill_ -= count;
            played_.fetch_add(count, std::memory_order_relaxed);
            i = n;
            level_ = dst[n - 1];
        }
        while (i < n && fill_ > 0) {
            if ((drop_ > 0 || repeat_ > 0) && ++since_slip_ >= slip_every_) {
                since_slip_ = 0;
                if (drop_ > 0) {
                    --drop_;
                    if (fill_ > 1) {
                        drop_oldest();
                        played_.fetch_add(1, std::memory_order_relaxed);
                        continue;
                    }
                } else {
                    --repeat_;
                    dst[i++] = level_;
                    continue;
                }
            }
            level_ = ring_[head_];
            drop_oldest();
            played_.fetch_add(1, std::memory_order_relaxed);
            dst[i++] = level_;
        }
        if (i < n) {
            if (!starving_ && fed_) underruns_.fetch_add(1, std::memory_order_relaxed);
            starving_ = true;
            for (; i < n; ++i) dst[i] = level_;
        }
        if (!starving_) fed_ = true;
        lowest_fill_ = std::min(lowest_fill_, fill_);
        scale_u8(dst, int(n));  // the player's volume, after the level is kept
        window_ += n;
    }

    // Ten times a second: steer the FIFO's lowest fill back to the cushion
    // over the next tenth of a second.
    void end_of_callback(uint32_t rate) {
        std::lock_guard lock(mutex_);
        if (window_ < rate / 10) return;
        const size_t cushion = rate * kCushionMs / 1000;
        const size_t margin = rate * kSteadyMs / 1000;
        drop_ = repeat_ = 0;
        if (!starving_ && pad_ == 0) {
            if (lowest_fill_ > cushion + margin) drop_ = lowest_fill_ - cushion;
            if (lowest_fill_ + margin < cushion) repeat_ = cushion - lowest_fill_;
            const size_t slips = drop_ + repeat_;
            // Never more than one sample in eight.
            if (slips) slip_every_ = std::max<size_t>(window_ / slips, 8);
            since_slip_ = 0;
        }
        lowest_fill_ = SIZE_MAX;
        window_ = 0;
    }

    bool started_ = false, pumping_ = false;
    SDL_AudioDeviceID device_ = 0;
    SDL_AudioSpec have_{};
    int frame_bytes_ = 1;
    SDL_AudioStream* stream_ = nullptr;  // device thread only
    uint32_t stream_rate_ = 0;
    std::array<uint8_t, 4096> chunk_{};  // device thread only

    std::mutex mutex_;  // everything below
    std::array<uint8_t, kRingSize> ring_{};
    size_t head_ = 0, fill_ = 0;
    uint32_t rate_ = 11111;
    uint8_t level_ = 0x80;
    bool starving_ = true, fed_ = false;
    size_t pad_ = 0, drop_ = 0, repeat_ = 0;
    size_t slip_every_ = 1, since_slip_ = 0;
    size_t lowest_fill_ = SIZE_MAX, window_ = 0;
    std::atomic<uint64_t> played_{0}, underruns_{0};
};

}  // namespace

std::unique_ptr<Audio> open_audio(std::string* error) {
    std::string ignored;
    if (!error) error = &ignored;
    auto audio = std::make_unique<SdlAudio>();
    if (!audio->open(error)) return nullptr;
    return audio;
}

}  // namespace host

#else  // built without SDL2

namespace host {
std::unique_ptr<Audio> open_audio(std::string* error) {
    if (error) *error = "this build has no SDL2 audio";
    return nullptr;
}
}  // namespace host

#endif
