// serpent-tools is one program with subcommands; each subcommand lives in its
// own file and registers itself with a static Tool object.
#pragma once

#include <functional>
#include <string>

struct Tool {
    // `run` gets the arguments after the subcommand's name (argv[0] is the
    // subcommand) and returns the exit status.
    using Run = std::function<int(int argc, char** argv)>;
    // Who the command is for: --help lists the players' commands, and
    // --help-all the build's and the tests' too.
    enum class For { Players, Developers };
    Tool(const char* name, const char* summary, Run run, For audience = For::Players);
};

// serpent-tools' main: runs the subcommand that argv[1] names with the rest
// of the arguments, or prints the list of subcommands.
int run_tool(int argc, char** argv);

// True in serpent-tools-sdl, which has the window; false in serpent-tools.
bool tools_have_window();
// serpent-tools: runs its command line in serpent-tools-sdl instead, in
// place of this program (see tool.cpp). Returns only when it cannot, with
// the reason in `error`.
bool tools_hand_over_to_window(std::string* error);
