// The command line of the game and of the level editor: one parser over a
// table of options, each with its own help lines, so that the usage text is
// made from the same table the parser reads.
//
// An option is "--name", its value given as "--name=VALUE" or as the next
// word, "--name VALUE", alike. A switch ("--aspect") takes its value only
// as "--aspect=on|off". The options are taken in order: one that is wrong
// ends the parse at once with a line that names it and why, and status 2;
// one that ends the program by itself (--help) ends it with status 0.
#pragma once

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/common/messages.h"

namespace app::options {

enum class Takes {
    Nothing,  // --help; "--help=x" is wrong
    Value,    // --scale N, --scale=N
    Switch,   // --aspect, --aspect=on, --aspect=off
};

struct Option {
    using Take = std::function<std::string(const std::string& value)>;
    Option(std::string_view name, Takes takes, std::string_view arg, std::string_view needs,
           std::string_view help, Take take = {}, bool ends = false, std::string_view alias = {})
        : name(name),
          takes(takes),
          arg(arg),
          needs(needs),
          help(help),
          take(std::move(take)),
          ends(ends),
          alias(alias) {}

    std::string_view name;  // "--scale"
    Takes takes = Takes::Nothing;
    std::string_view arg;    // the value's name in the usage: "N", "tty|sdl"
    std::string_view needs;  // what a missing value should have been: "a number"
    // The usage text's lines for it, "\n" between lines.
    std::string_view help;
    // Takes the value ("" for Takes::Nothing; "on" or "off" for a switch).
    // Returns "" when it is good, else why not, read after the option's
    // name: "takes a whole number from 1 to 16, not 17".
    Take take;
    // Ends the program at once with status 0 once taken (--help).
    bool ends = false;
    std::string_view alias;  // another spelling, such as "-h"; no value
};

// Parses argv[first..argc) by `table`. Words that do not start with "--"
// (and every word after a "--" when `dashes_end_options`) go to `words`.
// Returns -1 to go on, or the status to end with; a wrong option is named
// on standard error as "PROGRAM: WHAT" and a line that points to `help`.
int parse(std::string_view program, std::string_view help, std::span<const Option> table, int argc,
          char** argv, int first, bool dashes_end_options, std::vector<std::string>* words);

// The table's part of a usage text: each option, its value and its help
// lines beside it, as "  --scale N              window: zoom ...".
std::string usage_lines(std::span<const Option> table);

// ---- Values shared by the programs ------------------------------------------
// A whole number from `lo` to `hi`, written in decimal and nothing else.
std::optional<int> whole_number(const std::string& v, long lo, long hi);

// The display a program shows the emulated PC on, as the options choose it.
struct DisplayChoice {
    bool given = false;        // --display was given
    bool window = false;       // --display sdl
    std::optional<int> scale;  // --scale N
};
// --display tty|sdl and --scale N, the same in the game and the editor.
Option display_option(DisplayChoice* choice);
Option scale_option(DisplayChoice* choice);

// ---- The game: serpent [OPTIONS] [MODULE [PORT IRQ DMA]] --------------------
struct GameOptions {
    std::vector<std::string> words;  // the game's own command line, argv[0] not in it
    DisplayChoice display;
    std::string replay;  // --replay FILE
    std::optional<host::messages::Language> language;
    std::optional<int> volume;
    std::optional<bool> aspect, fullscreen, music, hints;
    std::optional<std::string> steer, leaderboard;
    std::string game_dir;  // --game-dir DIR
    std::string data;      // --data DIR
    int practice_level = 0;
};
std::vector<Option> game_options(GameOptions* out);
// Returns -1 to go on, else the status to end with at once.
int parse_game(int argc, char** argv, GameOptions* out);
// serpent --help.
std::string game_usage();

// ---- The level editor: serpent-tools level edit FILE [OPTIONS] ---------------
struct EditorOptions {
    std::string path;  // FILE
    DisplayChoice display;
};
// `usage` is what --help shows.
std::vector<Option> editor_options(EditorOptions* out, std::string_view usage);
// argv[0] is the first word after "edit". Returns -1 to go on, else the
// status to end with at once.
int parse_editor(int argc, char** argv, std::string_view usage, EditorOptions* out);

}  // namespace app::options
