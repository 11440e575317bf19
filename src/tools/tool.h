// A program of subcommands: serpent-tools (the players' commands, here),
// serpent-data (the data build's, data/builder) and serpent-probe (the
// tests' instruments, tests/instruments). Each subcommand lives in its own
// file and registers itself with a static Tool object, `NAME_tool`.
#pragma once

#include <functional>

struct Tool {
    // `run` gets the arguments after the subcommand's name (argv[0] is the
    // subcommand) and returns the exit status.
    using Run = std::function<int(int argc, char** argv)>;
    Tool(const char* name, const char* summary, Run run);
};

// A program's main: runs the subcommand that argv[1] names with the rest of
// the arguments, or lists the subcommands that this program was linked
// with. `program` is the program's name in its usage.
int run_tool(const char* program, int argc, char** argv);
