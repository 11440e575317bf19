/*
 * Turns SDL's controller events into key words for the push_ callback. start() brings up the
 * controller subsystem, update() makes SDL read the pads, and the events this queues must then be
 * passed to handle(). There, added and removed devices keep pads_ current, while presses and stick
 * movements are looked up in it by instance id.
 */
#ifdef SERPENT_HAVE_SDL2
#include "host/sdl/sdl_pad.h"

namespace host {

PadButton pad_button_of(SDL_GameControllerButton b) {
    switch (b) {
        case SDL_CONTROLLER_BUTTON_A:
            return PadButton::South;
        case SDL_CONTROLLER_BUTTON_B:
            return PadButton::East;
        case SDL_CONTROLLER_BUTTON_X:
            return PadButton::West;
        case SDL_CONTROLLER_BUTTON_Y:
            return PadButton::North;
        case SDL_CONTROLLER_BUTTON_BACK:
            return PadButton::Back;
        case SDL_CONTROLLER_BUTTON_START:
            return PadButton::Start;
        case SDL_CONTROLLER_BUTTON_LEFTSTICK:
            return PadButton::LeftStickPress;
        case SDL_CONTROLLER_BUTTON_RIGHTSTICK:
            return PadButton::RightStickPress;
        case SDL_CONTROLLER_BUTTON_LEFTSHOULDER:
            return PadButton::LeftShoulder;
        case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER:
            return PadButton::RightShoulder;
        case SDL_CONTROLLER_BUTTON_DPAD_UP:
            return PadButton::DpadUp;
        case SDL_CONTROLLER_BUTTON_DPAD_DOWN:
            return PadButton::DpadDown;
        case SDL_CONTROLLER_BUTTON_DPAD_LEFT:
            return PadButton::DpadLeft;
        case SDL_CONTROLLER_BUTTON_DPAD_RIGHT:
            return PadButton::DpadRight;
        default:
            return PadButton::Guide;  // the guide button, paddles, touchpad, misc
    }
}

void SdlPads::start() {
    if (started_) return;
    SDL_SetHint(SDL_HINT_AUTO_UPDATE_JOYSTICKS, "0");
    // On failure started_ stays false, so update() does nothing and a later start() tries again.
    started_ = SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) == 0;
}

void SdlPads::stop() {
    // The controllers are closed while their subsystem is still up. Emptying the map and clearing
    // started_ makes a second call harmless, such as the destructor's after an explicit stop().
    for (auto& [id, pad] : pads_) SDL_GameControllerClose(pad.controller);
    pads_.clear();
    if (started_) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    started_ = false;
}

void SdlPads::update() {
    if (started_) SDL_GameControllerUpdate();
}

bool SdlPads::handle(const SDL_Event& e) {
    switch (e.type) {
        case SDL_CONTROLLERDEVICEADDED: {
            // `which` is the device's index here, its instance id elsewhere.
            SDL_GameController* c = SDL_GameControllerOpen(e.cdevice.which);
            if (!c) return true;
            // The map is keyed by instance id because the later events carry that, not the index.
            const SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(c));
            if (pads_.count(id))
                SDL_GameControllerClose(c);  // already open: SDL counts opens
            else
                pads_[id].controller = c;
            return true;
        }
        case SDL_CONTROLLERDEVICEREMOVED: {
            auto it = pads_.find(e.cdevice.which);
            if (it != pads_.end()) {
                SDL_GameControllerClose(it->second.controller);
                pads_.erase(it);
            }
            return true;
        }
        case SDL_CONTROLLERBUTTONDOWN:
            // A press from a pad that is not open gives no key, but still counts as handled.
            if (pads_.count(e.cbutton.which))
                push(pad_button_word(pad_button_of(SDL_GameControllerButton(e.cbutton.button))));
            return true;
        case SDL_CONTROLLERAXISMOTION: {
            auto it = pads_.find(e.caxis.which);
            if (it == pads_.end()) return true;
            Pad& pad = it->second;
            // Full deflection the negative way, -32768, comes out just below -1.
            const float v = e.caxis.value / 32767.0f;
            // An event carries one axis, so the other keeps its last value and both are judged
            // together.
            if (e.caxis.axis == SDL_CONTROLLER_AXIS_LEFTX) pad.x = v;
            if (e.caxis.axis == SDL_CONTROLLER_AXIS_LEFTY) pad.y = v;
            push(stick_moved(&pad.stick, pad.x, pad.y));
            return true;
        }
        // Keys are sent on the press alone; a release is claimed without pushing anything.
        case SDL_CONTROLLERBUTTONUP:
        case SDL_CONTROLLERDEVICEREMAPPED:
            return true;
        default:
            return false;
    }
}

}  // namespace host
#endif  // SERPENT_HAVE_SDL2
