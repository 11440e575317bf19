// The command line of the game and of the level editor: one parser, each
// option's value after "=" or as the next word, a wrong one named with
// status 2; and the manual and the README list the options the parser has.
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/options.h"

namespace {

using app::options::EditorOptions;
using app::options::GameOptions;

enum class Program { Game, Editor };

struct Parsed {
    int status;
    std::string err;
    GameOptions game;
    EditorOptions editor;
};

Parsed parse(Program program, std::vector<std::string> words) {
    Parsed p;
    std::vector<char*> argv;
    static char name[] = "serpent";
    if (program == Program::Game) argv.push_back(name);
    for (std::string& w : words) argv.push_back(w.data());
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    p.status =
        program == Program::Game
            ? app::options::parse_game(int(argv.size()), argv.data(), &p.game)
            : app::options::parse_editor(int(argv.size()), argv.data(), "usage\n", &p.editor);
    testing::internal::GetCapturedStdout();
    p.err = testing::internal::GetCapturedStderr();
    return p;
}

struct Case {
    Program program;
    std::vector<std::string> words;
    int status;           // -1: go on
    std::string message;  // on standard error, "" for nothing at all
    std::function<void(const Parsed&)> check = nullptr;
};

TEST(Options, Table) {
    using P = Program;
    const std::vector<Case> cases = {
        // A value after "=" or as the next word alike.
        {P::Game, {"--scale=3"}, -1, "", [](auto& p) { EXPECT_EQ(p.game.display.scale, 3); }},
        {P::Game, {"--scale", "3"}, -1, "", [](auto& p) { EXPECT_EQ(p.game.display.scale, 3); }},
        {P::Editor,
         {"--scale=3", "F"},
         -1,
         "",
         [](auto& p) {
             EXPECT_EQ(p.editor.display.scale, 3);
             EXPECT_EQ(p.editor.path, "F");
         }},
        {P::Editor,
         {"--scale", "3", "F"},
         -1,
         "",
         [](auto& p) {
             EXPECT_EQ(p.editor.display.scale, 3);
             EXPECT_EQ(p.editor.path, "F");
         }},
        {P::Editor,
         {"F", "--display=sdl"},
         -1,
         "",
         [](auto& p) { EXPECT_TRUE(p.editor.display.given && p.editor.display.window); }},
        {P::Game,
         {"--display", "tty"},
         -1,
         "",
         [](auto& p) { EXPECT_TRUE(p.game.display.given && !p.game.display.window); }},
        // Missing and wrong values name the option and why.
        {P::Game, {"--scale"}, 2, "serpent: --scale needs a number\n"},
        {P::Game, {"--scale="}, 2, "serpent: --scale needs a number\n"},
        {P::Game,
         {"--scale", "17"},
         2,
         "serpent: --scale takes a whole number from 1 to 16, not 17\n"},
        {P::Game, {"--scale", "1x"}, 2, "from 1 to 16, not 1x\n"},
        {P::Editor, {"F", "--scale"}, 2, "serpent-tools level edit: --scale needs a number\n"},
        {P::Editor, {"--scale=0", "F"}, 2, "--scale takes a whole number from 1 to 16, not 0\n"},
        {P::Editor, {"--display", "tv", "F"}, 2, "--display takes tty or sdl, not tv\n"},
        {P::Game, {"--level", "1001"}, 2, "--level takes a whole number from 1 to 1000"},
        {P::Game, {"--replay="}, 2, "serpent: --replay needs a file\n"},
        {P::Game, {"--nope"}, 2, "serpent: unknown option --nope\n"},
        {P::Game, {"--nope=1"}, 2, "serpent: unknown option --nope=1\n"},
        {P::Editor, {"--nope", "F"}, 2, "serpent-tools level edit: unknown option --nope\n"},
        {P::Game, {"--settings=x"}, 2, "serpent: --settings takes no value, not x\n"},
        // Every wrong line points to the help, and is no help itself.
        {P::Game, {"--volume", "101"}, 2, "\nTry 'serpent --help' for more.\n"},
        {P::Editor,
         {},
         2,
         "serpent-tools level edit: needs the FILE to edit\n"
         "Try 'serpent-tools level edit --help' for more.\n"},
        {P::Editor, {"A", "B"}, 2, "edits one FILE, not also B\n"},
        // Switches take a value only after "=".
        {P::Game, {"--aspect"}, -1, "", [](auto& p) { EXPECT_EQ(p.game.aspect, true); }},
        {P::Game, {"--aspect=off"}, -1, "", [](auto& p) { EXPECT_EQ(p.game.aspect, false); }},
        {P::Game,
         {"--fullscreen", "off"},
         -1,
         "",
         [](auto& p) {
             EXPECT_EQ(p.game.fullscreen, true);
             EXPECT_EQ(p.game.words, std::vector<std::string>{"off"});
         }},
        {P::Game, {"--aspect=maybe"}, 2, "serpent: --aspect takes on or off, not maybe\n"},
        // In order: a wrong option before --help ends with 2, after it with 0.
        {P::Game, {"--scale", "0", "--help"}, 2, "not 0"},
        {P::Game, {"--scale", "16", "--help"}, 0, ""},
        {P::Game, {"--help", "--scale", "0"}, 0, ""},
        {P::Editor, {"-h"}, 0, ""},
        {P::Editor, {"--help=x"}, 2, "--help takes no value"},
        // The game's own words, "--" ending the options; an empty address.
        {P::Game,
         {"SONG.MOD", "--music", "off", "--", "--x", "5"},
         -1,
         "",
         [](auto& p) {
             EXPECT_EQ(p.game.words, (std::vector<std::string>{"SONG.MOD", "--x", "5"}));
             EXPECT_EQ(p.game.music, false);
         }},
        {P::Game,
         {"--leaderboard="},
         -1,
         "",
         [](auto& p) { EXPECT_EQ(p.game.leaderboard, std::string()); }},
        {P::Game,
         {"--data", "D", "--game-dir=P", "--level=2"},
         -1,
         "",
         [](auto& p) {
             EXPECT_EQ(p.game.data, "D");
             EXPECT_EQ(p.game.game_dir, "P");
             EXPECT_EQ(p.game.practice_level, 2);
         }},
        {P::Game, {"--steer=jkl"}, 2, "--steer takes wasd, hjkl, four letters or off, not jkl"},
        {P::Game, {"--lang", "fr"}, 2, "--lang takes de or en, not fr"},
    };
    for (const Case& c : cases) {
        std::string shown = c.program == Program::Game ? "serpent" : "level edit";
        for (const std::string& w : c.words) shown += " '" + w + "'";
        SCOPED_TRACE(shown);
        const Parsed p = parse(c.program, c.words);
        EXPECT_EQ(p.status, c.status);
        if (c.message.empty())
            EXPECT_EQ(p.err, "");
        else
            EXPECT_NE(p.err.find(c.message), std::string::npos) << p.err;
        if (c.check) c.check(p);
    }
}

std::string read_source(const std::string& name) {
    std::ifstream in(std::string(SERPENT_SOURCE_DIR) + "/" + name);
    std::stringstream s;
    s << in.rdbuf();
    EXPECT_FALSE(s.str().empty()) << name;
    return s.str();
}

// From `from` to the next line that starts with `until`.
std::string section(const std::string& text, const std::string& from, const std::string& until) {
    const size_t a = text.find(from);
    if (a == std::string::npos) return "";
    const size_t b = text.find(until, a + from.size());
    return text.substr(a, b == std::string::npos ? std::string::npos : b - a);
}

std::set<std::string> options_in(const std::string& text) {
    // The manual writes a dash as "\-".
    std::string plain;
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] != '\\' || i + 1 >= text.size() || text[i + 1] != '-') plain += text[i];
    std::set<std::string> found;
    const auto letter = [](char c) { return c >= 'a' && c <= 'z'; };
    for (size_t at = plain.find("--"); at != std::string::npos; at = plain.find("--", at + 2)) {
        size_t end = at + 2;
        if (end >= plain.size() || !letter(plain[end])) continue;
        while (end < plain.size() && (letter(plain[end]) || plain[end] == '-')) ++end;
        found.insert(plain.substr(at, end - at));
        at = end - 2;
    }
    return found;
}

std::set<std::string> table_names(std::span<const app::options::Option> table) {
    std::set<std::string> names;
    for (const app::options::Option& o : table)
        if (o.name != "--") names.insert(std::string(o.name));
    return names;
}

// The options the manual and the README list are the ones the parser
// takes: its table is the usage text's one source.
TEST(Options, ManualAndReadmeListTheParsersOptions) {
    GameOptions game;
    const std::set<std::string> names = table_names(app::options::game_options(&game));

    // The manual's OPTIONS: each option's tag line, after a .TP.
    const std::string man = read_source("doc/serpent.6");
    std::string tags;
    std::istringstream lines(section(man, "\n.SH OPTIONS\n", "\n.SH "));
    for (std::string line, prev; std::getline(lines, line); prev = line)
        if (prev == ".TP") tags += line + "\n";
    EXPECT_EQ(options_in(tags), names) << "doc/serpent.6, OPTIONS";

    // The README's table of options: each row's first cell.
    const std::string readme = read_source("README.md");
    std::string cells;
    std::istringstream rows(section(readme, "\n### Options\n", "\n### "));
    for (std::string row; std::getline(rows, row);)
        if (row.rfind("| `--", 0) == 0) cells += row.substr(0, row.find('|', 1)) + "\n";
    EXPECT_EQ(options_in(cells), names) << "README.md, Options";

    // The editor's synopsis in the manual names its options (but --help).
    EditorOptions editor;
    std::set<std::string> editor_names = table_names(app::options::editor_options(&editor, ""));
    editor_names.erase("--help");
    const std::string synopsis = section(man, "\n.SH LEVEL EDITOR\n", "\n.PP\n");
    EXPECT_EQ(options_in(synopsis), editor_names) << "doc/serpent.6, LEVEL EDITOR";
}

}  // namespace
