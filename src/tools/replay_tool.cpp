// serpent-tools replay: verifies a replay by playing it again, or shows its
// header.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "replay/format.h"
#include "replay/state.h"
#include "replay/verify.h"
#include "tools/replay_submit.h"
#include "tools/tool.h"

namespace {

constexpr const char* kHelp = R"(usage: serpent-tools replay verify FILE [--levels DIR]
       serpent-tools replay info FILE
       serpent-tools replay submit FILE URL --name NAME [--sign SIGN] [--levels DIR]

verify  plays the game in FILE (a .tsr replay) again, in virtual time with
        no display, and prints the result it finds: score, level reached,
        lives, frames and the game's own time. The level files come from DIR
        (default: the directory FILE is in), LEVEL000.LVL on, and must be the
        ones the game was recorded with. Exit status 0 for a whole, valid
        game; 1 with the reason otherwise (levels that differ, a checkpoint
        that differs, cheat mode, a key that cannot arrive, a damaged or
        truncated file, a game past a bound)
info    shows the replay's header: when, where and how it was recorded, the
        levels, and the result as recorded
submit  sends the game to a leaderboard server (serpent-server), which plays
        it again and ranks what it finds; `replay submit --help` says more
)";

// Formats seconds as hours:minutes:seconds.tenths. For example, 3725.26 rounds to 37253 tenths, so
// whole is 3725 and the text is 1:02:05.3.
std::string clock_text(double seconds) {
    // Rounded to tenths first, so that 599.96 s is 0:10:00.0, never 0:09:60.0.
    const long tenths = std::lround(seconds * 10);
    const long whole = tenths / 10;
    char s[32];
    std::snprintf(s, sizeof s, "%ld:%02ld:%02ld.%ld", whole / 3600, whole / 60 % 60, whole % 60,
                  tenths % 10);
    return s;
}

// Shared by verify and info, so that a found and a recorded result read alike. The music flag
// takes part in turning game units into seconds, so it must come from the same replay as the
// result.
std::string result_text(const replay::Result& r, bool music) {
    return "score " + std::to_string(r.score) + ", level " + std::to_string(r.level) + ", lives " +
           std::to_string(r.lives) + ", " + std::to_string(r.frames) + " frames, game time " +
           clock_text(replay::game_seconds(r.game_units, music));
}

// Reads and decodes a replay, printing the reason itself on failure, so callers only return an
// exit status. A read failure with errno at zero is reported as a file over the size limit.
bool load(const char* path, replay::Replay* r) {
    std::vector<uint8_t> bytes;
    if (!replay::read_file(path, &bytes, replay::kMaxFileBytes + 1)) {
        std::fprintf(stderr, "replay: cannot read %s: %s\n", path,
                     errno ? std::strerror(errno) : "more bytes than any replay");
        return false;
    }
    std::string why;
    if (!replay::decode(bytes.data(), bytes.size(), r, &why)) {
        std::fprintf(stderr, "replay: %s: %s\n", path, why.c_str());
        return false;
    }
    return true;
}

// The directory part of a path, without a trailing slash: a/b/game.tsr gives a/b, /game.tsr gives
// / and a bare game.tsr gives the current directory.
std::string dir_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

int verify(const char* path, std::string levels_dir) {
    replay::Replay r;
    if (!load(path, &r)) return 1;
    // An empty directory counts as not given, so --levels= with nothing after it also selects the
    // replay's own directory.
    if (levels_dir.empty()) levels_dir = dir_of(path);
    std::vector<std::vector<uint8_t>> levels;
    std::string why;
    if (!replay::load_levels(r, levels_dir, &levels, &why)) {
        std::fprintf(stderr, "replay: %s: %s\n", path, why.c_str());
        return 1;
    }
    const replay::Verdict v = replay::verify(r, levels);
    // A rejected game may still have been played in part. What was found then goes to stdout
    // marked as played, while the reason goes to stderr, so an unmarked result line always belongs
    // to a valid game.
    if (v.played || v.found.frames > 0)
        std::printf("%s%s\n", v.ok ? "" : "played: ", result_text(v.found, r.music).c_str());
    if (!v.ok) {
        std::fprintf(stderr, "replay: %s: %s\n", path, v.reason.c_str());
        return 1;
    }
    return 0;
}

// Needs only the replay file: it loads no levels and plays nothing, which is why the result at the
// end is labelled as not checked.
int info(const char* path) {
    replay::Replay r;
    if (!load(path, &r)) return 1;
    std::printf("replay format %u, rules %u\n", unsigned(replay::kFormatVersion),
                unsigned(r.rules));
    // A time of zero or below prints no line at all.
    if (r.recorded_at > 0) {
        const std::time_t t = std::time_t(r.recorded_at);
        std::tm utc{};
        gmtime_r(&t, &utc);
        char when[64];
        std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S UTC", &utc);
        std::printf("recorded   %s\n", when);
    }
    std::printf("host       %s, %s, %s\n", replay::host_name(r.host), replay::mode_name(r.mode),
                r.music ? "with music" : "without music");
    std::printf("cheat mode %s\n", r.cheat ? "on" : "off");
    std::printf("seed       %u\n", unsigned(r.seed));
    std::printf("levels     %zu, set SHA-256 %s\n", r.levels.size(),
                replay::hex(replay::level_set_hash(r.levels)).c_str());
    // The position in the list selects the level's file name, so the order of the hashes matters.
    for (size_t i = 0; i < r.levels.size(); ++i)
        std::printf("  %s %s\n", replay::level_file_name(int(i)).c_str(),
                    replay::hex(r.levels[i]).c_str());
    std::printf("keys       %zu\n", r.keys.size());
    std::printf("checkpoints %zu, every %u frames and at the end\n", r.checkpoints.size(),
                unsigned(replay::kCheckpointInterval));
    std::printf("recorded result (not checked): %s\n", result_text(r.recorded, r.music).c_str());
    return 0;
}

int run(int argc, char** argv) {
    if (argc >= 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
        std::fputs(kHelp, stdout);
        return 0;
    }
    // Comes before the other commands' parsing so that submit's own options, --help included, pass
    // through untouched. The shift by one makes the word submit the new argv[0].
    if (argc >= 2 && !std::strcmp(argv[1], "submit")) return replay_submit(argc - 1, argv + 1);
    if (argc >= 3 && !std::strcmp(argv[1], "verify")) {
        const char* file = nullptr;
        std::string levels;
        bool bad = false;
        for (int i = 2; i < argc; ++i) {
            // A --levels without a value fails this test and, since it starts with a dash, ends up
            // as bad. If the option is repeated, the last directory wins.
            if (!std::strcmp(argv[i], "--levels") && i + 1 < argc)
                levels = argv[++i];
            else if (!std::strncmp(argv[i], "--levels=", 9))
                levels = argv[i] + 9;
            else if (!file && argv[i][0] != '-')
                file = argv[i];
            else
                bad = true;
        }
        // A missing file, a second file or an unknown option falls through to the usage text and
        // status 2, distinct from the 1 of a replay that fails.
        if (file && !bad) return verify(file, levels);
    } else if (argc == 3 && !std::strcmp(argv[1], "info")) {
        return info(argv[2]);
    }
    std::fputs(kHelp, stderr);
    return 2;
}

// Constructing this object during static initialisation adds the command to the registry, before
// main looks it up.
const Tool replay_tool("replay", "verify a game's replay by playing it again, or show its header",
                       run);

}  // namespace
