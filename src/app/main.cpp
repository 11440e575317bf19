// serpent: the game on the emulated PC, shown in the terminal or a window.
//
// Our own options (all starting with "--") are taken out first; what is left
// is the game's command line as the DOS program had it.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/player_settings.h"
#include "frontend/highscor.h"
#include "frontend/settings.h"
#include "frontend/mainmenu.h"
#include "game/play.h"
#include "host/around.h"
#include "host/audio.h"
#include "host/display.h"
#include "host/messages.h"
#include "host/sound_level.h"
#include "music/mod.h"
#include "music/snd_mod.h"
#include "platform/machine.h"
#include "replay/keep.h"
#include "app/watch.h"

#ifndef SERPENT_VERSION
#define SERPENT_VERSION "unknown"
#endif

namespace {

constexpr const char* kUsage = R"(usage: serpent [OPTIONS] [MODULE [PORT IRQ DMA]]

A text-mode arcade game: steer the worm through walled levels and eat the
numbers 1 to 9 in order. A tracker module plays as background music.

The game's command line:
  (nothing)              a silent run; the menu shows its wave line
  MODULE                 play MODULE (a 31-instrument MOD file) on the
                         sound card at port 220h, IRQ 5, DMA 1
  MODULE PORT IRQ DMA    the same with the card's settings, each a decimal
                         number: port 220h is written 544
  any other count        a silent run; the arguments are ignored

Options (taken out before the arguments above are counted):
  --display tty|sdl      show the game in this terminal or in a window
                         (default: tty when standard input and output are a
                         terminal, else sdl)
  --scale N              window: zoom the 720x400 picture N times (default: the
                         largest that fits the screen)
  --aspect[=on|off]      window: stretch the picture to a 4:3 shape
  --fullscreen[=on|off]  window: fill the whole screen (F11 switches it)
  --music on|off         off: a silent game, the module left out
  --volume N             the music's volume in percent, 0 to 100
  --hints on|off         what each screen waits for, beside the picture
  --steer KEYS           a second set of steering keys while a game is
                         played: wasd, hjkl, four letters (up, left, down,
                         right) or off
  --leaderboard URL      the leaderboard's address, or "" for none
  --replay FILE          play the game recorded in FILE (a .tsr replay) again
                         on the game's screen, with the music when MODULE is
                         given; its level files come from FILE's directory.
                         Space pauses, + and - change the speed (up to 16x),
                         Esc ends
  --lang de|en           the language of the game's screens (default: German
                         in a German locale and in C or POSIX, English in
                         every other, as LC_ALL, LC_MESSAGES, LANG and
                         LANGUAGE say)
  --game-dir DIR         play the levels in DIR, with the table there
                         (HIGHSCOR.DAT in DIR), instead of the current
                         directory
  --level N              practice: each game starts at level N (the file
                         LEVEL(N-1).LVL, LEVEL002.LVL for 3); the status line
                         shows N, and no result enters the table
  --help                 show this text
  --settings             show where the settings file is, and stop
  --version              show the program's version
  --                     the arguments after it are the game's, even when
                         they start with "--"

Files, all in the current directory:
  LEVEL000.LVL, LEVEL001.LVL, ...   the levels, played in order; only read,
                         but one that may not be written counts as missing
  HIGHSCOR.DAT           the high-score table; read at start and rewritten
                         after each new entry, never created: without it, or
                         when it may not be written, no scores are kept
                         ('serpent-tools highscore init HIGHSCOR.DAT' makes
                         an empty one)
  MODULE                 the music, as named on the command line
  LASTGAME.TSR           the replay of the last game, and SCORE-xxxxxxxx.TSR
                         one for each game in the high-score table while its
                         entry is there ('serpent-tools replay verify' plays
                         one again and checks it)

Keys:
  menu                   n new game, h high scores, a about, q quit
  game                   cursor keys steer, a afterburner, p pause,
                         F1 help, Esc back to the menu (answer J or N;
                         in English Y or N)
  high-score entry       three keys for your sign, then your name (up to
                         20 characters, Enter ends it)
  around the game        F8 sound off and on, F9 quieter, F10 louder;
                         window: F11 full screen, F12 a screenshot
                         (serpent-shot-NNN.bmp in the current directory);
                         a window or terminal that loses the focus during
                         play pauses the game

Settings: $XDG_CONFIG_HOME/tangled-serpent/settings.ini (~/.config/...),
made at the first start with every setting explained; the options above
override it for one run (--settings prints where it is).

Environment:
  SERPENT_CHEAT_CODE     the access code that, typed on the menu, switches
                         the cheat mode on and off (a code containing n, h,
                         a or q can never be completed there)
  SERPENT_FONT           window: the 8x16 console font (PSF) to draw with
                         (default: console-data's default8x16)
  SDL_AUDIODRIVER        the sound output SDL should use; without a sound
                         device the game runs silent

Exit status: 0 after Quit, 1 when the module could not be loaded or the
game could not start, 2 for a wrong option; 130 after Ctrl+C (SIGINT),
143 after SIGTERM, 129 when the terminal hangs up or is closed; ended by
any other signal that ends a program, 128 + the signal.
)";

// What the command line says; each setting it leaves out comes from the
// settings file.
struct Settings {
    std::vector<char*> game_args;  // argv[0] and the game's own arguments
    bool window = false;
    bool display_given = false;
    host::DisplayOptions display;
    std::string replay;  // --replay FILE
    std::optional<host::messages::Language> language;
    std::optional<int> scale, volume;
    std::optional<bool> aspect, fullscreen, music, hints;
    std::optional<std::string> steer, leaderboard;
    std::string game_dir;
    int practice_level = 0;
};

std::optional<bool> switch_word(const std::string& v) {
    if (v == "on") return true;
    if (v == "off") return false;
    return std::nullopt;
}

// A whole number from `lo` to `hi`, written in decimal and nothing else.
std::optional<int> whole_number(const std::string& v, long lo, long hi) {
    char* end = nullptr;
    errno = 0;
    const long n = std::strtol(v.c_str(), &end, 10);
    if (errno || end == v.c_str() || *end || n < lo || n > hi) return std::nullopt;
    return static_cast<int>(n);
}

bool have_terminal() {
    return isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
}

int usage_error(const char* what, const char* arg) {
    std::fprintf(stderr, "serpent: %s%s%s\nTry 'serpent --help' for more.\n", what, arg ? " " : "",
                 arg ? arg : "");
    return 2;
}

// Returns -1 to go on, otherwise the exit status to end with at once.
int parse(int argc, char** argv, Settings* s) {
    s->game_args.push_back(argv[0]);
    bool options_done = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        if (options_done || arg.rfind("--", 0) != 0) {
            s->game_args.push_back(argv[i]);
            continue;
        }
        std::string value;
        bool has_value = false;
        if (const auto eq = arg.find('='); eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg.resize(eq);
            has_value = true;
        }
        auto take_value = [&]() -> bool {
            if (has_value) return true;
            if (i + 1 >= argc) return false;
            value = argv[++i];
            return true;
        };
        if (arg == "--") {
            options_done = true;
        } else if (arg == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (arg == "--version") {
            std::printf("serpent (Tangled Serpent) %s\n", SERPENT_VERSION);
            return 0;
        } else if (arg == "--display") {
            if (!take_value()) return usage_error("--display needs tty or sdl", nullptr);
            if (value == "tty") {
                s->window = false;
            } else if (value == "sdl") {
                s->window = true;
            } else {
                return usage_error("--display takes tty or sdl, not", value.c_str());
            }
            s->display_given = true;
        } else if (arg == "--scale") {
            if (!take_value()) return usage_error("--scale needs a number", nullptr);
            const std::optional<int> n = whole_number(value, 1, 16);
            if (!n)
                return usage_error("--scale takes a whole number from 1 to 16, not", value.c_str());
            s->scale = *n;
        } else if (arg == "--replay") {
            if (!take_value()) return usage_error("--replay needs a file", nullptr);
            if (value.empty()) return usage_error("--replay needs a file", nullptr);
            s->replay = value;
        } else if (arg == "--lang") {
            if (!take_value()) return usage_error("--lang needs de or en", nullptr);
            s->language = host::messages::parse(value);
            if (!s->language) return usage_error("--lang takes de or en, not", value.c_str());
        } else if (arg == "--aspect" || arg == "--fullscreen") {
            std::optional<bool> on = true;
            if (has_value) on = switch_word(value);
            if (!on) return usage_error((arg + "= takes on or off, not").c_str(), value.c_str());
            (arg == "--aspect" ? s->aspect : s->fullscreen) = *on;
        } else if (arg == "--music" || arg == "--hints") {
            if (!take_value()) return usage_error((arg + " needs on or off").c_str(), nullptr);
            const std::optional<bool> on = switch_word(value);
            if (!on) return usage_error((arg + " takes on or off, not").c_str(), value.c_str());
            (arg == "--music" ? s->music : s->hints) = *on;
        } else if (arg == "--volume") {
            if (!take_value()) return usage_error("--volume needs a number", nullptr);
            const std::optional<int> n = whole_number(value, 0, 100);
            if (!n)
                return usage_error("--volume takes a whole number from 0 to 100, not",
                                   value.c_str());
            s->volume = *n;
        } else if (arg == "--game-dir") {
            if (!take_value() || value.empty())
                return usage_error("--game-dir needs a folder", nullptr);
            s->game_dir = value;
        } else if (arg == "--level") {
            if (!take_value()) return usage_error("--level needs a number", nullptr);
            const std::optional<int> n = whole_number(value, 1, 1000);
            if (!n)
                return usage_error("--level takes a whole number from 1 to 1000, not",
                                   value.c_str());
            s->practice_level = *n;
        } else if (arg == "--steer") {
            if (!take_value()) return usage_error("--steer needs keys", nullptr);
            s->steer = app::parse_steer(value);
            if (!s->steer)
                return usage_error("--steer takes wasd, hjkl, four letters or off, not",
                                   value.c_str());
        } else if (arg == "--leaderboard") {
            if (!take_value()) return usage_error("--leaderboard needs an address", nullptr);
            s->leaderboard = value;
        } else if (arg == "--settings" && !has_value) {
            const std::string path = app::settings_path();
            std::printf("%s\n", path.empty() ? "(none: neither XDG_CONFIG_HOME nor HOME is set)"
                                             : path.c_str());
            return 0;
        } else {
            return usage_error("unknown option", argv[i]);
        }
    }
    s->game_args.push_back(nullptr);
    return -1;
}

// The settings for this run: the command line's over the file's.
void apply_settings(const app::PlayerSettings& file, Settings* s) {
    if (!s->display_given && file.display != app::PlayerSettings::Display::Auto) {
        s->window = file.display == app::PlayerSettings::Display::Sdl;
        s->display_given = true;
    }
    if (!s->display_given) s->window = !have_terminal();
    s->display.scale = s->scale.value_or(file.scale);
    s->display.aspect43 = s->aspect.value_or(file.aspect);
    s->display.fullscreen = s->fullscreen.value_or(file.fullscreen);
    if (!s->language) s->language = file.language;
    if (!s->music) s->music = file.music;
    if (!s->volume) s->volume = file.volume;
    if (!s->hints) s->hints = file.hints;
    if (!s->steer) s->steer = file.steer;
    if (!s->leaderboard) s->leaderboard = file.leaderboard;
    // Music off: a silent run, as the game's command line without a module.
    if (!*s->music) {
        s->game_args.resize(1);
        s->game_args.push_back(nullptr);
    }
}

// Why the module named on the command line did not load, in a few words.
std::string module_failure() {
    char text[400];
    ModFailureText(text, sizeof text);
    return text;
}

bool have_env(const char* name) {
    const char* v = std::getenv(name);
    return v && *v;
}

// Nowhere to show the game at all: no terminal to draw in, and nothing a
// window could open on. Said here, since the window's own message would
// point to the terminal.
bool nowhere_to_show(const Settings& s) {
    return !s.display_given && !have_terminal() && !have_env("DISPLAY") &&
           !have_env("WAYLAND_DISPLAY") && !have_env("SDL_VIDEODRIVER");
}

// The four signature bytes as text, anything but printable ASCII in hex.
std::string printable(const char* sig) {
    std::string out;
    for (int i = 0; i < 4; ++i) {
        const unsigned char c = static_cast<unsigned char>(sig[i]);
        char hex[8];
        std::snprintf(hex, sizeof hex, "\\x%02X", c);
        out += (c >= 0x20 && c < 0x7F) ? std::string(1, static_cast<char>(c)) : std::string(hex);
    }
    return out;
}

// What the music could not do as asked: a signature the player does not
// know, and card settings the card does not answer at.
void note_music(const char* path, bool have_device, std::vector<std::string>* notes) {
    if (nomusic == 0 && ModSignatureKnown == 0)
        notes->push_back(std::string("serpent: the module '") + path + "' has the signature '" +
                         printable(ModSignature) +
                         "', which is not one this player knows (M.K., M!K!, FLT4, 4CHN); it was "
                         "played as a four-channel module, which may sound wrong");
    if (have_device && (SB_PORT != 0x220 || SB_IRQ != 5 || SB_DMA != 1))
        notes->push_back(
            "serpent: the sound card answers at port 544 (220h), IRQ 5, DMA 1, not at " +
            std::to_string(SB_PORT) + " " + std::to_string(SB_IRQ) + " " + std::to_string(SB_DMA) +
            ", so there was no music; leave out PORT IRQ DMA, or give 544 5 1");
}

// What `name` is when it is no regular file, in a few words ("a directory",
// "a link to /dev/null, a character device"), or "" for a file.
std::string not_a_file(const char* name, const struct stat& st) {
    std::string what;
    if (S_ISDIR(st.st_mode))
        what = "a directory";
    else if (S_ISFIFO(st.st_mode))
        what = "a FIFO";
    else if (S_ISCHR(st.st_mode))
        what = "a character device";
    else if (S_ISBLK(st.st_mode))
        what = "a block device";
    else if (S_ISSOCK(st.st_mode))
        what = "a socket";
    else
        return "";
    struct stat lst;
    char target[PATH_MAX];
    if (lstat(name, &lst) == 0 && S_ISLNK(lst.st_mode)) {
        const ssize_t n = readlink(name, target, sizeof target - 1);
        if (n > 0) {
            target[n] = 0;
            return std::string("a link to ") + target + ", " + what;
        }
    }
    return what;
}

// What the player can do about a file the game may not write: chmod only
// helps the file's owner (or the superuser).
std::string write_advice(const struct stat& st, const std::string& chmod_what) {
    if (geteuid() != 0 && st.st_uid != geteuid())
        return "it belongs to another user (uid " + std::to_string(st.st_uid) +
               "), so only they or an administrator can make it writable; or put a copy of your "
               "own in its place";
    return "make it writable: chmod u+w " + chmod_what;
}

// A level file that grants nobody write access counts as missing to the
// game, which then ends the game before it without a word. Names the first
// one, or says that there is no first level at all.
void note_levels(std::vector<std::string>* notes) {
    for (int nr = 0; nr <= 999; ++nr) {
        char name[16];
        std::snprintf(name, sizeof name, "LEVEL%03d.LVL", nr);
        struct stat st;
        if (stat(name, &st) != 0) {
            if (nr == 0)
                notes->push_back(
                    "serpent: there is no LEVEL000.LVL in this directory, so there was no level "
                    "to play; start the game where its level files are");
            return;
        }
        if (const std::string what = not_a_file(name, st); !what.empty()) {
            notes->push_back(std::string("serpent: ") + name + " is " + what +
                             ", not a level file, and the game took it for a missing level; put "
                             "a level file there (serpent-tools level compile makes one)");
            return;
        }
        const bool writable =
            (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) && access(name, W_OK) == 0;
        if (!writable) {
            notes->push_back(std::string("serpent: ") + name +
                             " may not be written, and the game takes such a level file for a "
                             "missing one; " +
                             write_advice(st, "LEVEL*.LVL"));
            return;
        }
    }
}

// Why the high scores were not kept, when the player might expect them to be.
void note_high_scores(std::vector<std::string>* notes) {
    const std::string table = kHighScoreFile;
    struct stat st;
    const bool exists = stat(kHighScoreFile, &st) == 0;
    if (highscor_load == 0 && highscor_load_error != 0 && highscor_load_error != ENOENT) {
        std::string what = exists ? not_a_file(kHighScoreFile, st) : "";
        if (!what.empty())
            notes->push_back("serpent: " + table + " is " + what +
                             ", not a high-score table, so no high scores were shown or kept; "
                             "put a table file in its place (rm " +
                             table + "; serpent-tools highscore init " + table + ")");
        else
            notes->push_back("serpent: " + table + " cannot be opened for writing (" +
                             std::strerror(highscor_load_error) +
                             "), so no high scores were shown or kept; " +
                             (exists ? write_advice(st, table) : std::string("check the file")));
    }
    if (highscor_load == 1 && highscor_save_error != 0) {
        std::string why;
        if (highscor_save_error == EACCES)
            why = table +
                  " may no longer be written (its permissions changed while the game ran), so "
                  "the new entry was not kept";
        else if (highscor_save_error == EWOULDBLOCK)
            why = "another program kept " + table +
                  " locked for more than 5 seconds, so the new entry was not kept";
        else
            why = "the high scores could not be saved to " + table + " (" +
                  std::strerror(highscor_save_error) + ")";
        notes->push_back("serpent: " + why + "; the file still holds the table from before");
    }
}

}  // namespace

int main(int argc, char** argv) {
    // A file-size limit makes a save fail as a full disk does (the write
    // returns EFBIG) instead of killing the game; a closed pipe on standard
    // error is no reason to end it either.
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);

    Settings settings;
    if (const int status = parse(argc, argv, &settings); status >= 0) return status;
    // The settings file: a line it cannot read is named at the end; a
    // missing file is made with the defaults, for the player to find.
    std::vector<std::string> notes;  // printed once the terminal is ours again
    const std::string settings_path = app::settings_path();
    std::vector<std::string> warnings;
    const app::PlayerSettings file = app::read_settings(settings_path, &warnings);
    for (const std::string& w : warnings) notes.push_back("serpent: settings: " + w);
    // (Where it cannot be made, as in a home that is not the player's, the
    // game goes on without a word: nothing was asked of it.)
    if (struct stat st;
        !settings_path.empty() && stat(settings_path.c_str(), &st) != 0 && errno == ENOENT) {
        std::string ignored;
        app::write_settings(settings_path, file, &ignored);
    }
    apply_settings(file, &settings);
    host::set_volume(*settings.volume);
    host::set_steer_keys(*settings.steer);
    host::set_sound_keys(true);

    // A pack of levels in a folder of its own: the game runs there. A module
    // named by a relative path is the one the player meant, from here.
    std::string module_path;
    if (!settings.game_dir.empty()) {
        if (settings.game_args.size() > 2 && settings.game_args[1][0] != '/') {
            char here[PATH_MAX];
            if (getcwd(here, sizeof here)) {
                module_path = std::string(here) + "/" + settings.game_args[1];
                settings.game_args[1] = module_path.data();
            }
        }
        if (chdir(settings.game_dir.c_str()) != 0) {
            std::fprintf(stderr, "serpent: --game-dir: cannot play in %s: %s\n",
                         settings.game_dir.c_str(), std::strerror(errno));
            return 2;
        }
    }
    if (settings.practice_level > 0) {
        char first[24];
        std::snprintf(first, sizeof first, "LEVEL%03d.LVL", settings.practice_level - 1);
        struct stat st;
        if (stat(first, &st) != 0) {
            std::fprintf(stderr, "serpent: --level %d: there is no %s here to start at\n",
                         settings.practice_level, first);
            return 2;
        }
        PracticeLevel = static_cast<int16_t>(settings.practice_level);
    }
    const int game_argc = static_cast<int>(settings.game_args.size()) - 1;
    const bool wants_music = game_argc == 2 || game_argc == 5;
    // The module is read once, before anything is shown, whether or not
    // there is a device to play it on: a file that is no module fails the
    // same way everywhere, and a pipe or FIFO is read only this once.
    if (wants_music && ReadModFile(settings.game_args[1]) != 0) {
        std::fprintf(stderr, "serpent: cannot load the module '%s': %s\n", settings.game_args[1],
                     module_failure().c_str());
        return 1;
    }
    // A replay to watch, and its levels, are read before anything is shown.
    replay::Replay watched;
    std::vector<std::vector<uint8_t>> watched_levels;
    if (!settings.replay.empty()) {
        std::string why;
        if (!load_watch(settings.replay.c_str(), &watched, &watched_levels, &why)) {
            std::fprintf(stderr, "serpent: %s: %s\n", settings.replay.c_str(), why.c_str());
            return 1;
        }
    }

    if (nowhere_to_show(settings)) {
        std::fputs(
            "serpent: cannot show the game: standard input and output are not a terminal, and "
            "there is no display for a window (DISPLAY and WAYLAND_DISPLAY are not set); start "
            "it in a terminal or in a desktop session\n",
            stderr);
        return 1;
    }

    std::string language_error;
    const host::messages::Language language =
        settings.language.value_or(host::messages::from_environment());
    host::set_hints(*settings.hints, language);
    if (!host::messages::use(language, &language_error))
        notes.push_back(
            "serpent: the game's screens are in German: the catalog of their "
            "translations is damaged (" +
            language_error + ")");
    pc::reset(pc::Options{pc::TimeMode::Real, -1, 0});

    std::string error;
    std::unique_ptr<host::Display> display;
    bool in_window = false;
    if (settings.window) {
        display = host::make_sdl_display(settings.display, &error);
        in_window = display != nullptr;
        if (!display && have_terminal()) {
            std::fprintf(stderr, "serpent: no window (%s); using the terminal\n", error.c_str());
            error.clear();
            display = host::make_tty_display(&error);
        }
    } else {
        display = host::make_tty_display(&error);
    }
    if (!display) {
        pc::power_off();
        std::fprintf(stderr, "serpent: cannot show the game: %s\n", error.c_str());
        return 1;
    }
    pc::set_frame_sink([&display](const pc::Frame& frame) { display->present(frame); });

    // Without a sound device the card stays silent and the game runs without
    // music, as it did on a PC without a card.
    // A run without a module leaves the device alone: no sound thread waking
    // a hundred times a second for nothing.
    std::string audio_error;
    std::unique_ptr<host::Audio> audio;
    if (wants_music) {
        audio = host::open_audio(&audio_error);
        if (!audio)
            notes.push_back("serpent: no sound (" + audio_error + "); the game ran without music");
    }

    int status;
    if (!settings.replay.empty()) {
        std::string outcome;
        try {
            status = watch_replay(watched, watched_levels,
                                  wants_music ? settings.game_args[1] : nullptr, &outcome);
        } catch (const pc::Exit& e) {
            status = e.code;
        }
        if (!outcome.empty()) notes.push_back(outcome);
        FreeModFile();
        pc::set_frame_sink(nullptr);
        pc::power_off();
        audio.reset();
        display.reset();
        for (const std::string& line : notes) std::fprintf(stderr, "%s\n", line.c_str());
        return status;
    }

    // Every game is recorded; the game directory keeps the replays. A
    // practice game (--level) is not: its replay would start at level 1,
    // and no practice may reach a table or a leaderboard.
    std::optional<replay::Keeper> keeper;
    if (PracticeLevel == 0)
        keeper.emplace(replay::RecordingSetup{
            replay::Mode::Real, in_window ? replay::Host::Window : replay::Host::Terminal});

    try {
        status = Main(static_cast<int16_t>(game_argc > SHRT_MAX ? SHRT_MAX : game_argc),
                      settings.game_args.data());
        if (status == 1) {
            const char* path = settings.game_args[1];
            notes.push_back(std::string("serpent: cannot load the module '") + path +
                            "': " + module_failure());
        } else {
            if (wants_music) note_music(settings.game_args[1], audio != nullptr, &notes);
            note_levels(&notes);
            note_high_scores(&notes);
        }
        if (keeper) notes.insert(notes.end(), keeper->notes().begin(), keeper->notes().end());
    } catch (const pc::Exit& e) {
        status = e.code;
    }

    // What the keys changed in the game sticks: the volume and the window's
    // full screen (the mute is for the moment). What the command line set
    // is for this run only.
    const int fullscreen = host::fullscreen_state();
    const bool fullscreen_changed =
        fullscreen >= 0 && (fullscreen == 1) != settings.display.fullscreen;
    if (host::volume() != *settings.volume || fullscreen_changed) {
        app::PlayerSettings kept = file;
        if (host::volume() != *settings.volume) kept.volume = host::volume();
        if (fullscreen_changed) kept.fullscreen = fullscreen == 1;
        if (!settings_path.empty()) {
            std::string error;
            if (!app::write_settings(settings_path, kept, &error))
                notes.push_back("serpent: the settings could not be kept: " + error);
        }
    }

    FreeModFile();
    pc::set_frame_sink(nullptr);
    pc::power_off();
    audio.reset();
    display.reset();
    for (const std::string& line : notes) std::fprintf(stderr, "%s\n", line.c_str());
    return status;
}
