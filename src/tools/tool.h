// serpent-tools is one program with subcommands; each subcommand lives in its
// own file and registers itself with a static Tool object.
#pragma once

#include <functional>

struct Tool {
    // `run` gets the arguments after the subcommand's name (argv[0] is the
    // subcommand) and returns the exit status.
    using Run = std::function<int(int argc, char** argv)>;
    Tool(const char* name, const char* summary, Run run);
};

// serpent-tools' main: runs the subcommand that argv[1] names with the rest
// of the arguments, or prints the list of subcommands.
int run_tool(int argc, char** argv);
