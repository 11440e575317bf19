/*
 * Judges a replay by playing it: the rules version and level hashes are checked first, then the
 * levels go into a directory of their own, the machine starts in virtual time and Game() runs
 * under a Playback. Divergence and the time limit arrive as exceptions and become the verdict's
 * reason. The game works on globals, hooks and the process's current directory, so one
 * verification must finish before the next begins.
 */
#include "replay/verify.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "game/play.h"
#include "game/records.h"
#include "platform/machine.h"
#include "replay/playback.h"
#include "replay/state.h"
#include "screen/kv_uti.h"

namespace replay {

// Each member is set once its step has succeeded, so the destructor undoes only what took place;
// ready_ comes last.
LevelDir::LevelDir(const std::vector<std::vector<uint8_t>>& levels, std::string* why) {
    const char* tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/serpent-replay-XXXXXX";
    if (!mkdtemp(templ.data())) {
        *why = std::string("cannot make a directory for the levels: ") + std::strerror(errno);
        return;
    }
    dir_ = templ;
    for (size_t i = 0; i < levels.size(); ++i) {
        const std::string path = dir_ + "/" + level_file_name(int(i));
        std::FILE* f = std::fopen(path.c_str(), "wb");
        const bool ok =
            f && std::fwrite(levels[i].data(), 1, levels[i].size(), f) == levels[i].size();
        // Buffered bytes may fail to reach the disk only at fclose, so its failure counts as a
        // failed write.
        if (f && std::fclose(f) != 0) f = nullptr;
        if (!ok || !f) {
            *why = "cannot write the levels to " + dir_;
            return;
        }
        files_.push_back(path);
    }
    char here[4096];
    if (!getcwd(here, sizeof here) || chdir(dir_.c_str()) != 0) {
        *why = "cannot change to " + dir_;
        return;
    }
    back_ = here;
    ready_ = true;
}

// Leaves the directory before removing it, and unlinks the files first because rmdir takes only an
// empty one.
LevelDir::~LevelDir() {
    // Nowhere else to go when the old directory is gone.
    if (!back_.empty()) (void)!chdir(back_.c_str());
    for (const std::string& f : files_) unlink(f.c_str());
    if (!dir_.empty()) rmdir(dir_.c_str());
}

bool load_levels(const Replay& r, const std::string& dir, std::vector<std::vector<uint8_t>>* out,
                 std::string* why) {
    out->clear();
    for (size_t i = 0; i < r.levels.size(); ++i) {
        const std::string name = level_file_name(int(i));
        std::vector<uint8_t> bytes;
        if (!read_file(dir + "/" + name, &bytes, kMaxFileBytes)) {
            *why = "levels differ: " + name + " (SHA-256 " + hex(r.levels[i], 8) +
                   "...) is not in " + dir;
            return false;
        }
        const Sha256 h = sha256(bytes.data(), bytes.size());
        if (h != r.levels[i]) {
            *why = "levels differ: " + name + " was SHA-256 " + hex(r.levels[i], 8) +
                   "... when recorded, and is " + hex(h, 8) + "... in " + dir;
            return false;
        }
        // The bytes handed on are the very ones hashed, so a later change to the file does not
        // matter. After a failure, out holds the levels before the bad one.
        out->push_back(std::move(bytes));
    }
    return true;
}

Verdict verify(const Replay& r, const std::vector<std::vector<uint8_t>>& levels,
               std::vector<uint32_t>* learn) {
    Verdict v;
    if (r.rules != kRulesVersion) {
        v.reason = "recorded under the rules of version " + std::to_string(r.rules) +
                   "; this program plays version " + std::to_string(kRulesVersion);
        return v;
    }
    if (levels.size() != r.levels.size()) {
        v.reason = "the level files are not the replay's";
        return v;
    }
    for (size_t i = 0; i < levels.size(); ++i)
        if (sha256(levels[i].data(), levels[i].size()) != r.levels[i]) {
            v.reason = "levels differ: " + level_file_name(int(i));
            return v;
        }
    LevelDir dir(levels, &v.reason);
    if (!dir.ready()) return v;

    // The bound on game time, and a day beyond it for the boxes.
    const pc::Clocks limit = pc::Clocks(kMaxGameUnits) * 256 + pc::from_ms(24ull * 3600 * 1000);
    pc::reset(pc::Options{.mode = pc::TimeMode::Virtual, .start_ticks = 0, .time_limit = limit});
    // No one sees the picture, so no beam runs: the input status register's
    // stand-in starts a vertical retrace at every other read, and a redraw
    // that waits for one waits for nothing.
    pc::map_ports(
        0x3DA, 0x3DA,
        [](uint16_t) -> uint8_t {
            static uint8_t status = 0;
            // 0x09 flips bits 0 and 3 together. From 0 the reads give 0x09, 0x00, 0x09, so
            // WaitVRetrace returns after three reads at most.
            status ^= 0x09;
            return status;
        },
        nullptr);
    InitClock();
    VIDEO_OFFS = 0;
    std::strcpy(LevelFileName, "LEVEL000.LVL");
    {
        // The inner block destroys the Playback, which gives the hooks back, before the machine is
        // powered off.
        Playback playback(r);
        playback.pace = 0;
        playback.learn = learn;
        try {
            Game();
            v.played = true;
            v.ok = playback.finish(&v.reason);
        } catch (const Diverged& d) {
            v.reason = d.what();
        } catch (const pc::Halt&) {
            v.reason = "the game runs past the bound on game time";
        }
        // Filled after an exception too, with the state where play stopped; played tells whether
        // Game() returned.
        v.found = current_result(playback.frames(), playback.game_units());
    }
    is_cheatmode_activ = 0;
    pc::power_off();
    // Cheat mode is judged after play so that found is still filled, and only an ok verdict is
    // overturned, which keeps an earlier reason.
    if (v.ok && r.cheat) {
        v.ok = false;
        v.reason = "played in cheat mode";
    }
    if (v.ok && !learn && !(v.found == r.recorded)) {
        v.ok = false;
        v.reason = "the result written in the replay is not the game's";
    }
    return v;
}

}  // namespace replay
