// serpent-probe screen-demo: the terminal display on its own. Shows every
// character code and every attribute on the text page and the key word of
// each key pressed, so that a person (or a test driving a terminal) can see
// what the game's screen and keyboard will do.
#include <cstdio>
#include <cstring>
#include <string>

#include "app/session.h"
#include "host/tty/tty_display.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "instruments/demo_page.h"
#include "tools/tool.h"

namespace {

using demo::draw_grids;
using demo::kHex;
using demo::put;
using demo::text;

// The result points into one static buffer that the next call overwrites, so each word must be
// drawn before another is formatted, as show_keys does. Four hex digits and the terminator fill
// its 5 bytes.
const char* hex4(uint16_t w) {
    static char buf[5];
    std::snprintf(buf, sizeof buf, "%04X", unsigned(w));
    return buf;
}

void draw_page() {
    draw_grids();
    text(2, 0, "Screen demo: the 256 characters and the 256 attributes of the text page", 0x1F);
    text(1, 1, "chr", 0x08);
    text(36, 1, "attr", 0x08);
    for (int i = 0; i < 16; ++i) put(38, 2 + i, uint8_t(kHex[i]), 0x08);
    text(2, 19, "Last key word:", 0x0F);
    text(17, 19, "----", 0x0E);
    text(2, 20, "Before:", 0x07);
    text(2, 22, "Press keys to see their BIOS key words. Esc twice or q quits.", 0x07);
    text(2, 23, "e writes a line to standard error: it shows when the demo ends.", 0x07);
    // The cursor, as an underline, right after the last key word.
    bios_set_cursor_shape(0x0607);
    // Column 21 is the cell after the four digits that start at column 17, so redrawing the word
    // doesn't move the cursor off its place.
    bios_set_cursor_pos(0, 19, 21);
}

// Expects the newest word in recent[0]. It goes to row 19, and the eight before it to row 20 at
// columns 10, 15 and so on up to 45. Slots not yet filled are drawn as four spaces.
void show_keys(const uint16_t* recent, int count, unsigned total) {
    text(17, 19, count ? hex4(recent[0]) : "----", 0x0E);
    std::string n = "keys received: " + std::to_string(total);
    text(40, 19, n.c_str(), 0x07);
    for (int i = 1; i < 9; ++i)
        text(10 + 5 * (i - 1), 20, i < count ? hex4(recent[i]) : "    ", 0x07);
}

int run(int argc, char** argv) {
    if (argc > 1 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
        std::printf(
            "usage: serpent-probe screen-demo\n\n"
            "Shows the text page in this terminal: all 256 characters, all 256\n"
            "attributes, and the BIOS key word of every key pressed.\n"
            "e writes a line to standard error, as a library might: it shows\n"
            "once the terminal is back, not over the page.\n"
            "Esc twice or q quits.\n");
        return 0;
    }
    if (argc > 1) {
        std::fprintf(stderr, "screen-demo: takes no arguments (try --help)\n");
        return 2;
    }
    app::Session machine({.mode = pc::TimeMode::Real});
    std::string error;
    if (!machine.show(host::make_tty_display(&error))) {
        machine.end();
        std::fprintf(stderr, "screen-demo: %s\n", error.c_str());
        return 1;
    }
    return machine.run([] {
        draw_page();
        uint16_t recent[9] = {};
        int count = 0;
        unsigned total = 0;
        for (;;) {
            uint16_t w = bios_key_read();
            // The ranges overlap, so this has to be memmove. It moves 8 of the 9 words one place
            // up and drops the oldest.
            std::memmove(recent + 1, recent, sizeof recent - sizeof recent[0]);
            recent[0] = w;
            // Stops at 9, the size of the array, while total goes on counting.
            if (count < 9) ++count;
            ++total;
            show_keys(recent, count, total);
            // The low byte of a BIOS key word is the character and the high byte the scan code, so
            // this matches the letter whatever key made it.
            if ((w & 0xFF) == 'e')
                std::fprintf(stderr, "screen-demo: key %u wrote this line\n", total);
            if ((w & 0xFF) == 'q' || (w & 0xFF) == 'Q') break;
            // 0x011B is Esc: scan code 0x01, character 0x1B. The two must follow each other
            // directly: Esc, a, Esc goes on.
            if (w == 0x011B && count > 1 && recent[1] == 0x011B) break;
        }
        return 0;
    });
}

const Tool screen_demo_tool("screen-demo", "show the text page and key words in this terminal",
                            run);

}  // namespace
