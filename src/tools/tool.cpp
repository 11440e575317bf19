// The subcommands' registry and their dispatch, for each program of
// subcommands. It lives in a library of its own, so that a program lists
// exactly the commands it links, and a test that links one of them links
// its registration too.
#include "tools/tool.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#ifndef SERPENT_VERSION
#define SERPENT_VERSION "unknown"
#endif

namespace {
struct Entry {
    const char* summary;
    Tool::Run run;
};
std::map<std::string, Entry>& registry() {
    static std::map<std::string, Entry> tools;
    return tools;
}

void usage(FILE* out, const char* program) {
    std::fprintf(out, "usage: %s COMMAND [ARGS...]\n\ncommands:\n", program);
    for (const auto& [name, entry] : registry())
        std::fprintf(out, "  %-12s %s\n", name.c_str(), entry.summary);
    std::fprintf(out,
                 "\n'%s COMMAND --help' tells more about one command;\n"
                 "'%s --version' shows the version.\n",
                 program, program);
}
}  // namespace

Tool::Tool(const char* name, const char* summary, Run run) {
    registry()[name] = Entry{summary, std::move(run)};
}

int run_tool(const char* program, int argc, char** argv) {
    if (argc >= 2 && !std::strcmp(argv[1], "--version")) {
        std::printf("%s (Tangled Serpent) %s\n", program, SERPENT_VERSION);
        return 0;
    }
    if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) {
        usage(argc < 2 ? stderr : stdout, program);
        return argc < 2 ? 2 : 0;
    }
    auto it = registry().find(argv[1]);
    if (it == registry().end()) {
        std::fprintf(stderr, "%s: unknown command '%s'\n", program, argv[1]);
        usage(stderr, program);
        return 2;
    }
    return it->second.run(argc - 1, argv + 1);
}
