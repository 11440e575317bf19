// The subcommands' registry and the dispatch of serpent-tools. It lives in
// the tools library with the subcommands, so that a test that links one of
// them links its registration too.
//
// serpent-tools itself has no window and loads no SDL, so that the tools
// that convert, check and render start fast. Its other half,
// serpent-tools-sdl, is the same program with the window (the commands of
// src/tools/sdl_*.cpp and the window of tools_open_display). A command that
// serpent-tools does not know, or that asks for the window, is handed over
// to it: exec, so it is the same process with the same arguments, terminal
// and exit status. It is found only beside this program's own file
// (/proc/self/exe) or where the install puts it relative to that, never
// through PATH or anything the user passes.
#include "tools/tool.h"

#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tools/open_display.h"

#ifndef SERPENT_VERSION
#define SERPENT_VERSION "unknown"
#endif
#ifndef SERPENT_WINDOW_TOOLS_FROM_BIN
#define SERPENT_WINDOW_TOOLS_FROM_BIN "."
#endif

namespace {
struct Entry {
    const char* summary;
    Tool::Run run;
    Tool::For audience;
};
std::map<std::string, Entry>& registry() {
    static std::map<std::string, Entry> tools;
    return tools;
}

// The command line that run_tool got, for the hand-over.
std::vector<std::string> command_line;

std::string window_program() {
    char self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return {};
    const std::string path(self, size_t(n));
    const std::string dir = path.substr(0, path.rfind('/') + 1);
    for (const std::string& candidate :
         {dir + "serpent-tools-sdl", dir + SERPENT_WINDOW_TOOLS_FROM_BIN "/serpent-tools-sdl"})
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    return {};
}

// Without the window: hands over quietly when the other half is there.
void hand_over_if_possible() {
    std::string ignored;
    if (!tools_have_window()) tools_hand_over_to_window(&ignored);
}

void usage(FILE* out, bool all) {
    std::fprintf(out, "usage: serpent-tools COMMAND [ARGS...]\n\ncommands:\n");
    for (const auto& [name, entry] : registry())
        if (all || entry.audience == Tool::For::Players)
            std::fprintf(out, "  %-12s %s\n", name.c_str(), entry.summary);
    std::fprintf(out,
                 "\n'serpent-tools COMMAND --help' tells more about one command.\n"
                 "'serpent-tools --help-all' lists the commands that the build and the tests\n"
                 "use too; 'serpent-tools --version' shows the version.\n");
}
}  // namespace

Tool::Tool(const char* name, const char* summary, Run run, For audience) {
    registry()[name] = Entry{summary, std::move(run), audience};
}

bool tools_have_window() {
    return tools_make_window_display != nullptr;
}

bool tools_hand_over_to_window(std::string* error) {
    if (command_line.empty()) {
        *error = "no command line to hand over";
        return false;
    }
    const std::string program = window_program();
    if (program.empty()) {
        *error = "the window needs serpent-tools-sdl, which is not installed beside serpent-tools";
        return false;
    }
    std::vector<char*> args;
    args.push_back(const_cast<char*>(program.c_str()));
    for (size_t i = 1; i < command_line.size(); ++i)
        args.push_back(const_cast<char*>(command_line[i].c_str()));
    args.push_back(nullptr);
    std::fflush(nullptr);
    execv(program.c_str(), args.data());
    *error = program + ": " + std::strerror(errno);
    return false;
}

int run_tool(int argc, char** argv) {
    command_line.assign(argv, argv + argc);
    if (argc >= 2 && !std::strcmp(argv[1], "--version")) {
        std::printf("serpent-tools (Tangled Serpent) %s\n", SERPENT_VERSION);
        return 0;
    }
    const bool all = argc >= 2 && !std::strcmp(argv[1], "--help-all");
    if (argc < 2 || all || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) {
        hand_over_if_possible();  // for the whole list
        usage(argc < 2 ? stderr : stdout, all);
        return argc < 2 ? 2 : 0;
    }
    auto it = registry().find(argv[1]);
    if (it == registry().end()) hand_over_if_possible();
    if (it == registry().end()) {
        std::fprintf(stderr, "serpent-tools: unknown command '%s'\n", argv[1]);
        usage(stderr, false);
        return 2;
    }
    return it->second.run(argc - 1, argv + 1);
}
