// Game pads in the window, through SDL's game controller API: each pad that
// is there when the window opens or is plugged in later gives the game's
// keys as host/pad.h maps them.
#pragma once

#include <SDL.h>

#include <cstdint>
#include <functional>
#include <map>

#include "host/common/pad.h"

namespace host {

// The place of one of SDL's controller buttons. The ones the standard
// layout has no number for (paddles, touchpad, misc) come out as Guide,
// which gives no key either.
PadButton pad_button_of(SDL_GameControllerButton b);

// Lives on the window's thread, as SDL's events do.
class SdlPads {
  public:
    explicit SdlPads(std::function<void(uint16_t)> push) : push_(std::move(push)) {}
    ~SdlPads() { stop(); }
    SdlPads(const SdlPads&) = delete;
    SdlPads& operator=(const SdlPads&) = delete;

    // Starts SDL's game controller part; without it the window simply has
    // no pads. The pads are read when update() asks, not by SDL at every
    // look at the queue, which with a pad plugged in would wake the
    // window's thread a thousand times a second.
    void start();
    void stop();
    // Reads the pads (and notices new ones): their events come into SDL's
    // queue.
    void update();
    // Whether any pad is open: the window then reads them often.
    bool any() const { return !pads_.empty(); }
    // True when the event was a pad's.
    bool handle(const SDL_Event& e);

  private:
    struct Pad {
        SDL_GameController* controller = nullptr;
        float x = 0, y = 0;  // the left stick
        PadDirection stick = PadDirection::None;
    };
    void push(uint16_t w) const {
        if (w) push_(w);
    }

    std::function<void(uint16_t)> push_;
    std::map<SDL_JoystickID, Pad> pads_;
    bool started_ = false;
};

}  // namespace host
