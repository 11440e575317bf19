// The window's keys as BIOS key words: SDL's key presses and text input,
// translated through the host's key table (host/keys.h).
#pragma once

#include <SDL.h>

#include <cstdint>
#include <functional>

namespace host {

// The PC keyboard's scan code for a key, by its place on the keyboard; 0 for
// keys the PC keyboard does not have. The keypad's digits share their codes
// with the cursor block, the keypad's Enter and / with the main ones.
uint8_t pc_scan_code(SDL_Scancode sc);

// Turns the window's key presses and text into BIOS key words, handed to
// `push` (never 0). A typing key is not sent when it goes down but when its
// text arrives, so that the layout's character (a German keyboard's ü) comes
// with the key's scan code. Any other key press is sent at once, and the
// text that SDL may still make of it (Alt-X gives "x" on some systems) is
// dropped, so that no key arrives twice.
class SdlKeyTranslator {
  public:
    explicit SdlKeyTranslator(std::function<void(uint16_t)> push) : push_(std::move(push)) {}

    void key_down(const SDL_KeyboardEvent& e);
    // Text from the layout, after its key press or (from an input method)
    // on its own, in which case the scan code is 0.
    void text(const char* chars);
    void key_up(const SDL_KeyboardEvent& e);
    // A key press that is not the game's (F11, F12): its text is dropped too.
    void handled_elsewhere();
    // The window lost the keyboard: nothing pressed is still due.
    void reset();

  private:
    void push(uint16_t w) const {
        if (w) push_(w);
    }

    std::function<void(uint16_t)> push_;
    int text_scan_ = 0;  // scan code for the text still due from a typing key
    int alt_code_ = 0;   // the digits typed on the keypad while Alt is held
    bool alt_composing_ = false;
    bool swallow_text_ = false;
};

}  // namespace host
