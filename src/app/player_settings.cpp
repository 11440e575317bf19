/*
 * Turns the settings file into a PlayerSettings and back. Reading goes from a path to the whole
 * text to single lines, and a good line overwrites one field of a struct that starts as the
 * defaults, so a bad line costs only itself. Writing builds the full text in memory and puts it in
 * place with a rename, so a failed write leaves the old file alone. The keys and words the writer
 * puts out must be ones the reader has a branch for.
 */
#include "app/player_settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace app {

namespace {

// The \r is in the set because getline splits at \n only and leaves one on each line of a CRLF
// file. The early return for an all-blank string keeps b and e real positions: " \tsdl\r" has b =
// 2 and e = 4, which keeps 3 characters.
std::string trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos) return "";
    const auto e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

// The match is exact and in lower case, so "On" gives nothing. Nothing is not the same as false:
// the caller warns and keeps the value it had.
std::optional<bool> parse_switch(const std::string& v) {
    if (v == "on" || v == "yes" || v == "true" || v == "1") return true;
    if (v == "off" || v == "no" || v == "false" || v == "0") return false;
    return std::nullopt;
}

// Six characters at most, so strtol cannot overflow a long. The test of *end refuses "80%", and
// also a word without digits, since end then stays at its first character. Both bounds are
// included.
std::optional<int> parse_int(const std::string& v, int lo, int hi) {
    if (v.empty() || v.size() > 6) return std::nullopt;
    char* end = nullptr;
    const long n = std::strtol(v.c_str(), &end, 10);
    if (*end || n < lo || n > hi) return std::nullopt;
    return int(n);
}

// Both words must stay among those parse_switch takes, or the next read would warn about the
// written file.
const char* on_off(bool b) {
    return b ? "on" : "off";
}

// Climbs towards the root until a folder exists, then makes the missing ones on the way back: with
// only /home/p there, /home/p/.config/x makes .config, then x. Something at the path that is not a
// folder is a failure.
bool make_folder(const std::string& dir) {
    if (dir.empty()) return true;
    struct stat st;
    if (stat(dir.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    const auto slash = dir.rfind('/');
    if (slash != std::string::npos && slash > 0 && !make_folder(dir.substr(0, slash))) return false;
    // 0700 keeps the folder to its owner. EEXIST is accepted because another process may have made
    // it since the stat above.
    return mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST;
}

}  // namespace

// A relative path is passed over in either variable, so the file does not depend on the current
// folder. Callers may hand on the "": read_settings then gives the defaults, and write_settings a
// reason.
std::string settings_path() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string base;
    if (config && config[0] == '/') {
        base = config;
    } else {
        const char* home = std::getenv("HOME");
        if (!home || home[0] != '/') return "";
        base = std::string(home) + "/.config";
    }
    return base + "/tangled-serpent/settings.ini";
}

// An empty string in the result means off; only nullopt means a bad word. Capitals are folded and
// a repeated letter is refused, since one key cannot steer two ways: "WASD" gives "wasd", "wasa"
// gives nothing.
std::optional<std::string> parse_steer(const std::string& word) {
    if (word == "off" || word.empty()) return std::string();
    if (word.size() != 4) return std::nullopt;
    std::string keys;
    for (char c : word) {
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c < 'a' || c > 'z' || keys.find(c) != std::string::npos) return std::nullopt;
        keys += c;
    }
    // wasd and hjkl name their keys in the order a player says them.
    if (keys == "wasd") return std::string("wasd");
    // h, j, k and l steer left, down, up and right, so putting them in the stored order of up,
    // left, down, right gives "khjl". settings_text turns that back.
    if (keys == "hjkl")
        return std::string(
            "kh"
            "jl");
    return keys;
}

// When a key comes twice, the later good line wins; a bad one leaves what an earlier line set.
PlayerSettings parse_settings(const std::string& text, const std::string& name,
                              std::vector<std::string>* warnings) {
    PlayerSettings s;
    std::istringstream in(text);
    std::string line;
    int number = 0;
    // Holds `number` by reference, so it names the line being read. Blank and comment lines are
    // counted too, which keeps the number equal to the one an editor shows.
    auto warn = [&](const std::string& what) {
        warnings->push_back(name + ":" + std::to_string(number) + ": " + what + "; left out");
    };
    while (std::getline(in, line)) {
        ++number;
        const std::string t = trim(line);
        // A comment sign counts only at the start of a line: "volume = 80 # loud" has the value
        // "80 # loud" and is refused.
        if (t.empty() || t[0] == '#' || t[0] == ';') continue;
        // The first "=" splits the line, so an address with more of them in it stays whole.
        const auto eq = t.find('=');
        if (eq == std::string::npos) {
            warn("not a \"key = value\" line: \"" + t + "\"");
            continue;
        }
        const std::string key = trim(t.substr(0, eq)), value = trim(t.substr(eq + 1));
        auto bad = [&](const char* want) {
            warn(key + " takes " + want + ", not \"" + value + "\"");
        };
        if (key == "display") {
            if (value == "auto")
                s.display = PlayerSettings::Display::Auto;
            else if (value == "tty")
                s.display = PlayerSettings::Display::Tty;
            else if (value == "sdl")
                s.display = PlayerSettings::Display::Sdl;
            else
                bad("auto, tty or sdl");
        } else if (key == "scale") {
            // Only "auto" gives the stored 0; a written "0" is below the range and gets the
            // warning.
            if (value == "auto")
                s.scale = 0;
            else if (auto n = parse_int(value, 1, 16))
                s.scale = *n;
            else
                bad("auto or a whole number from 1 to 16");
        } else if (key == "aspect" || key == "fullscreen" || key == "music" || key == "hints") {
            // The continue below keeps an empty result from being dereferenced. The chain of
            // conditions then picks the field itself, not a copy, and its last arm takes whatever
            // key is left, so a new switch needs an arm of its own.
            const auto b = parse_switch(value);
            if (!b) {
                bad("on or off");
                continue;
            }
            (key == "aspect"       ? s.aspect
             : key == "fullscreen" ? s.fullscreen
             : key == "music"      ? s.music
                                   : s.hints) = *b;
        } else if (key == "volume") {
            if (auto n = parse_int(value, 0, 100))
                s.volume = *n;
            else
                bad("a whole number from 0 to 100");
        } else if (key == "language") {
            // The reset matters when an earlier line has already set a language.
            if (value == "auto")
                s.language.reset();
            else if (auto l = host::messages::parse(value))
                s.language = l;
            else
                bad("auto, de or en");
        } else if (key == "steer") {
            if (auto keys = parse_steer(value))
                s.steer = *keys;
            else
                bad("off, wasd, hjkl or four other letters (up, left, down, right)");
        } else if (key == "leaderboard") {
            // rfind with position 0 looks at the start of the value only. An empty value is good
            // and clears the address.
            if (value.empty() || value.rfind("http://", 0) == 0 || value.rfind("https://", 0) == 0)
                s.leaderboard = value;
            else
                bad("an http:// or https:// address, or nothing");
        } else {
            warn("no setting is called \"" + key + "\"");
        }
    }
    return s;
}

std::string settings_text(const PlayerSettings& s) {
    std::ostringstream o;
    const char* display = s.display == PlayerSettings::Display::Tty   ? "tty"
                          : s.display == PlayerSettings::Display::Sdl ? "sdl"
                                                                      : "auto";
    std::string steer = s.steer;
    if (steer == "wasd") steer = "wasd";
    // Undoes the reordering in parse_steer, so that the player finds the familiar word in the
    // file.
    if (steer ==
        "kh"
        "jl")
        steer = "hjkl";
    if (steer.empty()) steer = "off";
    o << "# Tangled Serpent's settings, read at every start of the game.\n"
         "# One \"key = value\" a line; a line that starts with # is a comment.\n"
         "# Options on the command line (serpent --help) override these for one\n"
         "# run. The game writes this file again when a key in the game changes\n"
         "# a setting (full screen, mute, volume); comments of your own go then.\n"
         "\n"
         "# Where the game is shown: auto (this terminal when there is one, else\n"
         "# a window), tty (the terminal) or sdl (a window). --display\n"
         "display = "
      << display
      << "\n"
         "\n"
         "# The window's zoom of its 720x400 picture: auto (the largest that fits\n"
         "# the screen) or 1 to 16. --scale\n"
         "scale = "
      << (s.scale ? std::to_string(s.scale) : std::string("auto"))
      << "\n"
         "\n"
         "# The window: the shape of a 4:3 monitor, on or off. --aspect\n"
         "aspect = "
      << on_off(s.aspect)
      << "\n"
         "\n"
         "# The window: the whole screen, on or off (F11 switches it). --fullscreen\n"
         "fullscreen = "
      << on_off(s.fullscreen)
      << "\n"
         "\n"
         "# The music: on, or off for a silent game whose menu shows its wave\n"
         "# line (F8 switches the sound off and on while the game runs). --music\n"
         "music = "
      << on_off(s.music)
      << "\n"
         "\n"
         "# The music's volume in percent, 0 to 100 (F9 quieter, F10 louder).\n"
         "# --volume\n"
         "volume = "
      << s.volume
      << "\n"
         "\n"
         "# The language of the game's screens: auto (German in a German locale\n"
         "# and in C or POSIX, English in every other), de or en. --lang\n"
         "language = "
      << (s.language ? host::messages::code(*s.language) : "auto")
      << "\n"
         "\n"
         "# What the current screen waits for, beside the picture (the window's\n"
         "# title, a terminal's row below the picture): on or off. --hints\n"
         "hints = "
      << on_off(s.hints)
      << "\n"
         "\n"
         "# A second set of steering keys, taken only while a game is played (the\n"
         "# menu's and the high-score entry's letters stay theirs): off, wasd,\n"
         "# hjkl, or four letters for up, left, down and right. With wasd, a\n"
         "# steers left; the afterburner is then on the cursor keys' game only.\n"
         "# --steer\n"
         "steer = "
      << steer
      << "\n"
         "\n"
         "# The leaderboard's address that scores go to (http:// or https://), or\n"
         "# nothing for none. --leaderboard\n"
         "leaderboard = "
      << s.leaderboard << "\n";
    return o.str();
}

PlayerSettings read_settings(const std::string& path, std::vector<std::string>* warnings) {
    if (path.empty()) return PlayerSettings{};
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        // No file is the normal state before the first write, so ENOENT stays silent; others, such
        // as a denied folder, are reported.
        if (errno != ENOENT)
            warnings->push_back(path + ": cannot be read (" + std::strerror(errno) +
                                "); the defaults are used");
        return PlayerSettings{};
    }
    // Checked before the open, because opening a named pipe could wait for a writer without end.
    if (!S_ISREG(st.st_mode)) {
        warnings->push_back(path + ": is not a file; the defaults are used");
        return PlayerSettings{};
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        warnings->push_back(path + ": cannot be read (" + std::strerror(errno) +
                            "); the defaults are used");
        return PlayerSettings{};
    }
    std::ostringstream text;
    // An empty file inserts nothing and sets the stream's fail bit, but str() is still "" and
    // parses to the defaults.
    text << in.rdbuf();
    return parse_settings(text.str(), path, warnings);
}

bool write_settings(const std::string& path, const PlayerSettings& s, std::string* error) {
    if (path.empty()) {
        *error = "neither XDG_CONFIG_HOME nor HOME names a folder for it";
        return false;
    }
    const auto slash = path.rfind('/');
    // A bare file name has no folder part and goes to the current one.
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash);
    if (!make_folder(dir)) {
        *error = "cannot make the folder " + dir + " (" + std::strerror(errno) + ")";
        return false;
    }
    // mkstemp replaces the X's in this string, so `tmp` afterwards holds the real name for rename
    // and unlink. It lies beside the target because rename cannot cross file systems.
    std::string tmp = path + ".XXXXXX";
    const int fd = mkstemp(tmp.data());
    if (fd < 0) {
        *error = "cannot write in " + dir + " (" + std::strerror(errno) + ")";
        return false;
    }
    const std::string text = settings_text(s);
    size_t done = 0;
    // One write may take only part of the text, so the loop goes on from `done`; a signal's
    // interruption is tried again.
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += size_t(n);
    }
    // The data is forced to disk before the rename, or a crash could leave the new name on an
    // incomplete file. A short write skips fsync, so errno still belongs to the write.
    const bool written = done == text.size() && fsync(fd) == 0;
    // Kept here because close may change errno. The message below uses it unless the rename was
    // what failed.
    const int saved = errno;
    close(fd);
    if (!written || rename(tmp.c_str(), path.c_str()) != 0) {
        *error = "cannot write " + path + " (" + std::strerror(written ? errno : saved) + ")";
        // Comes after the message is built, since unlink may change errno as well.
        unlink(tmp.c_str());
        return false;
    }
    return true;
}

}  // namespace app
