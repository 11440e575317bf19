// serpent-tools: the players' commands (levels and their editor, high-score
// files, replays), as subcommands of one program.
#include "tools/open_display.h"
#include "tools/tool.h"

int main(int argc, char** argv) {
    tools_keep_command_line(argc, argv);
    return run_tool("serpent-tools", argc, argv);
}
