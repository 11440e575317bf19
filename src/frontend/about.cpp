// The About screen.
#include "frontend/about.h"

#include "frontend/mainmenu.h"
#include "platform/screen.h"
#include "platform/text.h"
#include "screen/kv_uti.h"

// Draws the page top to bottom; each timed call finishes before the next starts, so their delays
// add up before WaitKey is reached.
void About() {
    pc_screen(kScreenAnyKey);
    ClearScreen(' ', 0x07);
    WriteXY(titletxt, 0x0E, 26, 6);
    WriteXY(titletxt, 0x0E, 26, 19);
    // The last argument is the delay per character in milliseconds: 67 characters at 20 take 1.34
    // s. A longer text or larger delay also lengthens the wait before a key is taken.
    writeln_charbychar("This program was only coded to see how it works and for having fun.", 0x02,
                       6, 10, 20);
    writeln_charbychar("For itself including an editor, I just needed a day and a night.", 0x02, 6,
                       11, 40);
    writeln_charbychar("The music player and the game are both written in C++ in this port.", 0x0A,
                       6, 12, 20);
    writeln_charbychar(pc_text("If you wanna cheat,try this: <Shift><Strg><Alt><Entf> - it works!"),
                       0x09, 6, 13, 40);
    writeln_charbychar("Contact: the Tangled Serpent project, see README.md for its address", 0x03,
                       6, 14, 80);
    WriteXY("01.04.97 - Eastern", 0x04, 29, 15);
    Delay(500);
    // The 18 matches the length of the date text and 15 its row, so both must follow a change to
    // that line; 18 steps of 40 ms add 0.72 s.
    center_setattr_back(18, 0x0C, 15, 40);
    WaitKey();
}
