// The level editor's screens: the level drawn by the game's own DrawWurm on
// the emulated PC, so that what the editor shows is what the game will
// show, with its status line, help, palette and properties, and the level's
// play test in the game itself.
#pragma once

#include "tools/level_edit/model.h"

namespace level_edit {

// Runs the editor on the machine (reset, with a display, by the caller) until
// the person quits.
void Run(Session* s);
// One play of the level in the game, in a folder of its own with this level
// as its only one and no high-score table; the session is left as it was.
void PlayTest(Session* s);

// A mouse button pressed on the text page (button 1 left, 3 right), handed
// over from the display's thread; the editor takes it at its next key wait.
// Left paints at the cell, right takes the cell as the brush.
void QueueMouse(int col, int row, int button);

}  // namespace level_edit
