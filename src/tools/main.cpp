// serpent-tools: level compiler, high-score file helper, music renderer and
// the screen demo, as subcommands of one program.
#include "tools/tool.h"

int main(int argc, char** argv) {
    return run_tool(argc, argv);
}
