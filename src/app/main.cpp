// serpent: the game on the emulated PC, shown in the terminal or a window.
//
// Our own options (all starting with "--") are taken out first; what is left
// is the game's command line as the DOS program had it.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "frontend/highscor.h"
#include "frontend/mainmenu.h"
#include "host/audio.h"
#include "host/display.h"
#include "music/mod.h"
#include "music/snd_mod.h"
#include "platform/machine.h"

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
  --aspect               window: stretch the picture to a 4:3 shape
  --fullscreen           window: fill the whole screen
  --help                 show this text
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

Keys:
  menu                   n new game, h high scores, a about, q quit
  game                   cursor keys steer, a afterburner, p pause,
                         F1 help, Esc back to the menu (answer J or N)
  high-score entry       three keys for your sign, then your name (up to
                         20 characters, Enter ends it)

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
143 after SIGTERM, 129 when the terminal hangs up or is closed.
)";

struct Settings {
    std::vector<char*> game_args;  // argv[0] and the game's own arguments
    bool window = false;
    bool display_given = false;
    host::DisplayOptions display;
};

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
            char* end = nullptr;
            errno = 0;
            const long n = std::strtol(value.c_str(), &end, 10);
            if (errno || end == value.c_str() || *end || n < 1 || n > 16)
                return usage_error("--scale takes a whole number from 1 to 16, not", value.c_str());
            s->display.scale = static_cast<int>(n);
        } else if (arg == "--aspect" && !has_value) {
            s->display.aspect43 = true;
        } else if (arg == "--fullscreen" && !has_value) {
            s->display.fullscreen = true;
        } else {
            return usage_error("unknown option", argv[i]);
        }
    }
    if (!s->display_given) s->window = !have_terminal();
    s->game_args.push_back(nullptr);
    return -1;
}

// Why the module named on the command line did not load, in a few words.
std::string module_failure(const char* path, int16_t code) {
    struct stat st;
    if (stat(path, &st) != 0) return std::strerror(errno);
    if (S_ISDIR(st.st_mode)) return "it is a directory";
    if (FILE* f = std::fopen(path, "rb")) {
        std::fclose(f);
    } else {
        return std::strerror(errno);
    }
    if (code == 2) return "not enough memory for it, or it is not a module this player can play";
    // The loader gives up on a file that ends within the module's header.
    if (st.st_size < static_cast<off_t>(kModHeaderSize))
        return "it is too short for a module (" + std::to_string(st.st_size) +
               " bytes, a module has at least " + std::to_string(kModHeaderSize) + ")";
    return "it cannot be read";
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
        const bool writable = S_ISREG(st.st_mode) && (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) &&
                              access(name, W_OK) == 0;
        if (!writable) {
            notes->push_back(std::string("serpent: ") + name +
                             " may not be written, and the game takes such a level file for a "
                             "missing one; make the level files writable: chmod u+w LEVEL*.LVL");
            return;
        }
    }
}

// Why the high scores were not kept, when the player might expect them to be.
void note_high_scores(std::vector<std::string>* notes) {
    if (highscor_load == 0 && highscor_load_error != 0 && highscor_load_error != ENOENT)
        notes->push_back(std::string("serpent: ") + kHighScoreFile +
                         " cannot be opened for writing (" + std::strerror(highscor_load_error) +
                         "), so no high scores were shown or kept; make it writable: chmod u+w " +
                         kHighScoreFile);
    if (highscor_load == 1 && highscor_save_error != 0)
        notes->push_back(std::string("serpent: the high scores could not be saved to ") +
                         kHighScoreFile + " (" + std::strerror(highscor_save_error) +
                         "); the file still holds the table from before");
}

}  // namespace

int main(int argc, char** argv) {
    Settings settings;
    if (const int status = parse(argc, argv, &settings); status >= 0) return status;

    if (nowhere_to_show(settings)) {
        std::fputs(
            "serpent: cannot show the game: standard input and output are not a terminal, and "
            "there is no display for a window (DISPLAY and WAYLAND_DISPLAY are not set); start "
            "it in a terminal or in a desktop session\n",
            stderr);
        return 1;
    }

    std::vector<std::string> notes;  // printed once the terminal is ours again
    pc::reset(pc::Options{pc::TimeMode::Real, -1, 0});

    std::string error;
    std::unique_ptr<host::Display> display;
    if (settings.window) {
        display = host::make_sdl_display(settings.display, &error);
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
    const int game_argc = static_cast<int>(settings.game_args.size()) - 1;
    const bool wants_music = game_argc == 2 || game_argc == 5;
    std::string audio_error;
    std::unique_ptr<host::Audio> audio;
    if (wants_music) {
        audio = host::open_audio(&audio_error);
        if (!audio)
            notes.push_back("serpent: no sound (" + audio_error + "); the game ran without music");
    }

    int status;
    try {
        status = Main(static_cast<int16_t>(game_argc > SHRT_MAX ? SHRT_MAX : game_argc),
                      settings.game_args.data());
        if (status == 1) {
            const char* path = settings.game_args[1];
            notes.push_back(std::string("serpent: cannot load the module '") + path +
                            "': " + module_failure(path, ERROR_MODULE()));
        } else {
            note_levels(&notes);
            note_high_scores(&notes);
        }
    } catch (const pc::Exit& e) {
        status = e.code;
    }

    pc::set_frame_sink(nullptr);
    pc::power_off();
    audio.reset();
    display.reset();
    for (const std::string& line : notes) std::fprintf(stderr, "%s\n", line.c_str());
    return status;
}
