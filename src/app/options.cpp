/*
 * Turns the arguments of the game and of the level editor into filled option structs, from tables
 * that also produce the help text. Each table row holds an option's spelling, the way it takes a
 * value, its help lines and a handler that checks the value and writes it through a captured
 * pointer. parse_game and parse_editor build their table over the caller's struct and hand it to
 * parse, which splits options from plain words and runs the handlers in command-line order. A
 * handler reports a bad value by returning the reason, and "" means accepted. The status is -1 to
 * go on, 0 when an option such as --help has done all the work, and 2 for a wrong command line.
 */
#include "app/options.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "app/player_settings.h"

#ifndef SERPENT_VERSION
// The fallback when the build defines no version, so that --version still prints a complete line.
#define SERPENT_VERSION "unknown"
#endif

namespace app::options {

namespace {

// Where the help lines start: the width of the option column.
constexpr size_t kHelpColumn = 25;

// The views are printed with an explicit length, because a string_view need not end in a null
// byte.
void say_wrong(std::string_view program, std::string_view help, const std::string& what) {
    std::fprintf(stderr, "%.*s: %s\nTry '%.*s' for more.\n", int(program.size()), program.data(),
                 what.c_str(), int(help.size()), help.data());
}

// Only a whole name matches, so a shortened option counts as unknown. An empty alias means the
// option has none and is skipped, or it would match an empty name. The pointer points into the
// table and is good only as long as the table is.
const Option* find(std::span<const Option> table, const std::string& name) {
    for (const Option& o : table)
        if (o.name == name || (!o.alias.empty() && o.alias == name)) return &o;
    return nullptr;
}

// The handler keeps the bare pointer, so *out must outlive the table. An optional never written
// stays empty, which is how apply_settings in main.cpp knows to take the settings file's value
// instead.
std::function<std::string(const std::string&)> on_off(std::optional<bool>* out) {
    return [out](const std::string& v) -> std::string {
        if (v == "on")
            *out = true;
        else if (v == "off")
            *out = false;
        else
            return "takes on or off, not " + v;
        // The empty string is the sign of success to parse; a non-empty one is printed after the
        // option's name.
        return "";
    };
}

// Makes a handler for a whole number from lo to hi, both included. keep is called only with a
// number that passed, so it needs no range check of its own.
std::function<std::string(const std::string&)> number(long lo, long hi,
                                                      std::function<void(int)> keep) {
    return [lo, hi, keep](const std::string& v) -> std::string {
        // whole_number would refuse this too, but the range message would then end in "not " with
        // nothing after it.
        if (v.empty()) return "needs a number";
        const std::optional<int> n = whole_number(v, lo, hi);
        if (!n)
            return "takes a whole number from " + std::to_string(lo) + " to " + std::to_string(hi) +
                   ", not " + v;
        keep(*n);
        return "";
    };
}

// game_usage puts the generated option lines between this text and kGameTail, so options are
// described in the table and not here.
constexpr const char* kGameHead = R"(usage: serpent [OPTIONS] [MODULE [PORT IRQ DMA]]

A text-mode arcade game: steer the worm through walled levels and eat the
numbers 1 to 9 in order. A tracker module plays as background music.

The game's command line:
  (nothing)              a silent run; the menu shows its wave line
  MODULE                 play MODULE (a 31-instrument MOD file) on the
                         sound card at port 220h, IRQ 5, DMA 1
  MODULE PORT IRQ DMA    the same with the card's settings, each a decimal
                         number: port 220h is written 544
  any other count        a silent run; the arguments are ignored

Options (taken out before the arguments above are counted; --opt=value and
--opt value alike):
)";

constexpr const char* kGameTail = R"(
Files, all in the current directory (DIR with --game-dir or --data):
  LEVEL000.LVL, LEVEL001.LVL, ...   the levels, played in order; only read,
                         but one that may not be written counts as missing
  HIGHSCOR.DAT           the high-score table; read at start and rewritten
                         after each new entry, never created but by
                         --game-dir and --data: without it, or when it may
                         not be written, no scores are kept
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
  SERPENT_LEADERBOARD    the leaderboard's address, when --leaderboard is
                         not given (over the setting; empty for none)
  SDL_AUDIODRIVER        the sound output SDL should use; without a sound
                         device the game runs silent
  XDG_DATA_HOME          with --data: the game directory is in it
                         (default: ~/.local/share/tangled-serpent)
  SERPENT_GAME_DIR       with --data: this game directory instead

Exit status: 0 after Quit, 1 when the module could not be loaded or the
game could not start, 2 for a wrong option; 130 after Ctrl+C (SIGINT),
143 after SIGTERM, 129 when the terminal hangs up or is closed; ended by
any other signal that ends a program, 128 + the signal.
)";

}  // namespace

// The whole string must be used up: "12" gives 12, while "12x" stops at the x and gives nothing.
// strtol skips leading blanks and takes a sign, so " 7" and "+7" both give 7.
std::optional<int> whole_number(const std::string& v, long lo, long hi) {
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so a value left by an
    // earlier call would make a good number look wrong.
    errno = 0;
    const long n = std::strtol(v.c_str(), &end, 10);
    // The range is checked while the number is still a long. The cast below therefore loses
    // nothing, provided lo and hi themselves fit an int.
    if (errno || end == v.c_str() || *end || n < lo || n > hi) return std::nullopt;
    return static_cast<int>(n);
}

// Handlers run as their options are met: a repeated option overwrites the earlier value, and after
// a status of 2 the options before the wrong one have already been stored. Words are appended in
// their order, without clearing what the vector held.
int parse(std::string_view program, std::string_view help, std::span<const Option> table, int argc,
          char** argv, int first, bool dashes_end_options, std::vector<std::string>* words) {
    bool options_done = false;
    for (int i = first; i < argc; ++i) {
        std::string arg = argv[i];
        // A spelling with one dash counts as an option only when the table lists it. The editor's
        // table has -h, but the game's has no such alias, so there -h is passed on as a plain
        // word.
        const bool alias =
            !arg.empty() && arg[0] == '-' && find(table, arg) != nullptr && arg.rfind("--", 0) != 0;
        // rfind with position 0 tests for a prefix. A lone "-" or "-5" is therefore a word, and so
        // is everything once "--" has been seen.
        if (options_done || (arg.rfind("--", 0) != 0 && !alias)) {
            words->push_back(arg);
            continue;
        }
        // With dashes_end_options false, "--" would go on to the table like another option. Both
        // callers here pass true, so the game table's "--" row serves the help text.
        if (arg == "--" && dashes_end_options) {
            options_done = true;
            continue;
        }
        std::string value;
        bool has_value = false;
        // The split is at the first '=', so a value may contain more of them: --replay=a=b.tsr
        // gives --replay and a=b.tsr. The value is copied out before arg is cut.
        if (const auto eq = arg.find('='); eq != std::string::npos) {
            value = arg.substr(eq + 1);
            arg.resize(eq);
            has_value = true;
        }
        const Option* o = find(table, arg);
        if (!o || (alias && has_value)) {
            // argv[i] is shown because arg has lost its "=value" part by now.
            say_wrong(program, help, std::string("unknown option ") + argv[i]);
            return 2;
        }
        // Messages use the table's main spelling, even when the alias was typed.
        const std::string name(o->name);
        switch (o->takes) {
            case Takes::Nothing:
                if (has_value) {
                    say_wrong(program, help, name + " takes no value, not " + value);
                    return 2;
                }
                break;
            // A switch never takes the next argument: "--aspect off" turns it on and leaves "off"
            // as a word, while "--aspect=off" turns it off.
            case Takes::Switch:
                if (!has_value) value = "on";
                break;
            case Takes::Value:
                // The test is for a missing value, not an empty one: "--leaderboard=" hands "" to
                // the handler and leaves the next argument alone.
                if (!has_value) {
                    if (i + 1 >= argc) {
                        say_wrong(program, help, name + " needs " + std::string(o->needs));
                        return 2;
                    }
                    // The next argument is taken whatever it looks like, so "--replay --help"
                    // names a file called --help. Advancing i keeps the loop from reading it again
                    // as an option.
                    value = argv[++i];
                }
                break;
        }
        // A row may have no handler, as "--" has none, and calling an empty std::function would
        // throw.
        if (o->take) {
            if (const std::string why = o->take(value); !why.empty()) {
                say_wrong(program, help, name + " " + why);
                return 2;
            }
        }
        // What follows an ending option is not looked at: "--help --bad" returns 0, but "--bad
        // --help" returns 2.
        if (o->ends) return 0;
    }
    return -1;
}

// Each option's name and argument go in the left column, with its help lines beside them from
// column kHelpColumn on.
std::string usage_lines(std::span<const Option> table) {
    std::string out;
    for (const Option& o : table) {
        std::string head = "  ";
        head += o.name;
        if (!o.arg.empty()) {
            // A switch's argument text brings its own "=", so it must touch the name, as in
            // --aspect[=on|off].
            if (o.takes != Takes::Switch) head += ' ';
            head += o.arg;
        }
        std::string_view help = o.help;
        bool first = true;
        // The body runs at least once, so an option with empty help text is still listed.
        do {
            const size_t nl = help.find('\n');
            const std::string_view line = help.substr(0, nl);
            std::string lead = first ? head : "";
            // At least two blanks must separate the columns. "  --fullscreen[=on|off]" is 23
            // characters and just fits in 25; one more would put the head on a line of its own.
            if (first && lead.size() + 2 > kHelpColumn) {
                out += lead + "\n";
                lead.clear();
            }
            // On continuation lines lead is empty, so this makes the whole indent.
            lead.resize(kHelpColumn, ' ');
            out += lead + std::string(line) + "\n";
            first = false;
            // A newline at the very end leaves nothing over, so it adds no blank line.
            help = nl == std::string_view::npos ? std::string_view() : help.substr(nl + 1);
        } while (!help.empty());
    }
    return out;
}

// Shared by the game and the editor. choice must outlive the returned option, whose handler writes
// through it.
Option display_option(DisplayChoice* choice) {
    return {"--display",
            Takes::Value,
            "tty|sdl",
            "tty or sdl",
            "show it in this terminal or in a window\n"
            "(default: tty when standard input and output are a\n"
            "terminal, else sdl)",
            [choice](const std::string& v) -> std::string {
                if (v != "tty" && v != "sdl") return "takes tty or sdl, not " + v;
                // given tells an explicit tty from the untouched default, since window is false in
                // both. apply_settings consults the settings file and the terminal only when it is
                // false.
                choice->given = true;
                choice->window = v == "sdl";
                return "";
            }};
}

// Without the option, scale stays empty and the game falls back on the settings file's value.
Option scale_option(DisplayChoice* choice) {
    return {"--scale",
            Takes::Value,
            "N",
            "a number",
            "window: zoom the 720x400 picture N times, 1 to 16\n"
            "(default: the largest that fits the screen)",
            number(1, 16, [choice](int n) { choice->scale = n; })};
}

// The handlers write into *out, so it must outlive the returned table. The order of the rows is
// the order in the help. For --level, the top number 1000 stands for LEVEL999.LVL, as main
// subtracts one and writes three digits.
std::vector<Option> game_options(GameOptions* out) {
    return {
        display_option(&out->display),
        scale_option(&out->display),
        {"--aspect", Takes::Switch, "[=on|off]", "", "window: stretch the picture to a 4:3 shape",
         on_off(&out->aspect)},
        {"--fullscreen", Takes::Switch, "[=on|off]", "",
         "window: fill the whole screen (F11 switches it)", on_off(&out->fullscreen)},
        {"--music", Takes::Value, "on|off", "on or off", "off: a silent game, the module left out",
         on_off(&out->music)},
        {"--volume", Takes::Value, "N", "a number", "the music's volume in percent, 0 to 100",
         number(0, 100, [out](int n) { out->volume = n; })},
        {"--hints", Takes::Value, "on|off", "on or off",
         "what each screen waits for, beside the picture", on_off(&out->hints)},
        {"--steer", Takes::Value, "KEYS", "keys",
         "a second set of steering keys while a game is\n"
         "played: wasd, hjkl, four letters (up, left, down,\n"
         "right) or off",
         [out](const std::string& v) -> std::string {
             // The result is stored before it is tested: a refused value leaves steer empty, and
             // parse then ends with 2.
             out->steer = parse_steer(v);
             return out->steer ? "" : "takes wasd, hjkl, four letters or off, not " + v;
         }},
        {"--leaderboard", Takes::Value, "URL", "an address",
         "send each game that enters the high-score table to\n"
         "the leaderboard at URL (http:// or https://), which\n"
         "plays it again and ranks it; the answer is shown\n"
         "after the game. \"\" for none (the default: nothing\n"
         "is ever sent without an address)",
         [out](const std::string& v) {
             // An empty address is kept and not refused. A present but empty optional says "none"
             // and overrides the environment and the setting, while an absent one lets them
             // decide.
             out->leaderboard = v;
             return std::string();
         }},
        {"--replay", Takes::Value, "FILE", "a file",
         "play the game recorded in FILE (a .tsr replay) again\n"
         "on the game's screen, with the music when MODULE is\n"
         "given; its level files come from FILE's directory.\n"
         "Space pauses, + and - change the speed (up to 16x),\n"
         "Esc ends",
         [out](const std::string& v) -> std::string {
             // main takes an empty replay to mean that none was asked for, so an empty name would
             // quietly start a normal game.
             if (v.empty()) return "needs a file";
             out->replay = v;
             return "";
         }},
        {"--lang", Takes::Value, "de|en", "de or en",
         "the language of the game's screens (default: German\n"
         "in a German locale and in C or POSIX, English in\n"
         "every other, as LC_ALL, LC_MESSAGES, LANG and\n"
         "LANGUAGE say)",
         [out](const std::string& v) -> std::string {
             out->language = host::messages::parse(v);
             return out->language ? "" : "takes de or en, not " + v;
         }},
        {"--game-dir", Takes::Value, "DIR", "a folder",
         "play the levels in DIR, with the table there\n"
         "(HIGHSCOR.DAT in DIR, made empty when DIR has\n"
         "none), instead of the current directory: a level\n"
         "pack",
         [out](const std::string& v) -> std::string {
             // Refused because enter_game_dir reads an empty game_dir as the option not being
             // given.
             if (v.empty()) return "needs a folder";
             out->game_dir = v;
             return "";
         }},
        {"--data", Takes::Value, "DIR", "a folder",
         "the bundled game's levels and song in DIR (the\n"
         "launcher tangled-serpent gives it): play in your\n"
         "game directory, which gets what it lacks of them\n"
         "and an empty table first (a file there is never\n"
         "replaced), and the bundled song unless MODULE is\n"
         "given; with --game-dir, the song of the pack or\n"
         "else the bundled one",
         [out](const std::string& v) -> std::string {
             // Refused for the same reason: an empty data means no bundled game.
             if (v.empty()) return "needs a folder";
             out->data = v;
             return "";
         }},
        {"--level", Takes::Value, "N", "a number",
         "practice: each game starts at level N (the file\n"
         "LEVEL(N-1).LVL, LEVEL002.LVL for 3); the status line\n"
         "shows N, and no result enters the table",
         number(1, 1000, [out](int n) { out->practice_level = n; })},
        {"--help", Takes::Nothing, "", "", "show this text",
         [](const std::string&) {
             // Building the text makes a second table, but its handlers are not run, so this does
             // not call itself again.
             std::fputs(game_usage().c_str(), stdout);
             return std::string();
         },
         true},
        {"--settings", Takes::Nothing, "", "", "show where the settings file is, and stop",
         [](const std::string&) {
             const std::string path = settings_path();
             std::printf("%s\n", path.empty() ? "(none: neither XDG_CONFIG_HOME nor HOME is set)"
                                              : path.c_str());
             return std::string();
         },
         true},
        {"--version", Takes::Nothing, "", "", "show the program's version",
         [](const std::string&) {
             std::printf("serpent (Tangled Serpent) %s\n", SERPENT_VERSION);
             return std::string();
         },
         true},
        {"--", Takes::Nothing, "", "",
         "the arguments after it are the game's, even when\n"
         "they start with \"--\""},
    };
}

// Starts at argument 1, past the program's name. Plain words land in out->words, from which main
// builds the game's own command line.
int parse_game(int argc, char** argv, GameOptions* out) {
    const std::vector<Option> table = game_options(out);
    return parse("serpent", "serpent --help", table, argc, argv, 1, true, &out->words);
}

// The table needs a struct for its handlers to point at, though none of them runs here. The
// temporary table lives until usage_lines has returned its own string.
std::string game_usage() {
    GameOptions unused;
    return kGameHead + usage_lines(game_options(&unused)) + kGameTail;
}

// The --help handler keeps a view of usage and not a copy, so the text must stay alive until
// parsing is over.
std::vector<Option> editor_options(EditorOptions* out, std::string_view usage) {
    return {
        display_option(&out->display),
        scale_option(&out->display),
        {"--help", Takes::Nothing, "", "", "show this text",
         [usage](const std::string&) {
             // fwrite takes the length, as the view may not end in a null byte.
             std::fwrite(usage.data(), 1, usage.size(), stdout);
             return std::string();
         },
         true, "-h"},
    };
}

// Parsing starts at argv[0], so the caller must pass the arguments without a program name in
// front. Exactly one word must remain, the file; after "--" its name may start with dashes.
int parse_editor(int argc, char** argv, std::string_view usage, EditorOptions* out) {
    const std::vector<Option> table = editor_options(out, usage);
    constexpr std::string_view program = "serpent-tools level edit";
    constexpr std::string_view help = "serpent-tools level edit --help";
    std::vector<std::string> words;
    if (const int status = parse(program, help, table, argc, argv, 0, true, &words); status >= 0)
        return status;
    // Checked after parse, so that --help alone returns 0 without asking for a file.
    if (words.empty()) {
        say_wrong(program, help, "needs the FILE to edit");
        return 2;
    }
    if (words.size() > 1) {
        say_wrong(program, help, "edits one FILE, not also " + words[1]);
        return 2;
    }
    // Set only once the whole command line was accepted; on every earlier return path is left as
    // it was.
    out->path = words[0];
    return -1;
}

}  // namespace app::options
