// The level editor's model: the session, its changes and their undo, the
// drawing tools on the level's cells, the worm's start, and the files it
// reads and writes. No screen: the editor's screens (screens.h) show and
// change a session through these calls, and the tests call them directly.
//
// The editing itself works on the 3642-byte file image (level::Image); every
// change goes through Change(), which keeps the undo history.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/level_format.h"

namespace level_edit {

enum class Format { Lvl, Text };

enum class Tool { None, Line, Rect, FilledRect };

// What a file was when the editor last read or wrote it, to tell whether
// another program has changed it since.
struct FileStamp {
    bool exists = false;
    uint64_t dev = 0, ino = 0;
    int64_t size = 0, mtime_ns = 0;
    bool operator==(const FileStamp&) const = default;
};
FileStamp StampOf(const std::string& path);

struct Session {
    std::string path;
    Format format = Format::Text;
    level::Image image{};  // the level being edited
    level::Image saved{};  // as it was last loaded or saved
    bool on_disk = false;  // the file existed when opened or has been saved
    int level_number = 1;  // shown in the status line: LEVEL004.LVL is level 5
    std::string header;    // a text source's comment lines before its first key
    FileStamp stamp;       // the file as it was read or last saved
    std::string beside;    // the text source that `a` wrote last, and as it was then
    FileStamp beside_stamp;

    int cx = 39, cy = 12;  // the cursor: screen column 2..77, row 1..23
    uint8_t brush_ch = 0xDB, brush_attr = 0x07;
    Tool pending = Tool::None;  // a line or rectangle waiting for its end
    int ax = 0, ay = 0;         // ... from here

    std::vector<level::Image> undo, redo;
    std::string message;  // shown on the bottom line until the next key
    bool quit = false;
};

// The level a new file starts with: an open field, a worm of four heading
// right, the tuning of the first bundled level.
level::Image NewLevel();

// Text or level file: by the name (.txt, .lvl), else by the content.
Format FormatOf(const std::string& path, const std::string* content);

// Opens `path`, or starts a new level when there is no such file. False with
// the reasons in `error` when the file is there but is no level.
bool Open(const std::string& path, Session* s, std::string* error);

// The bytes that saving writes: the level file or its text source.
bool Serialise(const Session& s, Format format, std::string* out, std::string* error);
// Saves in the file's own format, atomically: a new file in the same folder
// replaces the old one only once it is complete. A level file is written only
// when the level passes the check.
bool Save(Session* s, std::string* error);
// The question to ask before Save() when another program has changed, made
// or replaced the file since the editor read or last saved it; "" when
// there is nothing to ask.
std::string SaveQuestion(const Session& s);
// Writes the text source next to the file (NAME.txt), for a level that may
// not be saved as a level file yet. Gives the path written in `written`.
bool SaveTextBeside(Session* s, std::string* written, std::string* error);
std::string TextBesidePath(const Session& s);
// The question to ask before SaveTextBeside() replaces a text source that
// this editor did not write (or that was changed since it did); "" when
// there is nothing to ask.
std::string TextBesideQuestion(const Session& s);
// Writes `data` to `path`: through a symbolic link (a dangling one too) to
// the file it names; never over a file that grants nobody writing or that
// this user may not write; by a new file renamed over the old one, or, in a
// folder that takes no new file, in place (the old bytes back if that
// fails). False with the reason in `error`, the old file as it was.
bool WriteAtomically(const std::string& path, const std::string& data, std::string* error);

bool Dirty(const Session& s);

// Applies `edit` to the level; a change that changes anything can be undone.
void Change(Session* s, const std::function<void(level::Image&)>& edit);
bool Undo(Session* s);
bool Redo(Session* s);

// ---- Cells and tools -----------------------------------------------------------
inline uint8_t* CellAt(level::Image& img, int x, int y) {
    return &img[level::kOffData + level::CellOffset(x, y)];
}
void PutCell(level::Image& img, int x, int y, uint8_t ch, uint8_t attr);
void DrawLine(level::Image& img, int x0, int y0, int x1, int y1, uint8_t ch, uint8_t attr);
void DrawRect(level::Image& img, int x0, int y0, int x1, int y1, bool filled, uint8_t ch,
              uint8_t attr);
// Fills the cells joined side by side to (x, y) that look like it.
void FloodFill(level::Image& img, int x, int y, uint8_t ch, uint8_t attr);
// The pending tool applied from its start to the cursor.
void ApplyTool(const Session& s, level::Image& img);

// The (character, attribute) pairs of the map, the free cell first, then in
// the order the map shows them.
struct Pair {
    uint8_t ch, attr;
    bool operator==(const Pair&) const = default;
};
std::vector<Pair> Legend(const level::Image& img);

// ---- The worm's start ------------------------------------------------------------
struct Seg {
    int x, y, p;
};
Seg StartSegment(const level::Image& img, int i);
// The starting segments laid out behind the head, against the direction,
// half a row at a time vertically and a column at a time horizontally.
std::vector<Seg> LayOut(Seg head, int dir, int len);
// Stores head, direction and length, and lays the segments out.
void SetWorm(level::Image& img, Seg head, int dir, int len);

// What `level check` says about the level, one message per problem.
std::vector<std::string> CheckMessages(const level::Image& img);
// The messages that make the level unfit, its warnings left out (see
// level::IsWarning); a level file is saved only without them.
std::vector<std::string> Faults(const level::Image& img);

// Time per move in milliseconds for a speed, without and with music.
double MsPerMove(int speed, bool music);

}  // namespace level_edit
