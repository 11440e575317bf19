// serpent-tools replay submit: handed over to serpent-server, which has the
// HTTP client (serpent-tools itself links no network library).
#include "tools/replay_submit.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

int replay_submit(int argc, char** argv) {
    char self[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    std::string program = "serpent-server";
    if (n > 0) {
        // readlink does not terminate its result; the size passed above leaves room for this byte.
        self[n] = 0;
        std::string dir(self);
        // Keeps the slash, so the name can be appended directly: /usr/bin/serpent-tools becomes
        // /usr/bin/.
        dir.resize(dir.rfind('/') + 1);
        program = dir + "serpent-server";
    }
    std::vector<char*> args;
    static char name[] = "serpent-server";
    static char submit[] = "submit";
    args.push_back(name);
    args.push_back(submit);
    // Starts at 1 because argv[0] is the word submit, which is already in the list.
    for (int i = 1; i < argc; ++i) args.push_back(argv[i]);
    args.push_back(nullptr);
    execv(program.c_str(), args.data());
    std::fprintf(stderr, "replay submit: needs serpent-server beside serpent-tools (%s): %s\n",
                 program.c_str(), std::strerror(errno));
    return 1;
}
