// The game that the verification bench and the server's figures play: a
// worm of ten that circles an open level (a move every 0.1 s), right 20
// columns, down 10 half rows, left, up and round again, Space for every box,
// and Esc and J after a given number of frames. Recorded in virtual time in
// the current directory, which holds the level as LEVEL000.LVL.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "frontend/settings.h"
#include "game/play.h"
#include "game/records.h"
#include "platform/machine.h"
#include "replay/format.h"
#include "replay/recorder.h"
#include "screen/kv_uti.h"

namespace circling {

inline std::vector<uint8_t> OpenLevel() {
    Level_tag l{};
    std::strcpy(l.level_name, "Open");
    l.wurm_beg_len = 10;
    for (int i = 0; i < 10; ++i) l.wurm_beg[i] = {int8_t(30 - i), 10, 3};
    l.wurm_color = 14;
    l.wurm_richtung = 1;
    l.max_bonuspoints = 30000;
    l.bonus_normaldec = 1;
    l.bonus_turbodec = 2;
    l.points_per_zahl = 10;
    l.totpoints = 50;
    l.normal_speed = 466;  // 0.1 s a move
    l.turbo_speed = 233;
    std::vector<uint8_t> bytes(kLevelFileBytes);
    LevelToBytes(l, bytes.data());
    return bytes;
}

inline uint32_t frames = 0, frame = 0;
inline bool frame_poll = false;
inline void (*recorder_frame)() = nullptr;

inline void CountFrame() {
    recorder_frame();
    ++frame;
    frame_poll = true;
}

inline uint16_t NextKey() {
    if (!frame_poll) return frame > frames ? 0x246A : 0x3920;
    frame_poll = false;
    if (frame > frames) return 0x011B;
    static const uint16_t turns[4] = {0x5000, 0x4B00, 0x4800, 0x4D00};
    const uint32_t t = frame % 60;
    if (t == 20) return turns[0];
    if (t == 30) return turns[1];
    if (t == 50) return turns[2];
    if (t == 0) return turns[3];
    return 0;
}

// The game of `length` frames, recorded: false when it was not recorded
// whole (or ran past six hours).
inline bool Record(uint32_t length, replay::Replay* out) {
    pc::reset(pc::Options{pc::TimeMode::Virtual, 1000, pc::from_ms(6 * 3600 * 1000)});
    InitClock();
    VIDEO_OFFS = 0;
    nomusic = 1;
    std::strcpy(LevelFileName, "LEVEL000.LVL");
    bool got = false;
    frames = length;
    frame = 0;
    frame_poll = false;
    {
        replay::Recorder rec(replay::RecordingSetup{replay::Mode::Virtual, replay::Host::None},
                             [&](const replay::Replay* r, const std::string&) {
                                 if (r) *out = *r, got = true;
                             });
        recorder_frame = play_frame_hook;
        play_frame_hook = &CountFrame;
        pc::set_idle_hook([] {
            if (uint16_t k = NextKey()) pc::push_key(k);
        });
        try {
            Game();
        } catch (const pc::Halt&) {
            got = false;
        }
        pc::set_idle_hook(nullptr);
    }
    pc::power_off();
    return got;
}

}  // namespace circling
