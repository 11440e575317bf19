/*
 * Loads a recorded replay with its levels and plays it through the real game on screen. Playback
 * drives Game() and calls back into a Viewer, which reads the watcher's keys to pause, change
 * speed or stop. How Game() ends, by returning or by an exception, decides the outcome text and
 * the status: 1 for a replay that fails or diverges, 0 for one that matches or that the watcher
 * ends.
 */
#include "app/watch.h"

#include <algorithm>

#include "frontend/settings.h"
#include "game/play.h"
#include "game/records.h"
#include "music/mod.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "replay/playback.h"
#include "replay/state.h"
#include "replay/verify.h"
#include "screen/kv_uti.h"

namespace {

// Thrown on Esc from inside Playback's callbacks, to leave Game() at whatever depth it is;
// watch_replay catches it.
struct ViewerEnded {};

// The viewer's own keys: they come from the keyboard buffer, which the game
// does not see while the replay gives it its keys.
struct Viewer {
    replay::Playback* playback = nullptr;
    int speed = 1;
    bool paused = false;

    // Empties the buffer on each call. Speed moves by doubling and halving between 1 and 16, and
    // pace is its inverse: speed 4 gives 0.25.
    void keys() {
        uint16_t w;
        while (pc::take_buffered_key(&w)) {
            const uint8_t ch = uint8_t(w & 0xFF);
            if (ch == ' ')
                paused = !paused;
            else if (ch == '+' || ch == '=')
                speed = std::min(16, speed * 2);
            else if (ch == '-')
                speed = std::max(1, speed / 2);
            else if (ch == 0x1B)
                throw ViewerEnded{};
        }
        playback->pace = 1.0 / speed;
    }
    // Waits `ms` of the replay's time (shorter when faster), and as long
    // as it is paused; what the game drew meanwhile is shown.
    void wait(uint32_t ms) {
        // The end is fixed on entry: 600 ms at speed 4 is 150 ms, and a speed key pressed
        // meanwhile changes only later waits. The loop body runs at least once, so wait(0) still
        // reads the keys and then holds only while paused.
        const uint64_t until = pc::now() + pc::from_ms(ms / uint32_t(speed));
        do {
            keys();
            bios_wait_us(20000);
        } while (paused || pc::now() < until);
    }
};

}  // namespace

bool load_watch(const char* file, replay::Replay* r, std::vector<std::vector<uint8_t>>* levels,
                std::string* why) {
    std::vector<uint8_t> bytes;
    if (!replay::read_file(file, &bytes, replay::kMaxFileBytes + 1)) {
        *why = std::string("cannot read ") + file;
        return false;
    }
    if (!replay::decode(bytes.data(), bytes.size(), r, why)) return false;
    std::string dir = file;
    const size_t slash = dir.rfind('/');
    // The levels are looked for beside the replay: "a/b" gives "a", "/b" gives "/", and a bare "b"
    // gives ".".
    dir = slash == std::string::npos ? "." : slash == 0 ? "/" : dir.substr(0, slash);
    return replay::load_levels(*r, dir, levels, why);
}

int watch_replay(const replay::Replay& r, const std::vector<std::vector<uint8_t>>& levels,
                 const char* module, std::string* outcome) {
    replay::LevelDir dir(levels, outcome);
    if (!dir.ready()) return 1;
    VIDEO_OFFS = 0;
    InitClock();
    CursorOff();
    // Stays 1 unless a module really starts playing; the end of the function reads it to know
    // whether there is sound to shut down.
    nomusic = 1;
    if (module && INIT_SOUND() != -1) {
        nomusic = 0;
        OPEN_MODULE(module);
        if (ERROR_MODULE() == 0)
            PLAY_MODULE();
        else
            nomusic = 1;
    }
    int status = 0;
    {
        // The inner block ends the playback before the screen is cleared. The handlers are inside
        // it because they still ask `playback` for its frame count.
        replay::Playback playback(r);
        Viewer viewer;
        viewer.playback = &playback;
        playback.on_frame = [&](uint32_t) {
            viewer.keys();
            if (viewer.paused) viewer.wait(0);
        };
        // A box stays a moment before the key that closes it.
        playback.on_box_key = [&] { viewer.wait(600); };
        std::string why;
        try {
            Game();
            if (playback.finish(&why)) {
                const replay::Result res =
                    replay::current_result(playback.frames(), playback.game_units());
                *outcome = "replay: score " + std::to_string(res.score) + ", level " +
                           std::to_string(res.level) + ", lives " + std::to_string(res.lives) +
                           ", " + std::to_string(res.frames) + " frames, as recorded";
                // Leaves the last picture up for a moment. Esc during this wait still throws, and
                // the outcome then becomes "ended at frame".
                viewer.wait(1500);
            } else {
                *outcome = "replay: " + why;
                status = 1;
            }
        } catch (const replay::Diverged& d) {
            *outcome = std::string("replay: the game went another way: ") + d.what();
            status = 1;
        } catch (const ViewerEnded&) {
            *outcome = "replay: ended at frame " + std::to_string(playback.frames()) + " of " +
                       std::to_string(r.recorded.frames);
        }
    }
    ClearScreen(' ', 0x07);
    CursorOn();
    if (nomusic == 0) {
        STOP_MODULE();
        CLOSE_MODULE();
        EXIT_SOUND();
    }
    return status;
}
