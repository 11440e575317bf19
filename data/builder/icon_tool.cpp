// serpent-data icon: writes the game's icon as SVG or PNG (the build makes
// the installed icons with it).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "host/common/icon.h"
#include "tools/tool.h"

namespace {

// Checks the arguments in full before it renders or opens anything, so a bad call returns 2 and
// leaves an existing file untouched; a failed write returns 1.
int run(int argc, char** argv) {
    const bool svg = argc == 3 && !std::strcmp(argv[1], "svg");
    const bool png = argc == 4 && !std::strcmp(argv[1], "png");
    int size = 0;
    // Text that is no number gives 0 here, which the range check below turns away.
    if (png) size = std::atoi(argv[2]);
    if ((!svg && !png) || (png && (size < 1 || size > 1024))) {
        std::fprintf(stderr,
                     "usage: serpent-data icon svg FILE\n"
                     "       serpent-data icon png SIZE FILE   (SIZE 1 to 1024 pixels)\n");
        return 2;
    }
    const std::string data = svg ? host::icon::svg() : host::icon::png(size);
    // The file comes last in both forms: argv[2] after svg, argv[3] after png and its size.
    const char* path = argv[argc - 1];
    std::ofstream out(path, std::ios::binary);
    out.write(data.data(), std::streamsize(data.size()));
    // A failed open or write leaves the stream in a failed state, so this one test after the flush
    // covers them all.
    if (!out.flush()) {
        std::fprintf(stderr, "serpent-data icon: cannot write %s\n", path);
        return 1;
    }
    return 0;
}

// main.cpp names no subcommand itself; this object ties the word "icon" to run.
const Tool icon_tool("icon", "write the game's icon as SVG or PNG", run);

}  // namespace
