// Game pads in the window, through SDL's game controller API with a virtual
// pad: its buttons and stick give the game's keys, and a pad plugged in
// while the window is open (or plugged in again) is taken up.
#include <gtest/gtest.h>

#ifdef SERPENT_HAVE_SDL2
#include <SDL.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "host/sdl/sdl_display.h"
#include "host/sdl/sdl_pad.h"
#include "platform/machine.h"
#include "platform/pc.h"

namespace {

using namespace std::chrono_literals;

TEST(SdlPad, ControllerButtonsByTheirPlaces) {
    const std::pair<SDL_GameControllerButton, uint16_t> cases[] = {
        {SDL_CONTROLLER_BUTTON_A, 0x3920},          {SDL_CONTROLLER_BUTTON_B, 0x011B},
        {SDL_CONTROLLER_BUTTON_X, 0x1E61},          {SDL_CONTROLLER_BUTTON_Y, 0},
        {SDL_CONTROLLER_BUTTON_START, 0x1970},      {SDL_CONTROLLER_BUTTON_BACK, 0},
        {SDL_CONTROLLER_BUTTON_GUIDE, 0},           {SDL_CONTROLLER_BUTTON_DPAD_UP, 0x4800},
        {SDL_CONTROLLER_BUTTON_DPAD_DOWN, 0x5000},  {SDL_CONTROLLER_BUTTON_DPAD_LEFT, 0x4B00},
        {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 0x4D00}, {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 0},
        {SDL_CONTROLLER_BUTTON_PADDLE1, 0},         {SDL_CONTROLLER_BUTTON_TOUCHPAD, 0},
    };
    for (const auto& [b, word] : cases)
        EXPECT_EQ(host::pad_button_word(host::pad_button_of(b)), word)
            << SDL_GameControllerGetStringForButton(b);
}

class SdlPadWindow : public testing::Test {
  protected:
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        // SDL drops a pad's presses while none of the program's windows has
        // the keyboard, as the headless window never has.
        setenv("SDL_JOYSTICK_ALLOW_BACKGROUND_EVENTS", "1", 1);
        pc::reset(pc::Options{});
        std::string error;
        display_ = host::make_sdl_display(host::DisplayOptions{}, &error);
        if (!display_) {
            pc::power_off();
            GTEST_SKIP() << "no window: " << error;
        }
        if (!SDL_WasInit(SDL_INIT_GAMECONTROLLER)) GTEST_SKIP() << "SDL has no game controllers";
    }
    void TearDown() override {
        if (joystick_) SDL_JoystickClose(joystick_);
        if (device_ >= 0) SDL_JoystickDetachVirtual(device_);
        display_.reset();
        pc::power_off();
    }

    // Plugs a virtual pad in and waits until the window has taken it up.
    void plug_in() {
        SDL_VirtualJoystickDesc desc{};
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        desc.name = "serpent test pad";
        device_ = SDL_JoystickAttachVirtualEx(&desc);
        ASSERT_GE(device_, 0) << SDL_GetError();
        joystick_ = SDL_JoystickOpen(device_);
        ASSERT_TRUE(joystick_) << SDL_GetError();
        const SDL_JoystickID id = SDL_JoystickInstanceID(joystick_);
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (!SDL_GameControllerFromInstanceID(id) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        ASSERT_TRUE(SDL_GameControllerFromInstanceID(id)) << "the window did not open the pad";
    }
    void unplug() {
        SDL_JoystickClose(joystick_);
        joystick_ = nullptr;
        SDL_JoystickDetachVirtual(device_);
        device_ = -1;
    }

    // The pad's state is read by the window every 10 ms: each change is held
    // long enough to be seen.
    void button(SDL_GameControllerButton b, bool down) {
        SDL_JoystickSetVirtualButton(joystick_, b, down ? 1 : 0);
        std::this_thread::sleep_for(40ms);
    }
    void press(SDL_GameControllerButton b) {
        button(b, true);
        button(b, false);
    }
    void stick(int x, int y) {
        SDL_JoystickSetVirtualAxis(joystick_, SDL_CONTROLLER_AXIS_LEFTX, Sint16(x));
        SDL_JoystickSetVirtualAxis(joystick_, SDL_CONTROLLER_AXIS_LEFTY, Sint16(y));
        std::this_thread::sleep_for(40ms);
    }

    // The key words queued until now (waiting up to a second for the last).
    std::vector<uint16_t> words(size_t want) {
        std::vector<uint16_t> got;
        const auto deadline = std::chrono::steady_clock::now() + 1s;
        while (std::chrono::steady_clock::now() < deadline) {
            uint16_t w;
            if (!bios_key_peek(&w)) {
                if (got.size() >= want) break;
                std::this_thread::sleep_for(1ms);
                continue;
            }
            bios_key_read();
            got.push_back(w);
        }
        return got;
    }

    std::unique_ptr<host::Display> display_;
    int device_ = -1;
    SDL_Joystick* joystick_ = nullptr;
};

TEST_F(SdlPadWindow, ButtonsAndStickGiveTheGamesKeys) {
    ASSERT_NO_FATAL_FAILURE(plug_in());
    press(SDL_CONTROLLER_BUTTON_A);
    press(SDL_CONTROLLER_BUTTON_B);
    press(SDL_CONTROLLER_BUTTON_X);
    press(SDL_CONTROLLER_BUTTON_Y);  // no key
    press(SDL_CONTROLLER_BUTTON_START);
    press(SDL_CONTROLLER_BUTTON_DPAD_LEFT);
    stick(32767, 0);
    stick(30000, 2000);  // still right: no second word
    stick(0, 0);
    stick(0, -32768);
    EXPECT_EQ(words(8),
              (std::vector<uint16_t>{0x3920, 0x011B, 0x1E61, 0x1970, 0x4B00, 0x4D00, 0x4800}));
}

TEST_F(SdlPadWindow, APadPluggedInAgainIsTakenUp) {
    ASSERT_NO_FATAL_FAILURE(plug_in());
    press(SDL_CONTROLLER_BUTTON_A);
    EXPECT_EQ(words(1), std::vector<uint16_t>{0x3920});
    unplug();
    std::this_thread::sleep_for(50ms);
    ASSERT_NO_FATAL_FAILURE(plug_in());
    press(SDL_CONTROLLER_BUTTON_B);
    EXPECT_EQ(words(1), std::vector<uint16_t>{0x011B});
}

}  // namespace

#else
TEST(SdlPad, NeedsSdl2) {
    GTEST_SKIP() << "built without SDL2";
}
#endif
