/*
 * Opens the terminal display directly, and reaches the window either through the weak factory,
 * when the program links one, or by replacing the process with a sibling program that has it. The
 * second way reuses the arguments stored by tools_keep_command_line, so that call must come before
 * a tool asks for the window. A successful exec never returns, so nullptr on that path means the
 * hand-over failed.
 */
#include "tools/open_display.h"

#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "host/tty/tty_display.h"

#ifndef SERPENT_WINDOW_TOOLS_FROM_BIN
#define SERPENT_WINDOW_TOOLS_FROM_BIN "."
#endif

namespace {

std::vector<std::string> command_line;

std::string window_program() {
    char self[PATH_MAX];
    // readlink adds no terminator, so the string below is built from the returned length.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return {};
    const std::string path(self, size_t(n));
    const std::string dir = path.substr(0, path.rfind('/') + 1);
    for (const std::string& candidate :
         {dir + "serpent-tools-sdl", dir + SERPENT_WINDOW_TOOLS_FROM_BIN "/serpent-tools-sdl"})
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    return {};
}

// Runs the command line in serpent-tools-sdl, in place of this program.
// Returns only when it cannot, with the reason in `error`.
void hand_over_to_window(std::string* error) {
    if (command_line.empty()) {
        *error = "no command line to hand over";
        return;
    }
    const std::string program = window_program();
    if (program.empty()) {
        *error = "the window needs serpent-tools-sdl, which is not installed beside serpent-tools";
        return;
    }
    // These pointers borrow from program and command_line, which must stay unchanged until execv.
    std::vector<char*> args;
    args.push_back(const_cast<char*>(program.c_str()));
    for (size_t i = 1; i < command_line.size(); ++i)
        args.push_back(const_cast<char*>(command_line[i].c_str()));
    args.push_back(nullptr);
    // exec discards the process's memory, and any output still buffered in stdio with it.
    std::fflush(nullptr);
    execv(program.c_str(), args.data());
    *error = program + ": " + std::strerror(errno);
}

}  // namespace

void tools_keep_command_line(int argc, char** argv) {
    command_line.assign(argv, argv + argc);
}

bool tools_have_window() {
    return tools_make_window_display != nullptr;
}

std::unique_ptr<host::Display> tools_open_display(DisplayKind kind,
                                                  const host::DisplayOptions& options,
                                                  std::string* error) {
    if (kind == DisplayKind::Tty) return host::make_tty_display(error);
    if (tools_have_window()) return tools_make_window_display(options, error);
    hand_over_to_window(error);
    return nullptr;
}
