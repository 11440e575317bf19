// The subcommands' registry and the dispatch of serpent-tools. It lives in
// the tools library with the subcommands, so that a test that links one of
// them links its registration too.
#include "tools/tool.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

namespace {
struct Entry {
    const char* summary;
    Tool::Run run;
};
std::map<std::string, Entry>& registry() {
    static std::map<std::string, Entry> tools;
    return tools;
}

void usage(FILE* out) {
    std::fprintf(out, "usage: serpent-tools COMMAND [ARGS...]\n\ncommands:\n");
    for (const auto& [name, entry] : registry())
        std::fprintf(out, "  %-12s %s\n", name.c_str(), entry.summary);
    std::fprintf(out, "\n'serpent-tools COMMAND --help' tells more about one command.\n");
}
}  // namespace

Tool::Tool(const char* name, const char* summary, Run run) {
    registry()[name] = Entry{summary, std::move(run)};
}

int run_tool(int argc, char** argv) {
    if (argc < 2 || !std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h")) {
        usage(argc < 2 ? stderr : stdout);
        return argc < 2 ? 2 : 0;
    }
    auto it = registry().find(argv[1]);
    if (it == registry().end()) {
        std::fprintf(stderr, "serpent-tools: unknown command '%s'\n", argv[1]);
        usage(stderr);
        return 2;
    }
    return it->second.run(argc - 1, argv + 1);
}
