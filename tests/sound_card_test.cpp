// The music on the emulated card in real time, with the machine's own
// thread running the timer and the card's interrupts as a player's game
// does (or, single-threaded, the foreground's waits, as a browser page
// does): the card plays what it plays in virtual time, block for block.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "music/mod.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/sound.h"
#include "support/mod_builder.h"

namespace {

using Blocks = std::vector<std::vector<uint8_t>>;

// A song whose every block differs from the blocks near it: a new note on
// some channel in every row, at one tick a row.
std::string changing_song() {
    modtest::ModBuilder m;
    for (int n = 1; n <= 4; ++n) {
        std::vector<int8_t> s(3000);
        for (size_t i = 0; i < s.size(); ++i) s[i] = int8_t((i * (n + 2)) % 97 - 48);
        m.sample(n, s, uint8_t(16 * n), 100, 1000);
    }
    // Seven periods on four channels: the rows repeat after 28.
    const uint16_t periods[] = {428, 339, 254, 214, 170, 856, 508};
    for (int r = 0; r < 64; ++r)
        m.cell(0, r, r % 4, modtest::Cell{uint8_t(r % 4 + 1), periods[r % 7], 0, 0});
    m.cell(0, 0, 3, modtest::Cell{4, 428, 0xF, 1});
    return m.write("changing.mod");
}

Blocks play(pc::TimeMode mode, int ms, const std::string& song) {
    pc::reset(pc::Options{mode, 0, 0});
    modtest::reset_music_state();
    pc::CaptureOutput out;
    pc::ScopedSoundOutput plug(&out);
    EXPECT_NE(INIT_SOUND(), -1);
    OPEN_MODULE(song.c_str());
    EXPECT_EQ(ERROR_MODULE(), 0);
    PLAY_MODULE();
    if (mode == pc::TimeMode::Real) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    } else if (mode == pc::TimeMode::SingleThread) {
        // The host's turns: a browser page sleeps in them.
        pc::set_yield_hook([](uint32_t max_us) {
            std::this_thread::sleep_for(std::chrono::microseconds(std::min(max_us, 2000u)));
        });
        pc::idle_until(pc::now() + pc::from_ms(ms));
    } else {
        pc::idle_until(pc::now() + pc::from_ms(ms));
    }
    STOP_MODULE();
    CLOSE_MODULE();
    EXIT_SOUND();
    pc::power_off();
    modtest::reset_music_state();
    Blocks blocks;
    for (const auto& b : out.blocks()) blocks.push_back(b.samples);
    return blocks;
}

void expect_the_blocks_of_virtual_time(pc::TimeMode mode) {
    const std::string song = changing_song();
    const Blocks real = play(mode, 2000, song);
    const Blocks virt = play(pc::TimeMode::Virtual, 2200, song);
    // About 101 blocks of 220 samples: the card's 11 111 samples a second.
    ASSERT_GE(real.size(), 95u);
    ASSERT_LE(real.size(), 110u);
    ASSERT_GE(virt.size(), real.size());
    // The card plays ahead of the timer by one block in about a hundred and
    // then plays a half again; and in real time a tick may come between the
    // steps of the start of playback. Just where the blocks fall thus
    // depends on the moment, by a block or two; each is one the song
    // played near there, and most fall on one offset.
    int at_offset[7] = {};
    for (size_t i = 0; i < real.size(); ++i) {
        bool near = false;
        for (int d = -3; d <= 3; ++d) {
            const long j = long(i) + d;
            if (j < 0 || j >= long(virt.size()) || real[i] != virt[j]) continue;
            near = true;
            ++at_offset[d + 3];
        }
        EXPECT_TRUE(near) << "block " << i << " is not one the song played there";
    }
    EXPECT_GE(*std::max_element(std::begin(at_offset), std::end(at_offset)), int(real.size()) - 5);
}

TEST(CardInRealTime, PlaysTheSameBlocksAsInVirtualTime) {
    expect_the_blocks_of_virtual_time(pc::TimeMode::Real);
}

// Without a machine thread, the timer chain and the card's interrupts run
// from the foreground's waits.
TEST(CardInRealTime, PlaysTheSameBlocksInSingleThreadedRealTime) {
    expect_the_blocks_of_virtual_time(pc::TimeMode::SingleThread);
}

}  // namespace
