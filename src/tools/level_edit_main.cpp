// serpent-tools level edit: the command line, the machine and the display.
#include <pthread.h>
#include <unistd.h>

#include <csignal>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "host/display.h"
#include "platform/machine.h"
#include "tools/level_edit.h"
#include "tools/open_display.h"

namespace level_edit {

const char kEditUsage[] =
    "usage: serpent-tools level edit FILE [--display tty|sdl] [--scale N]\n"
    "\n"
    "Draws the level FILE on the game's own screen, in this terminal or in a\n"
    "window. FILE is a level file (LEVELnnn.LVL) or a level source (.txt);\n"
    "when there is no such file, a new level is started and saved there.\n"
    "\n"
    "  --display tty|sdl   the terminal or a window (default: the terminal\n"
    "                      when there is one)\n"
    "  --scale N           window: zoom 1 to 16 (default 2)\n"
    "\n"
    "Keys (F1 shows them in the editor):\n"
    "  cursor keys         move the cursor; Home End PgUp PgDn to the edges\n"
    "  Space               paint the brush; Del or x erases; i takes the cell\n"
    "  Tab, p              the level's own symbols in turn; the palette of all\n"
    "                      characters and colours\n"
    "  l  r  R  f          line, rectangle, filled rectangle, flood fill\n"
    "  u  y                undo, redo\n"
    "  w  d  +  -          the worm's head at the cursor, its direction, length\n"
    "  e                   properties: name, colour, growth, bonus, points,\n"
    "                      speeds (with the time per move they give)\n"
    "  c                   every problem 'level check' finds; the bottom line\n"
    "                      always shows the first\n"
    "  F5 or t             play the level in the game now (no scores kept);\n"
    "                      Esc and J come back to the editor\n"
    "  F2 or s             save (a .LVL only when the level passes the check;\n"
    "                      a writes the source as text beside it)\n"
    "  Esc or q            quit, asking first when something is not saved\n"
    "                      (ended otherwise, by closing the window or the\n"
    "                      terminal, Ctrl+C or another signal, the editor keeps\n"
    "                      what was not saved in FILE.unsaved.txt)\n"
    "  mouse               left button paints, right button picks\n";

namespace {

// Writes the changes not saved to NAME.unsaved.txt; says where, or why not.
std::string KeepUnsaved(const Session& session) {
    std::string rescue = session.path, data, error;
    const size_t dot = rescue.find_last_of('.'), slash = rescue.find_last_of('/');
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) rescue.resize(dot);
    rescue += ".unsaved.txt";
    if (Serialise(session, Format::Text, &data, &error) && WriteAtomically(rescue, data, &error))
        return "serpent-tools level edit: the changes not saved are in " + rescue;
    return "serpent-tools level edit: the changes not saved are lost: " + error;
}

}  // namespace

int EditCommand(int argc, char** argv) {
    std::string path, display_name;
    host::DisplayOptions options;
    for (int i = 0; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kEditUsage, stdout);
            return 0;
        }
        if (arg == "--display" || arg.rfind("--display=", 0) == 0) {
            if (arg == "--display" && i + 1 >= argc) {
                std::fputs("serpent-tools level edit: --display needs tty or sdl\n", stderr);
                return 2;
            }
            display_name = arg == "--display" ? argv[++i] : arg.substr(10);
            if (display_name != "tty" && display_name != "sdl") {
                std::fprintf(stderr, "serpent-tools level edit: --display takes tty or sdl\n");
                return 2;
            }
        } else if (arg == "--scale" && i + 1 < argc) {
            char* end = nullptr;
            const long n = std::strtol(argv[++i], &end, 10);
            if (*end || n < 1 || n > 16) {
                std::fputs("serpent-tools level edit: --scale takes 1 to 16\n", stderr);
                return 2;
            }
            options.scale = int(n);
        } else if (arg.rfind("--", 0) == 0 || !path.empty()) {
            std::fputs(kEditUsage, stderr);
            return 2;
        } else {
            path = arg;
        }
    }
    if (path.empty()) {
        std::fputs(kEditUsage, stderr);
        return 2;
    }

    Session session;
    std::string error;
    if (!Open(path, &session, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }

    // As in the game: a file-size limit makes a save fail as a full disk
    // does instead of ending the editor, and so does a closed pipe; every
    // other signal that would end the editor asks it to end, and it keeps
    // its changes first.
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
    host::set_signals_ask_to_end(true);

    const bool terminal = isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
    const bool window = display_name.empty() ? !terminal : display_name == "sdl";
    pc::reset(pc::Options{pc::TimeMode::Real, -1, 0});
    pc::set_key_backlog(true);  // every key typed, however fast
    host::set_mouse_sink([](const host::MouseEvent& e) { QueueMouse(e.col, e.row, e.button); });
    // The window hands the whole command over to serpent-tools-sdl, before
    // anything is drawn or written.
    std::unique_ptr<host::Display> display =
        tools_open_display(window ? DisplayKind::Sdl : DisplayKind::Tty, options, &error);
    if (!display) {
        host::set_mouse_sink(nullptr);
        pc::power_off();
        std::fprintf(stderr, "serpent-tools level edit: cannot show the editor: %s\n",
                     error.c_str());
        return 1;
    }
    pc::set_frame_sink([&display](const pc::Frame& f) { display->present(f); });
    int status = 0;
    bool ended_early = false;
    try {
        Run(&session);
    } catch (const pc::Exit& e) {
        status = e.code;
        ended_early = true;
    }
    // The window was closed, or a signal ended the editor, with changes not
    // saved: they are kept as a source beside the file, never over it, while
    // the display still takes the signals that come meanwhile.
    std::string kept;
    if (ended_early && Dirty(session)) kept = KeepUnsaved(session);
    pc::set_frame_sink(nullptr);
    pc::power_off();
    display.reset();
    host::set_mouse_sink(nullptr);
    if (!kept.empty()) std::fprintf(stderr, "%s\n", kept.c_str());
    const int sig = status - 128;
    if (ended_early && sig > 0 && sig < NSIG && !host::ends_by_its_status(sig)) {
        // The editor ends by the signal that ended it, as the game does.
        std::fprintf(stderr, "serpent-tools level edit: stopped by signal %d (%s)\n", sig,
                     host::signal_name(sig));
        std::fflush(stderr);
        std::signal(sig, SIG_DFL);
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, sig);
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        raise(sig);
    }
    return status;
}

}  // namespace level_edit
