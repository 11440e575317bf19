/*
 * Lists the bundle's levels and songs, copies those the target directory lacks one at a time, then
 * sees to the high-score table. Copies and table share one path: a callback fills a hidden
 * temporary file, which is closed and only then given its final name. That file lies in the target
 * directory itself, so the hard link or rename need not cross file systems. The first failure ends
 * the fill; a later call skips the names already there and carries on with the rest.
 */
#include "app/game_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "frontend/highscor.h"
#include "frontend/settings.h"

namespace app {

namespace {

// Anything at `path`, a dangling link too: it is the player's.
bool taken(const std::string& path) {
    // lstat looks at the link itself, where stat would follow it and report a dangling link as a
    // free name.
    struct stat st;
    return lstat(path.c_str(), &st) == 0;
}

// Exactly LEVEL, three digits and .LVL, in capitals: LEVEL007.LVL has 5 + 3 + 4 = 12 characters
// and passes, LEVEL7.LVL has 10 and does not. The size test comes first, so the fixed offsets
// after it are in range.
bool is_level_name(const std::string& n) {
    return n.size() == 12 && n.compare(0, 5, "LEVEL") == 0 && n.compare(8, 4, ".LVL") == 0 &&
           std::all_of(n.begin() + 5, n.begin() + 8, [](char c) { return c >= '0' && c <= '9'; });
}

// At least one character must stand before .MOD, and hidden files are passed over.
bool is_song_name(const std::string& n) {
    return n.size() > 4 && n.compare(n.size() - 4, 4, ".MOD") == 0 && n[0] != '.';
}

// The regular files of `dir` whose names `wanted` takes, sorted.
std::vector<std::string> files_of(const std::string& dir, bool (*wanted)(const std::string&)) {
    std::vector<std::string> names;
    // A directory that cannot be opened gives an empty list, not an error, so a bundle that is
    // absent adds nothing.
    if (DIR* d = opendir(dir.c_str())) {
        while (const dirent* e = readdir(d)) {
            const std::string n = e->d_name;
            struct stat st;
            // stat follows links here, so a link to a regular file counts as one.
            if (wanted(n) && stat((dir + "/" + n).c_str(), &st) == 0 && S_ISREG(st.st_mode))
                names.push_back(n);
        }
        closedir(d);
    }
    // readdir promises no order; sorting makes the "first" song the same one on each start.
    std::sort(names.begin(), names.end());
    return names;
}

bool is_bundled_name(const std::string& n) {
    return is_level_name(n) || is_song_name(n);
}

std::string why(const std::string& what, int err) {
    return what + ": " + std::strerror(err);
}

// Moves the finished temporary file `tmp` to `to` unless something is at
// `to` by now. A file system without hard links gets a rename after a look.
bool move_into_place(const std::string& tmp, const std::string& to, std::string* error) {
    // link refuses an existing name, so the look and the placing are one step. EEXIST counts as
    // success: the file that got there first stays, and only the temporary name goes.
    if (link(tmp.c_str(), to.c_str()) == 0 || errno == EEXIST) {
        unlink(tmp.c_str());
        return true;
    }
    if (!taken(to) && std::rename(tmp.c_str(), to.c_str()) != 0) {
        *error = why("cannot put " + to + " in place", errno);
        unlink(tmp.c_str());
        return false;
    }
    // After a rename there is nothing left under this name and the call does nothing; when the
    // target was taken, it drops the unused copy.
    unlink(tmp.c_str());
    return true;
}

// Writes `to` through a temporary file beside it: `write` fills the file.
template <class Write>
bool put_file(const std::string& dir, const std::string& name, Write write, std::string* error) {
    const std::string to = dir + "/" + name;
    const std::string tmp = dir + "/." + name + "." + std::to_string(getpid()) + ".new";
    // The x makes fopen fail if the temporary name exists, so no other file is truncated; the
    // process id keeps two running programs apart.
    FILE* out = std::fopen(tmp.c_str(), "wbx");
    if (!out) {
        *error = why("cannot write " + name + " in " + dir, errno);
        return false;
    }
    bool ok = write(out);
    // Saved at once, because fclose may change errno.
    int err = ok ? 0 : errno;
    // Buffered bytes may reach the disk only at fclose, so a full disk can show up here first. An
    // earlier error keeps its own code.
    if (std::fclose(out) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        unlink(tmp.c_str());
        *error = why("cannot write " + name + " in " + dir, err ? err : EIO);
        return false;
    }
    return move_into_place(tmp, to, error);
}

bool copy_into(FILE* out, const std::string& from) {
    FILE* in = std::fopen(from.c_str(), "rb");
    if (!in) return false;
    char buf[16384];
    size_t n;
    bool ok = true;
    // A read of 0 bytes means end of file or an error; ferror below tells them apart, so a source
    // that breaks off is not taken for a whole copy.
    while (ok && (n = std::fread(buf, 1, sizeof buf, in)) > 0)
        ok = std::fwrite(buf, 1, n, out) == n;
    if (std::ferror(in)) ok = false;
    std::fclose(in);
    return ok;
}

}  // namespace

// An empty SERPENT_GAME_DIR or HOME counts as unset, and a relative XDG_DATA_HOME is passed over
// in favour of HOME.
std::string player_game_dir() {
    if (const char* own = std::getenv("SERPENT_GAME_DIR"); own && *own) return own;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && xdg[0] == '/')
        return std::string(xdg) + "/tangled-serpent";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::string(home) + "/.local/share/tangled-serpent";
    return "";
}

std::string first_song(const std::string& dir) {
    const std::vector<std::string> songs = files_of(dir, is_song_name);
    return songs.empty() ? "" : songs.front();
}

bool fill_game_dir(const std::string& dir, const std::string& bundle, Fill what, FillResult* result,
                   std::string* error) {
    *result = {};
    if (what == Fill::Everything) {
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        if (ec) {
            *error = "cannot make the game directory " + dir + ": " + ec.message();
            return false;
        }
        for (const std::string& name : files_of(bundle, is_bundled_name)) {
            // Noted before the taken test, so the song is reported even when the player already
            // has it and nothing is copied.
            if (is_song_name(name) && result->song.empty()) result->song = name;
            if (taken(dir + "/" + name)) continue;
            const std::string from = bundle + "/" + name;
            if (!put_file(
                    dir, name, [&from](FILE* out) { return copy_into(out, from); }, error))
                return false;
            result->added.push_back(name);
        }
    }
    // Fill::TableOnly makes no directory, so one that is missing, or a plain file of that name, is
    // refused here.
    struct stat st;
    if (stat(dir.c_str(), &st) != 0) {
        *error = why("there is no folder " + dir, errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        *error = why("there is no folder " + dir, ENOTDIR);
        return false;
    }
    if (!taken(dir + "/" + kHighScoreFile)) {
        // An empty table: every entry 0 points, scrambled as the game keeps it.
        const auto empty_table = [](FILE* out) {
            const uint8_t zeros[kHighScoreBytes] = {};
            fwrite_chiffre(zeros, kHighScoreBytes, out, kHighScoreKey);
            // The write's outcome is read from the stream's error flag.
            return std::ferror(out) == 0;
        };
        if (!put_file(dir, kHighScoreFile, empty_table, error)) return false;
        result->added.push_back(kHighScoreFile);
    }
    return true;
}

}  // namespace app
