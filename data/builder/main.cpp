// serpent-data: the data build's commands (the song from its score, the
// icon), as subcommands of one program that the build runs and nobody
// installs.
#include "tools/tool.h"

int main(int argc, char** argv) {
    return run_tool("serpent-data", argc, argv);
}
