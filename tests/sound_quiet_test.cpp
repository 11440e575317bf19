// Without a sound device the game says in one line why it runs silent; the
// sound library's own complaints stay off the player's terminal.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "host/sdl/sdl_audio.h"

#ifdef SERPENT_HAVE_SDL2
#include <SDL.h>
#endif

namespace {

// What the code writes to standard error while it runs.
template <typename F>
std::string stderr_of(F&& f) {
    const auto path =
        std::filesystem::temp_directory_path() / ("sound_quiet_test." + std::to_string(getpid()));
    std::fflush(stderr);
    const int saved = dup(2);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(fd, 2);
    close(fd);
    f();
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    std::filesystem::remove(path);
    return text.str();
}

bool sdl_has_audio_driver(const char* name) {
#ifdef SERPENT_HAVE_SDL2
    for (int i = 0; i < SDL_GetNumAudioDrivers(); ++i)
        if (std::string(SDL_GetAudioDriver(i)) == name) return true;
#endif
    (void)name;
    return false;
}

TEST(SoundQuiet, NoDeviceGivesOurReasonAndNothingElse) {
    if (!sdl_has_audio_driver("alsa")) GTEST_SKIP() << "SDL has no ALSA driver here";
    // A device name that no ALSA configuration has: the library complains
    // about it, as it does on a machine without a sound card.
    setenv("SDL_AUDIODRIVER", "alsa", 1);
    setenv("AUDIODEV", "serpent-no-such-device", 1);
    std::string error;
    std::unique_ptr<host::Audio> audio;
    const std::string noise = stderr_of([&] { audio = host::open_audio(&error); });
    unsetenv("AUDIODEV");
    unsetenv("SDL_AUDIODRIVER");
    if (audio) GTEST_SKIP() << "ALSA opened a device of that name";
    EXPECT_NE(error.find("cannot open an audio device"), std::string::npos) << error;
    EXPECT_EQ(noise, "");
}

}  // namespace
