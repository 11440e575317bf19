// serpent-probe and serpent-probe-sdl: the tests' instruments (a frame's
// picture, a module's sound, the displays on their own, a screenshot read
// back, a window closed as a window manager does), as subcommands of one
// program each. Not installed.
#include "tools/tool.h"

int main(int argc, char** argv) {
    return run_tool(SERPENT_PROGRAM, argc, argv);
}
