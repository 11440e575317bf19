// The editor's screens on the emulated PC: the level as the game draws it
// with a cursor and a line of its own, the palette, the properties form, the
// boxes, and the play-test in the game itself.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "frontend/settings.h"
#include "game/draw.h"
#include "game/play.h"
#include "game/records.h"
#include "game/wurm.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "platform/screen.h"
#include "screen/kv_uti.h"
#include "screen/kv_utic.h"
#include "tools/level_check.h"
#include "tools/level_edit/screens.h"

namespace level_edit {
namespace {

// BIOS key words (scan code high, character low) of the keys without a
// character of their own.
constexpr uint8_t kScanEsc = 0x01, kScanTab = 0x0F, kScanF1 = 0x3B, kScanF2 = 0x3C, kScanF3 = 0x3D,
                  kScanF5 = 0x3F, kScanHome = 0x47, kScanUp = 0x48, kScanPgUp = 0x49,
                  kScanLeft = 0x4B, kScanRight = 0x4D, kScanEnd = 0x4F, kScanDown = 0x50,
                  kScanPgDn = 0x51, kScanDel = 0x53;

// A key word holds two bytes: Left arrives as 0x4B00, scan code 0x4B with character 0. The scan
// code tells keys without a character apart, since their low byte does not.
uint8_t ScanOf(uint16_t key) {
    return uint8_t(key >> 8);
}
uint8_t CharOf(uint16_t key) {
    return uint8_t(key & 0xFF);
}
// A key with a character of its own (letters, digits, punctuation, Space).
bool IsText(uint16_t key) {
    // Characters from 0x80 up count as text too, so a name can hold the PC's accented letters and
    // line characters. Control codes fall out through the 0x20 limit, and 0x7F is left to
    // IsBackspace.
    const uint8_t c = CharOf(key);
    return c >= 0x20 && c != 0x7F && !(ScanOf(key) == kScanEsc);
}
bool IsEsc(uint16_t key) {
    // Either half of the word is enough, so an Esc that carries only the scan code or only the
    // character 0x1B is recognised as well.
    return ScanOf(key) == kScanEsc || CharOf(key) == 0x1B;
}
bool IsEnter(uint16_t key) {
    return CharOf(key) == '\r' || CharOf(key) == '\n';
}
bool IsBackspace(uint16_t key) {
    return CharOf(key) == 0x08 || CharOf(key) == 0x7F;
}

// Colours are PC text attributes: the low four bits choose the character's colour, the next three
// the background, and the top bit blinking. 0x1E is therefore yellow on blue.
constexpr uint8_t kBoxFrame = 0x0F, kBoxFill = 0x1E;
// The four colours of the editor's line share the cyan background, 3 in the high half, and differ
// in the text: white for plain text, red for a fault, blue for a passed check, yellow for notes
// and warnings.
constexpr uint8_t kLineText = 0x3F, kLineFault = 0x34, kLineGood = 0x31, kLineNote = 0x3E;

// Indexed by a colour number 0 to 15, so the order is fixed. AttrName uses the first eight for
// backgrounds as well.
const char* const kColourNames[16] = {"black",     "blue",          "green",       "cyan",
                                      "red",       "magenta",       "brown",       "light grey",
                                      "dark grey", "light blue",    "light green", "light cyan",
                                      "light red", "light magenta", "yellow",      "white"};
// Indexed by the direction stored in the level, masked with 3 by the callers. The table kNext in
// WormKey counts on the same order.
const char* const kDirNames[4] = {"left", "right", "up", "down"};

// The parameter order differs from WriteXY, which takes the attribute before the position.
// Coordinates are cut to a byte, so callers must pass places on the 80 by 25 screen.
void Text(int x, int y, const std::string& s, uint8_t attr) {
    WriteXY(s.c_str(), attr, uint8_t(x), uint8_t(y));
}

// Makes the text exactly `width` characters: a short one is padded, which also wipes what stood
// there before, and a long one ends in two dots. With width 10, "abcdefghijkl" becomes
// "abcdefgh..". The width must be at least 2, or the subtraction wraps round.
std::string Fit(const std::string& s, size_t width) {
    if (s.size() <= width) return s + std::string(width - s.size(), ' ');
    return s.substr(0, width - 2) + "..";
}

std::string Format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// The result is cut at 255 characters, the buffer less its end mark, so this suits short screen
// lines. Longer texts, such as messages with a path, are joined as strings instead.
std::string Format(const char* fmt, ...) {
    char buf[256];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(buf, sizeof buf, fmt, ap);
    va_end(ap);
    return buf;
}

void ShowCursor(int x, int y) {
    bios_set_cursor_shape(0x0607);
    bios_set_cursor_pos(0, uint8_t(y), uint8_t(x));
}
void HideCursor() {
    // Bit 5 of the start line, the 0x20 in the high byte, switches the cursor off in the BIOS
    // convention. ShowCursor brings it back by setting the normal shape again.
    bios_set_cursor_shape(0x2000);
}

// ---- Mouse -----------------------------------------------------------------------------

struct MouseClick {
    int col, row, button;
};
// Guards g_mouse, which QueueMouse fills and the editor's key loop empties. It is held just for
// the queue operation itself, not while waiting for a key or pushing one.
std::mutex g_mouse_mutex;
std::deque<MouseClick> g_mouse;

// Hands over the oldest press, so presses are handled in the order they came. Returns false and
// leaves `m` untouched when the queue is empty, which can happen after DropMouse while a word 0 is
// still waiting.
bool TakeMouse(MouseClick* m) {
    std::lock_guard lock(g_mouse_mutex);
    if (g_mouse.empty()) return false;
    *m = g_mouse.front();
    g_mouse.pop_front();
    return true;
}

// The next key word. Each mouse press comes with a word 0; the screens
// that have no use for the press drop it with its word.
uint16_t EditorKey() {
    // The press must be taken here even though it is unused. Left in the queue, it would be
    // matched with the word of a later press, and Run would then act on an old position. The
    // caller sees key 0, which closes a ShowLines box but matches no choice in the loops that ask
    // for one.
    const uint16_t key = WaitKey();
    MouseClick m;
    if (key == 0) TakeMouse(&m);
    return key;
}

void DropMouse() {
    std::lock_guard lock(g_mouse_mutex);
    // Words 0 already in the keyboard queue stay there without a press. Run and EditorKey both
    // cope with that, because TakeMouse simply reports an empty queue.
    g_mouse.clear();
}

// ---- The level on the game's screen -----------------------------------------------

// The game's records for one frame of `img`, as at the start of an attempt;
// the number is parked under the border, which covers it.
void SetUpGame(const Session& s, const level::Image& img) {
    // Fills the game's global Level first, since the bonus and the speed below are copied out of
    // it. These globals are the ones the game plays with, so nothing here may be relied on after
    // PlayTest; each redraw of the editor sets them up again.
    LevelFromBytes(img.data(), img.size(), &Level);
    Init_Wurm();
    Player.Punkte = 0;
    Player.LevelNummer = int16_t(s.level_number);
    Player.Leben = 3;
    Env.Actual_Bonus_Points = Level.max_bonuspoints;
    Env.Num2Get = Number2Get_tag{1, '1', 0, 0};
    Env.speed = Level.normal_speed;
    Env.turbo_activ = 0;
}

// Gives an empty string for Tool::None. BottomLine asks for a name just when a tool is pending, so
// the empty one is not shown there.
std::string ToolName(Tool t) {
    switch (t) {
        case Tool::Line:
            return "Line";
        case Tool::Rect:
            return "Rectangle";
        case Tool::FilledRect:
            return "Filled rectangle";
        case Tool::None:
            break;
    }
    return "";
}

// The editor's own line, over the game's bottom status line: the brush, the
// cursor's place, and what the check says (or a note, or the pending tool).
void BottomLine(const Session& s) {
    // Repaints the border character over columns 1 to 78 first, so that nothing of the game's own
    // status line or of a longer earlier text is left between the editor's items.
    for (int x = 1; x <= 78; ++x) PutCharXY(RandZeichen, RandColor, uint8_t(x), 24);
    if (s.brush_ch)
        PutCharXY(s.brush_ch, s.brush_attr, 2, 24);
    else
        PutCharXY(0xFA, kLineText, 2, 24);
    Text(4, 24, Format("%d,%d", s.cx, s.cy), kLineText);
    // The coordinates start at column 4 and take at most five characters, as in "77,23", so they
    // end at column 8. The star at 9 and the text from 10 on do not touch them.
    if (Dirty(s)) PutCharXY('*', kLineNote, 9, 24);  // not saved yet
    constexpr int kFrom = 10, kWidth = 77 - kFrom + 1;
    // One line serves three uses in order of urgency: a message hides the pending tool, and the
    // tool hides the check. The message goes away with the next key, so the check's result comes
    // back without further steps.
    if (!s.message.empty()) {
        Text(kFrom, 24, Fit(s.message, kWidth), kLineNote);
    } else if (s.pending != Tool::None) {
        Text(kFrom, 24,
             Fit(ToolName(s.pending) + Format(" from %d,%d: Space draws it, Esc stops", s.ax, s.ay),
                 kWidth),
             kLineNote);
    } else {
        // The faults first; a level with only warnings may be played.
        auto problems = CheckMessages(s.image);
        // The stable form keeps the check's own order within the faults and within the warnings.
        // The first entry is thus a warning only when there is no fault at all, and its colour
        // speaks for the whole level.
        std::stable_partition(problems.begin(), problems.end(),
                              [](const std::string& m) { return !level::IsWarning(m); });
        // The text gets 59 of the 68 columns and ends at 68, which leaves 69 to 76 for the hint
        // about F1.
        if (problems.empty()) {
            Text(kFrom, 24, Fit("Check: OK, the game can play this level", kWidth - 9), kLineGood);
            Text(77 - 8, 24, "F1: keys", kLineText);
        } else {
            // The count leaves out the problem being shown, and the "c" names the key that lists
            // them all. With three problems it reads " (+2, c)", eight characters; a long first
            // text is then cut to 58 and two dots, so that the sum is 68 and Fit does not cut off
            // the count.
            std::string more = problems.size() > 1 ? Format(" (+%zu, c)", problems.size() - 1) : "";
            std::string first = problems[0];
            if (first.size() + more.size() > size_t(kWidth))
                first = first.substr(0, kWidth - more.size() - 2) + "..";
            Text(kFrom, 24, Fit(first + more, kWidth),
                 level::IsWarning(first) ? kLineNote : kLineFault);
        }
    }
}

// The level as the game draws it, with a pending line or rectangle shown as
// it would be drawn.
void DrawLevel(const Session& s) {
    // The tool is drawn into a copy, so the preview follows the cursor from frame to frame without
    // changing the session's level. The cells are stored when Paint applies the same tool through
    // Change.
    level::Image shown = s.image;
    ApplyTool(s, shown);
    SetUpGame(s, shown);
    DrawWurm();
}

void DrawEditor(const Session& s) {
    // The order matters: the game's picture includes its own status line, which BottomLine then
    // covers, and the cursor is placed last, after all the drawing.
    DrawLevel(s);
    BottomLine(s);
    ShowCursor(s.cx, s.cy);
}

// ---- Boxes ------------------------------------------------------------------------

// A framed box of lines in the game's box colours; waits for a key.
uint16_t ShowLines(const std::vector<std::string>& lines, int width) {
    // The two extra rows are the frame. A box of 22 lines is 24 rows high and starts at row 1,
    // since the minimum keeps row 0 free, and so just reaches the last row, 24. More lines than
    // that would run off the screen.
    const int h = int(lines.size()) + 2;
    const int x = (80 - width) / 2, y = std::max(1, (25 - h) / 2);
    RahmenBox(1, kBoxFrame, ' ', kBoxFill, uint8_t(x), uint8_t(y), uint8_t(width), uint8_t(h));
    for (size_t i = 0; i < lines.size(); ++i)
        WriteXY_noAttr(Fit(lines[i], size_t(width - 4)).c_str(), uint8_t(x + 2),
                       uint8_t(y + 1 + i));
    HideCursor();
    // A mouse press also ends the wait, with key 0. Callers that need a real answer, such as Ask,
    // have to loop.
    return EditorKey();
}

// These 20 lines make a box 22 rows high, and ShowLines can take two more. HandleKey opens it 66
// wide, which leaves 62 characters for each line before Fit shortens it.
const std::vector<std::string> kHelp = {
    "The level editor's keys",
    "Cursor keys, Home, End, PgUp, PgDn  move the cursor",
    "Space     paint the brush here (or end a line, a rectangle)",
    "Del, x    erase: a free cell here",
    "i         take the cell here as the brush",
    "Tab       the level's own symbols in turn (Shift+Tab back)",
    "p         palette: every character and every colour",
    "l r R     line, rectangle, filled rectangle from here",
    "f         flood fill from here",
    "u  y      undo, redo",
    "w         the worm's head here (again: the other half)",
    "d  + -    the worm's direction; its length, 1 to 20",
    "e         properties: name, colours, growth, bonus, speeds",
    "c         every problem the check finds",
    "v         the level as the game shows it",
    "F5, t     play the level (Esc, then J, comes back here)",
    "F2, s     save            a  save the source as text",
    "Esc, q    quit (asks first when something is not saved)",
    "Mouse     left button paints, right button picks",
    "Any key goes back.",
};

// Wraps `s` into lines of at most `width` characters.
std::vector<std::string> Wrap(const std::string& s, size_t width, const std::string& indent) {
    std::vector<std::string> out;
    std::string line;
    size_t pos = 0;
    while (pos < s.size()) {
        size_t end = s.find(' ', pos);
        if (end == std::string::npos) end = s.size();
        const std::string word = s.substr(pos, end - pos);
        // The 1 is the space that would join the word to the line. A word that is itself longer
        // than `width` is not split but gets an overlong line, which Fit shortens when the box is
        // drawn.
        if (!line.empty() && line.size() + 1 + word.size() > width) {
            out.push_back(line);
            line = indent;
        }
        // No joining space after a bare indent, which already ends where the text should begin.
        // Without this test the continued lines would stand one column too far right.
        line += (line.empty() || line == indent ? "" : " ") + word;
        pos = end + 1;
    }
    if (!line.empty()) out.push_back(line);
    return out;
}

void ShowProblems(const Session& s) {
    const auto problems = CheckMessages(s.image);
    std::vector<std::string> lines = {problems.empty() ? "The check finds no problem."
                                                       : "What the check finds:"};
    lines.push_back("");
    for (const auto& p : problems)
        for (const auto& l : Wrap("- " + p, 70, "  ")) lines.push_back(l);
    // Twenty lines and the two added below make 22, the most that ShowLines can fit on the screen.
    // The cut comes before the closing hint is added, so the hint stays visible however long the
    // list is.
    if (lines.size() > 20) lines.resize(20);
    lines.push_back("");
    lines.push_back("Any key goes back.");
    DrawEditor(s);
    ShowLines(lines, 76);
}

// Asks a question in a box: true for Y (or J), false for N or Esc.
bool Ask(Session* s, const std::string& question) {
    // Wrapped at 66 because a box 72 wide leaves 68 characters of text.
    std::vector<std::string> lines = Wrap(question, 66, "");
    lines.push_back("");
    lines.push_back("Y yes, N no");
    // Any other key, and a mouse press too, draws the box again, so a stray key cannot count as an
    // answer. J is taken for yes as in the German "ja".
    for (;;) {
        DrawEditor(*s);
        const uint16_t key = ShowLines(lines, 72);
        const uint8_t c = CharOf(key);
        if (c == 'y' || c == 'Y' || c == 'j' || c == 'J') return true;
        if (c == 'n' || c == 'N' || IsEsc(key)) return false;
    }
}

// Saves, asking first when another program has changed the file since
// the editor read it. False with the reason in `error`.
bool SaveAsking(Session* s, std::string* error) {
    // An empty question means that there is nothing to ask, and the save goes ahead at once. When
    // the user declines, Save is not called and the reason goes out through `error`, as for a
    // failed save.
    const std::string question = SaveQuestion(*s);
    if (!question.empty() && !Ask(s, question)) {
        *error = "Not saved: " + s->path + " stays as the other program left it";
        return false;
    }
    return Save(s, error);
}

// Returns true when the editor may end.
bool ConfirmQuit(Session* s) {
    // Nothing unsaved means no question. Otherwise true comes back for N, or for Y when the save
    // worked; Esc and a failed save both keep the editor open.
    if (!Dirty(*s)) return true;
    for (;;) {
        DrawEditor(*s);
        Center_Rahmen_Text(" Save the changes first? Y yes, N no, Esc go on editing ", 1, kBoxFrame,
                           0x20, kBoxFill);
        HideCursor();
        const uint16_t key = EditorKey();
        const uint8_t c = CharOf(key);
        if (c == 'y' || c == 'Y' || c == 'j' || c == 'J') {
            std::string error;
            if (SaveAsking(s, &error)) return true;
            // A save that failed or was declined must not end the editor, because the changes
            // would be lost. The reason goes into the message, which the next redraw shows on the
            // bottom line.
            s->message = error;
            return false;
        }
        if (c == 'n' || c == 'N') return true;
        if (IsEsc(key)) return false;
    }
}

// ---- Palette ------------------------------------------------------------------------

std::string AttrName(uint8_t a) {
    // For example, 0x9E is "yellow on blue, blinking": 14 in the low half, 1 in bits 4 to 6, and
    // the top bit set. The mask with 7 keeps the blink bit out of the background's number.
    return Format("%s on %s%s", kColourNames[a & 15], kColourNames[(a >> 4) & 7],
                  a & 0x80 ? ", blinking" : "");
}

void Palette(Session* s) {
    const std::vector<Pair> legend = Legend(s->image);
    // The symbols stand in every second column from 3 on, so the 38th is at 3 + 2 * 37 = 77. Any
    // further ones are left out here but can still be reached with Tab on the map, where
    // NextLegend goes through the whole list.
    const int shown = std::min<int>(int(legend.size()), 38);
    int part = 0;  // 0 the level's own, 1 characters, 2 colours
    // The place in the legend row, kept apart from the brush: moving along the row changes no
    // brush until Space or Enter. It starts on the present brush if that is among the symbols
    // shown, else on the first.
    int li = 0;
    for (int i = 0; i < shown; ++i)
        if (legend[i] == Pair{s->brush_ch, s->brush_attr}) li = i;
    for (;;) {
        ClearScreen(' ', 0x07);
        Zeile(' ', 0x1F, 0);
        Text(2, 0, "Palette: what Space paints", 0x1F);
        Text(2, 2, "The level's own symbols", part == 0 ? 0x1E : 0x07);
        for (int i = 0; i < shown; ++i) {
            const Pair p = legend[i];
            PutCharXY(p.ch ? p.ch : 0xFA, p.ch ? p.attr : 0x08, uint8_t(3 + 2 * i), 3);
        }
        Text(2, 5, "Characters", part == 1 ? 0x1E : 0x07);
        Text(42, 5, "Colours", part == 2 ? 0x1E : 0x07);
        static const char kHex[] = "0123456789ABCDEF";
        // Characters 0, 0x20 and 0xFF show nothing but background, so half of each colour could
        // not be judged from them. The small square 0xFE stands in for them in the table; the
        // brush itself stays as it is.
        const uint8_t sample =
            s->brush_ch == 0 || s->brush_ch == 0x20 || s->brush_ch == 0xFF ? 0xFE : s->brush_ch;
        // Both tables are 16 by 16 with the high half of the value as the row and the low half as
        // the column. Character 0x41 is in row 4, column 1, so it is drawn at x = 5 + 2 * 1 = 7, y
        // = 7 + 4 = 11. The cursor below uses the same sums, and the two must change together.
        for (int i = 0; i < 16; ++i) {
            PutCharXY(uint8_t(kHex[i]), 0x08, uint8_t(5 + 2 * i), 6);
            PutCharXY(uint8_t(kHex[i]), 0x08, 3, uint8_t(7 + i));
            PutCharXY(uint8_t(kHex[i]), 0x08, uint8_t(45 + 2 * i), 6);
            PutCharXY(uint8_t(kHex[i]), 0x08, 43, uint8_t(7 + i));
            for (int j = 0; j < 16; ++j) {
                PutCharXY(uint8_t(16 * i + j), 0x07, uint8_t(5 + 2 * j), uint8_t(7 + i));
                PutCharXY(sample, uint8_t(16 * i + j), uint8_t(45 + 2 * j), uint8_t(7 + i));
            }
        }
        Text(2, 23,
             "Tab: next part  cursor keys: choose  Space: take  Enter: take, back  Esc: back",
             0x07);
        PutCharXY(s->brush_ch ? s->brush_ch : 0xFA, s->brush_ch ? s->brush_attr : 0x08, 2, 24);
        Text(4, 24,
             Format("character 0x%02X%s, %s (0x%02X)", s->brush_ch,
                    s->brush_ch == 0 ? " (a free cell)" : "", AttrName(s->brush_attr).c_str(),
                    s->brush_attr),
             0x0F);
        if (part == 0)
            ShowCursor(3 + 2 * li, 3);
        else if (part == 1)
            ShowCursor(5 + 2 * (s->brush_ch & 15), 7 + (s->brush_ch >> 4));
        else
            ShowCursor(45 + 2 * (s->brush_attr & 15), 7 + (s->brush_attr >> 4));

        const uint16_t key = EditorKey();
        const uint8_t scan = ScanOf(key), c = CharOf(key);
        if (IsEsc(key)) return;
        if (scan == kScanTab) {
            // Shift+Tab has the scan code of Tab but character 0, and goes back one part. Adding 2
            // instead of taking away 1 keeps the value from going negative: from part 0 it gives
            // 2.
            part = c == 0 ? (part + 2) % 3 : (part + 1) % 3;
            continue;
        }
        int dx = 0, dy = 0;
        if (c == 0 && scan == kScanLeft) dx = -1;
        if (c == 0 && scan == kScanRight) dx = 1;
        if (c == 0 && scan == kScanUp) dy = -1;
        if (c == 0 && scan == kScanDown) dy = 1;
        if (part == 0) {
            // Stops at both ends, unlike the two tables, which wrap. The bounds need at least one
            // symbol in the legend.
            li = std::clamp(li + dx, 0, shown - 1);
        } else if (part == 1) {
            // These two parts change the brush itself with each step, so leaving with Esc keeps
            // the character or colour reached. The mask with 15 wraps within the row or column:
            // right from 0x0F gives column 16, masked to 0, hence 0x00, and up from row 0 gives
            // row 15.
            const int col = (s->brush_ch & 15) + dx, row = (s->brush_ch >> 4) + dy;
            if (dx || dy) s->brush_ch = uint8_t((row & 15) * 16 + (col & 15));
        } else {
            const int col = (s->brush_attr & 15) + dx, row = (s->brush_attr >> 4) + dy;
            if (dx || dy) s->brush_attr = uint8_t((row & 15) * 16 + (col & 15));
        }
        // Space takes the symbol and stays, so a colour can be changed afterwards. Enter takes it
        // too and then leaves through the test below, which is why that test has to come second.
        if (part == 0 && (c == ' ' || IsEnter(key))) {
            s->brush_ch = legend[li].ch;
            s->brush_attr = legend[li].attr;
        }
        if (IsEnter(key)) return;
    }
}

// ---- Properties -----------------------------------------------------------------------

struct Field {
    const char* label;
    enum Kind { Name, Colour, Growth, Number } kind;
    size_t off;  // of a 16-bit number
};
// The order is the order on the screen and of the Up and Down keys. Properties takes the first
// entry to be the name when it sizes the cursor's range, so a new field belongs after it. Just the
// Number entries use `off`.
const Field kFields[] = {
    {"Name", Field::Name, 0},
    {"Worm colour (0-15, 16, 17)", Field::Colour, 0},
    {"Growth for the numbers 1..8", Field::Growth, 0},
    {"Bonus at the start", Field::Number, level::kOffMaxBonus},
    {"Bonus lost per move", Field::Number, level::kOffNormalDec},
    {"... with the afterburner", Field::Number, level::kOffTurboDec},
    {"Points per number", Field::Number, level::kOffPointsPerZahl},
    {"Points lost for a death", Field::Number, level::kOffTotPoints},
    {"Speed (time per move)", Field::Number, level::kOffNormalSpeed},
    {"... with the afterburner", Field::Number, level::kOffTurboSpeed},
};
constexpr int kFieldCount = int(sizeof kFields / sizeof kFields[0]);

std::string FieldText(const level::Image& img, const Field& f) {
    switch (f.kind) {
        case Field::Name:
            // The length is bounded because a level's name may fill all its bytes without an end
            // mark; an unbounded read would run on into the fields behind it.
            return std::string(
                reinterpret_cast<const char*>(&img[level::kOffName]),
                strnlen(reinterpret_cast<const char*>(&img[level::kOffName]), level::kNameSize));
        case Field::Colour:
            return std::to_string(img[level::kOffColor]);
        case Field::Growth: {
            std::string s;
            // Written as StoreField reads it, eight numbers with single spaces between, so text
            // that was not edited goes back unchanged.
            for (int i = 0; i < 8; ++i) {
                if (i) s += ' ';
                s += std::to_string(img[level::kOffLengthen + i]);
            }
            return s;
        }
        case Field::Number:
            return std::to_string(level::GetI16(img, f.off));
    }
    return "";
}

bool ParseLong(const std::string& s, long lo, long hi, long* v) {
    if (s.empty()) return false;
    char* end = nullptr;
    errno = 0;
    // Base 10 is fixed, so "010" is ten. The end pointer must reach the end of the text: "12x" is
    // refused, and so is text without digits, where strtol does not move at all. errno is cleared
    // before the call because strtol sets it on overflow but does not reset it. `v` is written on
    // success alone.
    const long n = std::strtol(s.c_str(), &end, 10);
    if (errno || *end || n < lo || n > hi) return false;
    *v = n;
    return true;
}

// Stores the field's text in `img`; an error text when it does not fit.
std::string StoreField(level::Image& img, const Field& f, const std::string& text) {
    // An empty result means stored. In each case the text is checked in full before the first byte
    // of `img` is written, so an error leaves the image as it was.
    long n;
    switch (f.kind) {
        case Field::Name:
            if (text.size() > level::kNameSize - 1) return "at most 39 characters";
            // Clearing the whole field first removes the tail of a longer old name. With the
            // length limited to one less than the field, the last byte stays zero and ends the
            // name.
            std::fill_n(&img[level::kOffName], level::kNameSize, 0);
            std::copy(text.begin(), text.end(), &img[level::kOffName]);
            return "";
        case Field::Colour:
            if (!ParseLong(text, 0, 255, &n)) return "a number: 0..15 fixed, 16 random, 17 cycling";
            img[level::kOffColor] = uint8_t(n);
            return "";
        case Field::Growth: {
            // Collected apart from the image, so a bad seventh number does not leave six new
            // values behind. Extra spaces between the numbers do no harm.
            uint8_t g[8];
            size_t pos = 0;
            int count = 0;
            while (pos < text.size()) {
                while (pos < text.size() && text[pos] == ' ') ++pos;
                if (pos >= text.size()) break;
                size_t end = text.find(' ', pos);
                if (end == std::string::npos) end = text.size();
                // The count is tested first, so a ninth number is refused before it could be
                // written past the end of `g`.
                if (count == 8 || !ParseLong(text.substr(pos, end - pos), 0, 255, &n))
                    return "eight numbers 0..255, one for each of the numbers 1 to 8";
                g[count++] = uint8_t(n);
                pos = end;
            }
            if (count != 8) return "eight numbers 0..255, one for each of the numbers 1 to 8";
            std::copy_n(g, 8, &img[level::kOffLengthen]);
            return "";
        }
        case Field::Number:
            if (!ParseLong(text, -32768, 32767, &n)) return "a number from -32768 to 32767";
            level::PutI16(img, f.off, int16_t(n));
            return "";
    }
    return "";
}

std::string FieldNote(const level::Image& img, const Field& f) {
    if (f.kind == Field::Colour) {
        // The first 16 values are fixed colours with names. The stored byte can be anything up to
        // 255, so the larger ones must be sorted out before the table of 16 names is used.
        const int c = img[level::kOffColor];
        return c < 16    ? kColourNames[c]
               : c == 16 ? "random colours"
               : c == 17 ? "cycling colours"
                         : "black (invalid)";
    }
    if (f.off == level::kOffNormalSpeed || f.off == level::kOffTurboSpeed) {
        // The stored value is a time per move in the game's own units, so it is also shown in
        // milliseconds, once for play without music and once with it.
        const int v = level::GetI16(img, f.off);
        return Format("%.0f ms, %.0f ms with music", MsPerMove(v, false), MsPerMove(v, true));
    }
    return "";
}

void Properties(Session* s) {
    // `at` is the field being edited and `text` its unsaved contents; the other rows are read from
    // the image on each redraw. `note` holds the reason for a refusal and stays until a value is
    // accepted.
    int at = 0;
    std::string text = FieldText(s->image, kFields[0]), note;
    // True until the field is first edited. The first character typed then replaces the old value,
    // while Backspace clears the flag and so edits the old value from its end.
    bool fresh = true;
    auto commit = [&]() -> bool {
        // Tries the text on a copy first, so Change is called just for a value that fits and a
        // refused one does not touch the session's level.
        level::Image next = s->image;
        note = StoreField(next, kFields[at], text);
        if (!note.empty()) return false;
        Change(s, [&](level::Image& img) { img = next; });
        return true;
    };
    auto go = [&](int to) {
        // Adding the count before the remainder lets Up on the first field lead to the last: (0 -
        // 1 + 10) % 10 = 9. The text is loaded anew, so whatever was typed must have been
        // committed before this.
        at = (to + kFieldCount) % kFieldCount;
        text = FieldText(s->image, kFields[at]);
        fresh = true;
    };
    for (;;) {
        DrawEditor(*s);
        constexpr int x = 2, y = 3, w = 76, h = 18;
        RahmenBox(1, kBoxFrame, ' ', kBoxFill, x, y, w, h);
        WriteXY_noAttr("Properties of the level", x + 2, y + 1);
        for (int i = 0; i < kFieldCount; ++i) {
            const int row = y + 3 + i;
            WriteXY_noAttr(kFields[i].label, x + 2, uint8_t(row));
            const std::string value = i == at ? text : FieldText(s->image, kFields[i]);
            const bool wide = kFields[i].kind == Field::Name;
            Text(x + 31, row, Fit(value, wide ? 40 : 17), i == at ? 0x70 : 0x1F);
            if (!wide)
                WriteXY_noAttr(Fit(FieldNote(s->image, kFields[i]), 24).c_str(), x + 49,
                               uint8_t(row));
        }
        const Seg head = StartSegment(s->image, 0);
        WriteXY_noAttr(
            Fit(Format("The worm: %d,%d %s half, heading %s, %d segments (w d + - on the map)",
                       head.x, head.y, head.p == kHalfUpper ? "upper" : "lower",
                       kDirNames[s->image[level::kOffRichtung] & 3], s->image[level::kOffBegLen]),
                w - 4)
                .c_str(),
            x + 2, y + h - 4);
        WriteXY_noAttr(Fit(note, w - 4).c_str(), x + 2, y + h - 3);
        WriteXY_noAttr("Up, Down: field   type: new value   Enter: take it   Esc: back", x + 2,
                       y + h - 2);
        // The cursor stands behind the last character but stays within the field: the name is 40
        // columns wide and the others 17, so the last places are 39 and 16.
        ShowCursor(x + 31 + std::min<int>(int(text.size()), at == 0 ? 39 : 16), y + 3 + at);

        const uint16_t key = EditorKey();
        const uint8_t scan = ScanOf(key), c = CharOf(key);
        if (IsEsc(key)) {
            // Esc takes over a value that fits and drops one that does not. It leaves the form in
            // both cases, so a faulty entry cannot hold the user here.
            if (!commit()) text = FieldText(s->image, kFields[at]);
            return;
        }
        if (IsEnter(key) || (c == 0 && (scan == kScanUp || scan == kScanDown)) ||
            scan == kScanTab) {
            // A refused value keeps the user in the same field with the typed text and the reason
            // on show. Moving on would overwrite the text in `go`.
            if (!commit()) continue;
            note.clear();
            if (c == 0 && scan == kScanUp)
                go(at - 1);
            else if ((c == 0 && scan == kScanTab))
                go(at - 1);
            else
                go(at + 1);
            continue;
        }
        if (IsBackspace(key)) {
            if (!text.empty()) text.pop_back();
            fresh = false;
            continue;
        }
        if (IsText(key) && c != 0) {
            if (fresh) text.clear();
            fresh = false;
            // 39 is the longest name StoreField accepts. It is also enough for the growth list,
            // whose longest form is eight numbers of three digits and seven spaces, 31 characters.
            if (text.size() < 39) text += char(c);
        }
    }
}

// ---- The worm's start -------------------------------------------------------------------

void WormKey(Session* s, uint8_t c) {
    // Head, direction and length are read before the change and passed on together, because
    // SetWorm takes all three each time although one key alters just one of them.
    const Seg head = StartSegment(s->image, 0);
    const int dir = s->image[level::kOffRichtung] & 3;
    const int len = s->image[level::kOffBegLen];
    Change(s, [&](level::Image& img) {
        if (c == 'w') {
            // The head goes to the upper half of the cursor's cell. If it is there already it goes
            // to the lower half, and a third press brings it back up.
            Seg h{s->cx, s->cy, kHalfUpper};
            if (head.x == s->cx && head.y == s->cy && head.p == kHalfUpper) h.p = kHalfLower;
            SetWorm(img, h, dir, len);
        } else if (c == 'd') {
            // Indexed by the present direction in the order of kDirNames. Left (0) gives 2, up; up
            // gives 1, right; right gives 3, down; and down gives 0, so repeated presses turn the
            // worm clockwise through all four.
            static constexpr int kNext[4] = {2, 3, 1, 0};  // right, down, left, up in turn
            SetWorm(img, head, kNext[dir], len);
        } else if (c == '+') {
            SetWorm(img, head, dir, len + 1);
        } else if (c == '-') {
            SetWorm(img, head, dir, len - 1);
        }
    });
    // Read back from the image rather than taken from the values passed in, so the message tells
    // what the level now holds, even where SetWorm did not take a value as given.
    const Seg h = StartSegment(s->image, 0);
    s->message = Format("Worm: head at %d,%d %s half, heading %s, %d segments", h.x, h.y,
                        h.p == kHalfUpper ? "upper" : "lower",
                        kDirNames[s->image[level::kOffRichtung] & 3], s->image[level::kOffBegLen]);
}

// ---- Keys -------------------------------------------------------------------------------

void Paint(Session* s) {
    // ApplyTool learns the tool and its starting point from the session, so `pending` may be
    // cleared just after Change has run. The brush cell is not painted as well; this one Space is
    // used up by the tool.
    if (s->pending != Tool::None) {
        Change(s, [&](level::Image& img) { ApplyTool(*s, img); });
        s->pending = Tool::None;
        return;
    }
    Change(s, [&](level::Image& img) { PutCell(img, s->cx, s->cy, s->brush_ch, s->brush_attr); });
}

void NextLegend(Session* s, int step) {
    const std::vector<Pair> legend = Legend(s->image);
    // A brush that is not in the legend counts as the first symbol, so Tab then goes to the
    // second. The legend must not be empty, as the steps below divide by its size. Adding the size
    // first keeps a step of -1 from the first symbol in range: it leads to the last.
    int i = 0;
    for (size_t k = 0; k < legend.size(); ++k)
        if (legend[k] == Pair{s->brush_ch, s->brush_attr}) i = int(k);
    i = (i + step + int(legend.size())) % int(legend.size());
    s->brush_ch = legend[i].ch;
    s->brush_attr = legend[i].attr;
}

// Works in three stages: keys without a character by scan code, then Esc, quit and save, then the
// letters. Run has cleared the message before the call, so any message set here is this key's own.
void HandleKey(Session* s, uint16_t key) {
    const uint8_t scan = ScanOf(key), c = CharOf(key);
    // Extended keys may carry 0xE0 instead of 0 as their character, so both are taken. All keys of
    // this group except F2 return inside the switch and do not reach the letters below.
    if (c == 0 || c == 0xE0) {
        switch (scan) {
            case kScanLeft:
                // The cursor keeps to columns 2 to 77 and rows 1 to 23, the same field that
                // HandleMouse accepts. Painting relies on this, since the cell at the cursor is
                // addressed without another check here.
                s->cx = std::max(2, s->cx - 1);
                return;
            case kScanRight:
                s->cx = std::min(77, s->cx + 1);
                return;
            case kScanUp:
                s->cy = std::max(1, s->cy - 1);
                return;
            case kScanDown:
                s->cy = std::min(23, s->cy + 1);
                return;
            case kScanHome:
                s->cx = 2;
                return;
            case kScanEnd:
                s->cx = 77;
                return;
            case kScanPgUp:
                s->cy = 1;
                return;
            case kScanPgDn:
                s->cy = 23;
                return;
            case kScanDel:
                Change(s, [&](level::Image& img) { PutCell(img, s->cx, s->cy, 0, 0); });
                return;
            case kScanF1:
                DrawEditor(*s);
                ShowLines(kHelp, 66);
                return;
            case kScanF2:
                break;  // save, below
            case kScanF3:
                Properties(s);
                return;
            case kScanF5:
                PlayTest(s);
                return;
            case kScanTab:
                NextLegend(s, -1);
                return;
            default:
                return;
        }
    }
    // This test must stand before the one for quitting: the first Esc just gives up the pending
    // tool, and a second one asks to leave.
    if (IsEsc(key) && s->pending != Tool::None) {
        s->pending = Tool::None;
        return;
    }
    if (IsEsc(key) || c == 'q' || c == 'Q') {
        s->quit = ConfirmQuit(s);
        return;
    }
    if (scan == kScanF2 || c == 's' || c == 'S' || c == 0x13) {
        std::string error;
        s->message = SaveAsking(s, &error) ? "Saved " + s->path : error;
        return;
    }
    switch (c) {
        case ' ':
            Paint(s);
            break;
        case 'x':
        case 'X':
            Change(s, [&](level::Image& img) { PutCell(img, s->cx, s->cy, 0, 0); });
            break;
        case 'i':
        case 'I': {
            // CellAt gives the cell's two bytes, the character and then the colour. A free cell
            // can be picked as well and makes a brush with character 0, which the bottom line
            // shows as a dot.
            const uint8_t* cell = CellAt(s->image, s->cx, s->cy);
            s->brush_ch = cell[0];
            s->brush_attr = cell[1];
            break;
        }
        case '\t':
            NextLegend(s, 1);
            break;
        case 'p':
        case 'P':
            Palette(s);
            break;
        case 'l':
        case 'L':
            s->pending = Tool::Line;
            // Just the first corner is kept here; the cursor serves as the other one until Space
            // or a click ends the tool. Pressing one of these keys again starts over from the
            // present place.
            s->ax = s->cx;
            s->ay = s->cy;
            break;
        // The one letter, with its shifted form, where the case matters: small r draws the
        // outline, capital R the filled rectangle.
        case 'r':
            s->pending = Tool::Rect;
            s->ax = s->cx;
            s->ay = s->cy;
            break;
        case 'R':
            s->pending = Tool::FilledRect;
            s->ax = s->cx;
            s->ay = s->cy;
            break;
        case 'f':
        case 'F':
            Change(s, [&](level::Image& img) {
                FloodFill(img, s->cx, s->cy, s->brush_ch, s->brush_attr);
            });
            break;
        case 'u':
        case 'U':
            if (!Undo(s)) s->message = "Nothing to undo";
            break;
        case 'y':
        case 'Y':
            if (!Redo(s)) s->message = "Nothing to redo";
            break;
        case 'w':
        case 'W':
            WormKey(s, 'w');
            break;
        case 'd':
        case 'D':
            WormKey(s, 'd');
            break;
        case '+':
        case '=':
            WormKey(s, '+');
            break;
        case '-':
            WormKey(s, '-');
            break;
        case 'e':
        case 'E':
            Properties(s);
            break;
        case 'c':
        case 'C':
            ShowProblems(*s);
            break;
        case 'v':
        case 'V':
            // Draws without BottomLine, so the game's own status line shows. The key that ends the
            // view is read here and not handed to Run, so it has no other effect.
            HideCursor();
            DrawLevel(*s);
            EditorKey();
            break;
        case 't':
        case 'T':
            PlayTest(s);
            break;
        case 'a':
        case 'A': {
            std::string written, error;
            const std::string question = TextBesideQuestion(*s);
            // As in SaveAsking, an empty question means that no answer is needed. SaveTextBeside
            // fills `written` on success or `error` on failure, and the message shows the one that
            // applies.
            if (!question.empty() && !Ask(s, question))
                s->message = "Not saved: " + TextBesidePath(*s) + " stays as it was";
            else
                s->message =
                    SaveTextBeside(s, &written, &error) ? "Source saved as " + written : error;
            break;
        }
        case 'h':
        case 'H':
        case '?':
            DrawEditor(*s);
            ShowLines(kHelp, 66);
            break;
        default:
            break;
    }
}

void HandleMouse(Session* s, const MouseClick& m) {
    // Presses on the border or the bottom line are ignored before anything changes, so the cursor
    // and the message stay as they are.
    if (m.col < 2 || m.col > 77 || m.row < 1 || m.row > 23) return;
    s->cx = m.col;
    s->cy = m.row;
    s->message.clear();
    // The cursor has moved already, so a left press while a tool is pending ends the line or
    // rectangle at the place clicked. Any other button picks the cell as the brush.
    if (m.button == 1) {
        Paint(s);
    } else {
        const uint8_t* cell = CellAt(s->image, s->cx, s->cy);
        s->brush_ch = cell[0];
        s->brush_attr = cell[1];
    }
}

// ---- Play-test ----------------------------------------------------------------------------

// The game's folder for one play: made here, the current directory while
// the object lives, and removed with what the game left in it.
class PlayFolder {
  public:
    // Each step that fails leaves its reason in error_ and ok_ false. The destructor still runs
    // for such an object and goes by dir_ and old_, which tell how far the constructor got.
    explicit PlayFolder(const level::Image& img) {
        const char* tmp = std::getenv("TMPDIR");
        std::string base =
            (tmp && *tmp ? std::string(tmp) : std::string("/tmp")) + "/serpent-playtest-XXXXXX";
        // mkdtemp writes the final name over the six X's in place, so it needs a buffer that can
        // be changed and ends in a zero.
        std::vector<char> name(base.begin(), base.end());
        name.push_back(0);
        if (!mkdtemp(name.data())) {
            error_ = std::string("cannot make a folder for the game: ") + std::strerror(errno);
            return;
        }
        dir_ = name.data();
        std::string error;
        if (!WriteAtomically(dir_ + "/LEVEL000.LVL", std::string(img.begin(), img.end()), &error)) {
            error_ = error;
            return;
        }
        chmod((dir_ + "/LEVEL000.LVL").c_str(), 0644);
        // The old directory is kept open as a descriptor and not as a path, so the way back works
        // even if it is renamed meanwhile. From chdir on, relative paths lead into the play
        // folder, the session's own path included if it is relative.
        old_ = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (old_ < 0 || chdir(dir_.c_str()) != 0) {
            error_ = std::string("cannot enter the game's folder: ") + std::strerror(errno);
            return;
        }
        ok_ = true;
    }
    ~PlayFolder() {
        // The way back comes first, so that the process no longer stands in the folder when it is
        // removed and relative paths mean again what they did before. An object that failed early
        // has old_ at -1 or dir_ empty and skips those parts.
        if (old_ >= 0) {
            [[maybe_unused]] int r = fchdir(old_);
            close(old_);
        }
        if (!dir_.empty()) {
            unlink((dir_ + "/LEVEL000.LVL").c_str());
            rmdir(dir_.c_str());
        }
    }
    PlayFolder(const PlayFolder&) = delete;
    PlayFolder& operator=(const PlayFolder&) = delete;
    bool ok() const { return ok_; }
    const std::string& error() const { return error_; }

  private:
    std::string dir_, error_;
    int old_ = -1;
    bool ok_ = false;
};

}  // namespace

void PlayTest(Session* s) {
    s->pending = Tool::None;
    // Must live until after Game returns, because its destructor leaves the folder and deletes the
    // level. The game gets the session's level as it is now, saved or not.
    PlayFolder folder(level::Canonical(s->image));
    if (!folder.ok()) {
        s->message = folder.error();
        return;
    }
    HideCursor();
    // The setting is put back after the game, so a play-test neither uses the cheat mode nor
    // switches it off for what follows.
    const uint8_t cheat = is_cheatmode_activ;
    is_cheatmode_activ = 0;
    // Set just around the game and switched back on before the editor reads keys again.
    pc::set_key_backlog(false);  // the game's own keyboard buffer
    Game();
    pc_screen(kScreenNone);  // the game's hints end with it
    pc::set_key_backlog(true);
    // The game took the words of the presses made during it as keys.
    DropMouse();
    is_cheatmode_activ = cheat;
    s->message = "Back from the game";
}

void QueueMouse(int col, int row, int button) {
    {
        std::lock_guard lock(g_mouse_mutex);
        // A full queue drops the press and its key word together, which keeps one word for each
        // press. The limit stops presses from piling up while nobody reads them.
        if (g_mouse.size() >= 64) return;
        g_mouse.push_back({col, row, button});
    }
    // The word goes out after the press is in the queue, so a reader woken by it finds the press
    // there. The lock is already released, so that reader does not have to wait for it.
    pc::push_key(0);
}

void Run(Session* s) {
    VIDEO_OFFS = 0;
    InitClock();
    InitRandomCol();
    // Presses from before the editor started would otherwise act on the level. Each pass of the
    // loop then draws the whole screen anew from the session and waits for one key.
    DropMouse();
    while (!s->quit) {
        DrawEditor(*s);
        // WaitKey is called directly and not through EditorKey, which would throw away the press
        // that HandleMouse needs here.
        const uint16_t key = WaitKey();
        if (key == 0) {  // the word that comes with a mouse press
            MouseClick m;
            if (TakeMouse(&m)) HandleMouse(s, m);
            continue;
        }
        // The message has been on the screen since the last redraw, so it goes before the key is
        // handled. HandleMouse clears it itself, because a press outside the field should leave it
        // standing.
        s->message.clear();
        HandleKey(s, key);
    }
    ClearScreen(' ', 0x07);
    bios_set_cursor_pos(0, 0, 0);
    bios_set_cursor_shape(0x0607);
}

}  // namespace level_edit
