// The window's ways out and its word when it cannot open: SIGINT and
// SIGTERM end the game with the terminal's statuses, and a video driver
// that SDL does not have is named with what to do.
#include <gtest/gtest.h>

#ifdef SERPENT_HAVE_SDL2
#include <SDL.h>
#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>

#include "host/sdl/sdl_display.h"
#include "platform/machine.h"

namespace {

using namespace std::chrono_literals;

// Opens the SDL window on the dummy video driver and follows the ways it ends, then has it fail to
// open. An end is noticed while the test waits for pc::exit_requested, and surfaces as a pc::Exit
// thrown from pc::idle_until. Each round starts with pc::reset before the window is made, and ends
// with the window released before pc::power_off.
TEST(SdlWindow, EndSignalsGiveTheTerminalsStatuses) {
    // A shell reports a program ended by a signal as 128 plus its number: 128 + 2 = 130 for
    // SIGINT, 128 + 15 = 143 for SIGTERM.
    const std::pair<int, int> cases[] = {{SIGINT, 130}, {SIGTERM, 143}};
    for (const auto& [sig, status] : cases) {
        SCOPED_TRACE(sig == SIGINT ? "SIGINT" : "SIGTERM");
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        pc::reset(pc::Options{});
        std::string error;
        auto display = host::make_sdl_display(host::DisplayOptions{}, &error);
        if (!display) {
            pc::power_off();
            GTEST_SKIP() << "no window: " << error;
        }
        raise(sig);
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        while (!pc::exit_requested() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
        ASSERT_TRUE(pc::exit_requested());
        try {
            // A wait of one tick is enough to bring out the pending exit. Coming back from it
            // normally is the failure.
            pc::idle_until(pc::now() + 1);
            ADD_FAILURE() << "no exit";
        } catch (const pc::Exit& e) {
            EXPECT_EQ(e.code, status);
        }
        display.reset();
        pc::power_off();
    }
    // Closing the window after them is status 0 again.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    // A fresh machine after the SIGTERM round: the quit event must give 0, not the 143 from
    // before.
    pc::reset(pc::Options{});
    std::string error;
    auto display = host::make_sdl_display(host::DisplayOptions{}, &error);
    ASSERT_TRUE(display) << error;
    SDL_Event e{};
    e.type = SDL_QUIT;
    ASSERT_EQ(SDL_PushEvent(&e), 1);
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (!pc::exit_requested() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(1ms);
    try {
        pc::idle_until(pc::now() + 1);
        ADD_FAILURE() << "no exit";
    } catch (const pc::Exit& x) {
        EXPECT_EQ(x.code, 0);
    }
    display.reset();
    pc::power_off();
}

TEST(SdlWindow, AVideoDriverSdlDoesNotHave) {
    struct Case {
        const char* driver;
        std::vector<std::string> says;
    };
    const Case cases[] = {
        {"bogus",
         {"SDL_VIDEODRIVER=bogus", "no video driver", "dummy", "unset SDL_VIDEODRIVER",
          "--display tty"}},
        {"bogus,nothing", {"SDL_VIDEODRIVER=bogus,nothing", "unset SDL_VIDEODRIVER"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.driver);
        setenv("SDL_VIDEODRIVER", c.driver, 1);
        pc::reset(pc::Options{});
        std::string error;
        auto display = host::make_sdl_display(host::DisplayOptions{}, &error);
        // Comes before the fatal assertions, so a failing case does not leave the machine on for
        // the next test.
        pc::power_off();
        ASSERT_FALSE(display);
        for (const auto& w : c.says) EXPECT_NE(error.find(w), std::string::npos) << error;
        EXPECT_EQ(error.find(";)"), std::string::npos) << error;
        EXPECT_EQ(error.find("not available"), std::string::npos) << error;
    }
    // The environment belongs to the whole process, so a later test would otherwise inherit the
    // bogus driver.
    unsetenv("SDL_VIDEODRIVER");
}

}  // namespace

#else
TEST(SdlWindow, NeedsSdl2) {
    GTEST_SKIP() << "built without SDL2";
}
#endif
