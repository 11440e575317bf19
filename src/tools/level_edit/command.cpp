// serpent-tools level edit: the command line, the machine and the display.
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "app/options.h"
#include "app/session.h"
#include "host/common/backend.h"
#include "host/common/process.h"
#include "platform/machine.h"
#include "tools/level_edit/command.h"
#include "tools/level_edit/screens.h"
#include "tools/open_display.h"

namespace level_edit {

namespace {

constexpr const char* kEditHead =
    "usage: serpent-tools level edit FILE [--display tty|sdl] [--scale N]\n"
    "\n"
    "Draws the level FILE on the game's own screen, in this terminal or in a\n"
    "window. FILE is a level file (LEVELnnn.LVL) or a level source (.txt);\n"
    "when there is no such file, a new level is started and saved there.\n"
    "Options as --opt=value or --opt value alike:\n"
    "\n";

constexpr const char* kEditKeys =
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

}  // namespace

std::string EditUsage() {
    app::options::EditorOptions unused;
    return kEditHead + app::options::usage_lines(app::options::editor_options(&unused, "")) +
           kEditKeys;
}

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
    const std::string usage = EditUsage();
    app::options::EditorOptions given;
    if (const int status = app::options::parse_editor(argc, argv, usage, &given); status >= 0)
        return status;
    const std::string& path = given.path;
    host::DisplayOptions options;
    options.scale = given.display.scale.value_or(0);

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
    host::ignore_broken_output();
    host::set_signals_ask_to_end(true);

    const bool terminal = isatty(STDIN_FILENO) && isatty(STDOUT_FILENO);
    const bool window = given.display.given ? given.display.window : !terminal;
    app::SessionOptions run_options;
    run_options.key_backlog = true;  // every key typed, however fast
    run_options.mouse = [](const host::MouseEvent& e) { QueueMouse(e.col, e.row, e.button); };
    app::Session machine(run_options);
    // The window hands the whole command over to serpent-tools-sdl, before
    // anything is drawn or written.
    if (!machine.show(
            tools_open_display(window ? DisplayKind::Sdl : DisplayKind::Tty, options, &error))) {
        machine.end();
        std::fprintf(stderr, "serpent-tools level edit: cannot show the editor: %s\n",
                     error.c_str());
        return 1;
    }
    const int status = machine.run([&session] {
        Run(&session);
        return 0;
    });
    const bool ended_early = machine.exited();
    // The window was closed, or a signal ended the editor, with changes not
    // saved: they are kept as a source beside the file, never over it, while
    // the display still takes the signals that come meanwhile.
    std::string kept;
    if (ended_early && Dirty(session)) kept = KeepUnsaved(session);
    machine.end();
    if (!kept.empty()) std::fprintf(stderr, "%s\n", kept.c_str());
    // The editor ends by the signal that ended it, as the game does.
    if (ended_early) host::end_by_signal_of(status, "serpent-tools level edit");
    return status;
}

}  // namespace level_edit
