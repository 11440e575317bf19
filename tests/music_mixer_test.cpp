// The four-channel mixer: one 220-byte block from the channels' samples,
// volumes and steps, bit for bit.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "music/sound440.h"
#include "support/mod_builder.h"

namespace {

struct Mixer : ::testing::Test {
    std::array<uint8_t, 220 + 8> out{};
    void SetUp() override { modtest::reset_music_state(); }
    void TearDown() override { modtest::reset_music_state(); }

    // One mixed block; the bytes around it are checked to stay untouched.
    std::vector<uint8_t> mix() {
        out.fill(0xCC);
        AsmDmaBufPtr = out.data() + 4;
        Vermische_ASM();
        EXPECT_EQ(AsmDmaBufPtr, out.data() + 4 + 220);
        EXPECT_EQ(out[3], 0xCC);
        EXPECT_EQ(out[224], 0xCC);
        return std::vector<uint8_t>(out.begin() + 4, out.begin() + 224);
    }
};

// A channel playing one repeated byte for the whole block.
void steady(int k, const int8_t* data, int8_t vol) {
    const int8_t** dat[] = {&DAT1, &DAT2, &DAT3, &DAT4};
    uint16_t* epos[] = {&EPOS1, &EPOS2, &EPOS3, &EPOS4};
    int8_t* v[] = {&VOL1, &VOL2, &VOL3, &VOL4};
    uint16_t* vki[] = {&VKI1, &VKI2, &VKI3, &VKI4};
    *dat[k] = data;
    *epos[k] = 1000;
    *v[k] = vol;
    *vki[k] = 0;  // stays on byte 0
}

TEST_F(Mixer, SilentChannelsGiveTheZeroLevel) {
    for (uint8_t b : mix()) ASSERT_EQ(b, 0x80);
}

TEST_F(Mixer, OneOrFourChannelsAtAVolume) {
    struct Case {
        int channels;
        int8_t byte;
        int8_t vol;
        uint8_t expected;
    } cases[] = {
        {1, 0x7F, 64, 0x9F},   {1, -128, 64, 0x60}, {1, 0x7F, 32, 0x8F},
        {1, -1, 1, 0x7F},  // rounds towards minus infinity
        {4, -128, 64, 0x00},   {4, 0x7F, 64, 0xFF}, {4, 0x7F, 80, 0x1E},  // above 64 the sum wraps
        {2, 0x7F, -128, 0x01},  // volume bytes of 80h and more count as negative
    };
    for (const Case& c : cases) {
        modtest::reset_music_state();
        std::vector<int8_t> data(1000, c.byte);
        for (int k = 0; k < c.channels; ++k) steady(k, data.data(), c.vol);
        auto block = mix();
        SCOPED_TRACE(::testing::Message()
                     << c.channels << " x " << int(c.byte) << " at " << int(c.vol));
        for (uint8_t b : block) ASSERT_EQ(b, c.expected);
    }
}

TEST_F(Mixer, NonLoopingSampleStopsAtItsEnd) {
    std::vector<int8_t> data(300);
    // Multiples of 4, so that one channel's level shows every byte.
    for (int i = 0; i < 300; ++i) data[i] = static_cast<int8_t>(4 * ((i % 64) - 32));
    DAT1 = data.data();
    EPOS1 = RPOS1 = 100;
    VOL1 = 64;
    VKI1 = 1;
    auto block = mix();
    for (int i = 0; i < 100; ++i) EXPECT_EQ(block[i], uint8_t((i % 64) - 32 + 128)) << i;
    for (int i = 100; i < 220; ++i) EXPECT_EQ(block[i], 0x80) << i;
    EXPECT_EQ(VK1, 100);
    EXPECT_EQ(NK1, 0);
}

TEST_F(Mixer, LoopStartsAgainExactlyAtItsStartKeepingTheFraction) {
    std::vector<int8_t> data(400);
    for (int i = 0; i < 400; ++i) data[i] = static_cast<int8_t>(4 * (i % 32));
    DAT2 = data.data();
    RPOS2 = 200;
    EPOS2 = 300;
    VOL2 = 64;
    VKI2 = 1;
    NKI2 = 220;
    VK2 = 301;  // went past the end by 1 on the last step
    NK2 = 80;
    auto block = mix();
    auto level = [](int byte) { return uint8_t(byte % 32 + 128); };
    // Byte 200, not 201: the overshoot is dropped. Then 201 (fraction 300),
    // then 203 (fraction 520 carries, back to 80).
    EXPECT_EQ(block[0], level(200));
    EXPECT_EQ(block[1], level(201));
    EXPECT_EQ(block[2], level(203));
    EXPECT_EQ(block[3], level(204));
}

TEST_F(Mixer, FractionalStepCarriesOn349Of440Samples) {
    std::vector<int8_t> data(1000, 0);
    DAT3 = data.data();
    EPOS3 = RPOS3 = 1000;
    VOL3 = 64;
    VKI3 = 0;
    NKI3 = 349;
    mix();
    mix();
    EXPECT_EQ(VK3, 349);  // 440 samples
    EXPECT_EQ(NK3, 0);
}

TEST_F(Mixer, ChannelsAreSummedBeforeTheShift) {
    // -1 at full volume on all four: each -1, sum -4, /4 = -1: 7Fh. Two
    // channels: -2 >> 2 = -1 as well; one channel: -1 >> 2 = -1.
    const int8_t lo[1] = {-1};
    const int8_t hi[1] = {3};
    steady(0, lo, 64);
    steady(1, hi, 64);  // 3 * 64 / 64 = 3; -1 + 3 = 2; 2 >> 2 = 0
    EXPECT_EQ(mix()[0], 0x80);
}

// The mixer's rule, one output sample at a time, as the reference for
// channel states of every kind: near the end, looping, past a loop whose
// start lies beyond its end, positions that wrap at 64 KB, odd volumes.
struct RefChannel {
    const int8_t* dat;
    uint16_t epos, rpos;
    int8_t vol;
    uint16_t vk, nk, vki, nki;
    int next() {
        uint16_t p = vk, f = nk;
        int s = 0;
        if (p < epos) {
            s = dat[p];
            p = uint16_t(p + vki);
            f = uint16_t(f + nki);
        } else if (epos != rpos) {
            p = rpos;
            s = dat[p];
            p = uint16_t(p + vki);
            f = uint16_t(f + nki);
        } else {
            return 0;
        }
        if (f >= 440) {
            f = uint16_t(f - 440);
            p = uint16_t(p + 1);
        }
        vk = p;
        nk = f;
        return int16_t(s * vol) >> 6;
    }
};

TEST_F(Mixer, MatchesTheRuleSampleBySampleOnRandomChannels) {
    std::vector<int8_t> data(65536);
    uint32_t x = 2024;
    auto rnd = [&x](uint32_t n) {
        x = x * 1664525u + 1013904223u;
        return (x >> 8) % n;
    };
    for (int8_t& b : data) b = int8_t(rnd(256));
    const int8_t** dat[] = {&DAT1, &DAT2, &DAT3, &DAT4};
    uint16_t* epos[] = {&EPOS1, &EPOS2, &EPOS3, &EPOS4};
    uint16_t* rpos[] = {&RPOS1, &RPOS2, &RPOS3, &RPOS4};
    int8_t* vol[] = {&VOL1, &VOL2, &VOL3, &VOL4};
    uint16_t* vk[] = {&VK1, &VK2, &VK3, &VK4};
    uint16_t* nk[] = {&NK1, &NK2, &NK3, &NK4};
    uint16_t* vki[] = {&VKI1, &VKI2, &VKI3, &VKI4};
    uint16_t* nki[] = {&NKI1, &NKI2, &NKI3, &NKI4};
    for (int round = 0; round < 400; ++round) {
        RefChannel ref[4];
        for (int k = 0; k < 4; ++k) {
            RefChannel& c = ref[k];
            c.dat = data.data();
            const uint32_t kind = rnd(6);
            c.epos = uint16_t(kind == 0 ? 65535 - rnd(40) : kind == 1 ? rnd(8) : rnd(65536));
            c.rpos = kind == 2   ? c.epos
                     : kind == 3 ? uint16_t(c.epos + rnd(50))
                                 : uint16_t(rnd(c.epos + 1u));
            c.vol = int8_t(rnd(5) == 0 ? rnd(256) : rnd(65));
            c.vk = uint16_t(rnd(2) ? c.epos - rnd(600) : rnd(65536));
            c.nk = uint16_t(rnd(440));
            c.vki = uint16_t(rnd(10) == 0 ? rnd(3000) : rnd(9));
            c.nki = uint16_t(rnd(440));
            *dat[k] = c.dat;
            *epos[k] = c.epos;
            *rpos[k] = c.rpos;
            *vol[k] = c.vol;
            *vk[k] = c.vk;
            *nk[k] = c.nk;
            *vki[k] = c.vki;
            *nki[k] = c.nki;
        }
        for (int block = 0; block < 3; ++block) {
            std::vector<uint8_t> want(220);
            for (uint8_t& b : want) {
                const int sum = ref[0].next() + ref[1].next() + ref[2].next() + ref[3].next();
                b = uint8_t((sum >> 2) + 128);
            }
            ASSERT_EQ(mix(), want) << "round " << round << " block " << block;
            for (int k = 0; k < 4; ++k) {
                ASSERT_EQ(*vk[k], ref[k].vk) << "round " << round << " channel " << k;
                ASSERT_EQ(*nk[k], ref[k].nk) << "round " << round << " channel " << k;
            }
        }
    }
}

}  // namespace
