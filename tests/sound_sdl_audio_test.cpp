// The SDL2 audio back-end: the card answers its reset only while a sound
// device is open; a driver that is missing or cannot open its device leaves
// the game silent; and in steady real-time play on SDL's file-writing
// driver the music reaches the device whole and soon.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "host/sdl/sdl_audio.h"
#include "music/mod.h"
#include "music/sound440.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/sound.h"
#include "support/mod_builder.h"

namespace {

// SDL reads its driver from the environment when its audio starts.
struct Driver {
    Driver(const char* name, const char* file = nullptr) {
        setenv("SDL_AUDIODRIVER", name, 1);
        if (file) {
            setenv("SDL_DISKAUDIOFILE", file, 1);
        } else {
            unsetenv("SDL_DISKAUDIOFILE");
        }
    }
    ~Driver() {
        unsetenv("SDL_AUDIODRIVER");
        unsetenv("SDL_DISKAUDIOFILE");
    }
};

struct SdlAudio : ::testing::Test {
    void SetUp() override {
#ifndef SERPENT_HAVE_SDL2
        GTEST_SKIP() << "built without SDL2";
#endif
        pc::reset(pc::Options{});
        modtest::reset_music_state();
    }
    void TearDown() override {
        modtest::reset_music_state();
        pc::power_off();
    }
};

TEST_F(SdlAudio, ADriverThatCannotPlayLeavesTheCardMissing) {
    const std::string unwritable = modtest::temp_path("no-such-dir") + "/sound.raw";
    struct Case {
        const char* what;
        const char* driver;
        const char* file;
    } cases[] = {
        {"no such driver", "nonexistent", nullptr},
        {"a device that fails to open", "disk", unwritable.c_str()},
    };
    for (const Case& c : cases) {
        Driver d(c.driver, c.file);
        std::string error;
        std::unique_ptr<host::Audio> audio = host::open_audio(&error);
        EXPECT_EQ(audio, nullptr) << c.what;
        EXPECT_FALSE(error.empty()) << c.what;
        EXPECT_FALSE(pc::sound_output_attached()) << c.what;
        pc::reset(pc::Options{});
        EXPECT_EQ(INIT_SOUND(), -1) << c.what << ": the game goes on without music";
    }
}

TEST_F(SdlAudio, AnOpenDeviceMakesTheCardAnswerUntilItCloses) {
    Driver d("dummy");
    std::string error;
    std::unique_ptr<host::Audio> audio = host::open_audio(&error);
    ASSERT_NE(audio, nullptr) << error;
    EXPECT_GT(audio->device_rate(), 0);
    EXPECT_GE(audio->device_channels(), 1);
    EXPECT_TRUE(pc::sound_output_attached());
    EXPECT_NE(INIT_SOUND(), -1);
    EXIT_SOUND();
    audio.reset();
    EXPECT_FALSE(pc::sound_output_attached());
    EXPECT_EQ(Reset_SBCard(), 0);
}

// Three seconds of music in real time, as a player hears it. SDL's disk
// driver takes the device's samples at the device's own pace.
TEST_F(SdlAudio, SteadyPlayReachesTheDeviceWithoutGapsAndSoon) {
    const std::string raw = modtest::temp_path("steady.raw");
    Driver d("disk", raw.c_str());
    std::string error;
    std::unique_ptr<host::Audio> audio = host::open_audio(&error);
    ASSERT_NE(audio, nullptr) << error;

    // A looping tone on all four channels for the whole song.
    modtest::ModBuilder m;
    std::vector<int8_t> tone(2000);
    for (size_t i = 0; i < tone.size(); ++i) tone[i] = int8_t(i % 40 < 20 ? 60 : -60);
    m.sample(1, tone, 64, 0, 1000);
    for (int k = 0; k < 4; ++k) m.cell(0, 0, k, modtest::Cell{1, 428, 0, 0});
    const std::string path = m.write("steady.mod");

    pc::reset(pc::Options{pc::TimeMode::Real, 0, 0});
    ASSERT_NE(INIT_SOUND(), -1);
    OPEN_MODULE(path.c_str());
    ASSERT_EQ(ERROR_MODULE(), 0);
    PLAY_MODULE();
    const auto start = std::chrono::steady_clock::now();
    const pc::Clocks t0 = pc::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // Settled: from here on nothing may run dry. A sample that the card
    // plays at its instant leaves the FIFO for the device this much later,
    // and then waits at most one device buffer; taken every 10 ms.
    const uint64_t underruns = audio->underruns();
    const double buffer_ms = 1000.0 * audio->device_buffer() / audio->device_rate();
    double sum_ms = 0, worst_ms = 0;
    constexpr int kLooks = 250;
    for (int i = 0; i < kLooks; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const double card = pc::to_seconds(pc::now() - t0) * 11111;
        const double ms = (card - double(audio->samples_played())) / 11111 * 1000 + buffer_ms;
        sum_ms += ms;
        worst_ms = std::max(worst_ms, ms);
    }
    const double latency_ms = sum_ms / kLooks;
    EXPECT_EQ(audio->underruns(), underruns) << "gaps in steady play";
    STOP_MODULE();
    CLOSE_MODULE();
    EXIT_SOUND();
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    audio.reset();
    pc::power_off();

    RecordProperty("latency_ms", std::to_string(latency_ms));
    RecordProperty("worst_latency_ms", std::to_string(worst_ms));
    EXPECT_LT(latency_ms, 100);  // as in the browser: a background song does not show it
    EXPECT_GT(latency_ms, 0);
    EXPECT_LT(elapsed, 5);
    std::error_code ec;
    EXPECT_GT(std::filesystem::file_size(raw, ec), 0u);
}

}  // namespace
