// serpent-probe-sdl sdl-demo: the window display on its own, on the machine in
// real time. Shows a known page (every character, every attribute, a few
// marked cells), optionally the wave band, and the BIOS key word of each key
// pressed; can save a screenshot by pressing F12 itself, so that a test under
// a virtual X server can check the window's pixels.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include "app/session.h"
#include "host/sdl/sdl_display.h"
#include "platform/machine.h"
#include "platform/pc.h"
#include "instruments/demo_page.h"
#include "tools/tool.h"

#include "host/common/console_font.h"
#include "host/common/cp437.h"
#include "host/common/vga_render.h"

#ifdef SERPENT_HAVE_SDL2
#include <SDL.h>
#if __has_include(<X11/Xlib.h>)
#include <dlfcn.h>
// After the project's headers: the X library defines short macro names.
#include <X11/Xlib.h>
#endif
#endif

namespace {

using demo::draw_grids;
using demo::kHex;
using demo::put;
using demo::text;

// The cells a test looks at, row 23: full block yellow on black, a red
// space, a letter on blue, a black space (colour 0), a line-drawing
// character white on black.
void draw_page() {
    draw_grids();
    text(27, 0, "===- Tangled Serpent -===", 0x1E);
    // A frame of double lines, its corners and joins continued by the ninth dot.
    put(5, 19, 0xC9, 0x0F);
    // Columns 6 to 73, between the corners at 5 and 74.
    for (int x = 6; x < 74; ++x) put(x, 19, 0xCD, 0x0F);
    put(74, 19, 0xBB, 0x0F);
    put(5, 20, 0xBA, 0x0F);
    text(7, 20, "Keys show their BIOS words here:", 0x0F);
    put(74, 20, 0xBA, 0x0F);
    put(5, 21, 0xC8, 0x0F);
    for (int x = 6; x < 74; ++x) put(x, 21, 0xCD, 0x0F);
    put(74, 21, 0xBC, 0x0F);

    put(0, 23, 0xDB, 0x0E);
    put(1, 23, ' ', 0x40);
    put(2, 23, 'A', 0x1F);
    put(3, 23, ' ', 0x07);
    put(4, 23, 0xC4, 0x0F);
    text(6, 23, "F11 full screen, F12 screenshot, Esc quits", 0x07);
    bios_set_cursor_shape(0x0607);
    // Column 44 is the cell after the newest key word, which run draws at columns 40 to 43 of this
    // row.
    bios_set_cursor_pos(0, 20, 44);
}

// Takes 6-bit values, 0 to 63. The write to 0x3C8 selects DAC entry 0, and the three writes to
// 0x3C9 are then taken as red, green and blue, so their order matters.
void set_colour0(uint8_t r, uint8_t g, uint8_t b) {
    outportb(0x3C8, 0);
    outportb(0x3C9, r);
    outportb(0x3C9, g);
    outportb(0x3C9, b);
}

// A band of colour 0 from black through red-orange and back, 128 scan lines
// from `top`, set line by line at the horizontal blanks.
void wave_frame(int top) {
    // Bit 3 of port 0x3DA is set during the vertical retrace. Leaving a retrace already under way,
    // then waiting for the next to begin and end, makes the line count below start at the top of a
    // picture.
    while (inportb(0x3DA) & 0x08) {
    }
    while (!(inportb(0x3DA) & 0x08)) {
    }
    while (inportb(0x3DA) & 0x08) {
    }
    // Bit 0 is set while no dots are shown. Each turn waits for a visible line and then for the
    // blank after it, so the loop ends in the blank just before line `top`.
    for (int i = 0; i < top; ++i) {
        while (inportb(0x3DA) & 0x01) {
        }
        while (!(inportb(0x3DA) & 0x01)) {
        }
    }
    for (int k = 0; k < 128; ++k) {
        while (!(inportb(0x3DA) & 0x01)) {
        }
        // Rises from 0 to 63 and falls back to 0: k = 63 and k = 64 both give 63, the largest
        // value the DAC takes, and k = 127 gives 0. Green gets half of it, at most 31.
        uint8_t v = uint8_t(k < 64 ? k : 127 - k);
        set_colour0(v, v / 2, 0);
        // Waits until the blank is over. Otherwise the next turn would find the same blank still
        // set and put several colours on one line.
        while (inportb(0x3DA) & 0x01) {
        }
    }
    set_colour0(0, 0, 0);
}

// Returns at the start of a vertical retrace. The first loop leaves a retrace that is still going
// on, so two calls in quick succession can't count the same one twice.
void wait_frame() {
    while (inportb(0x3DA) & 0x08) {
    }
    while (!(inportb(0x3DA) & 0x08)) {
    }
}

// Puts a key-down event into SDL's queue, where real key presses arrive too. SDL copies the event,
// so the local variable may go out of scope. Built without SDL2, this does nothing.
void press_screenshot_key() {
#ifdef SERPENT_HAVE_SDL2
    SDL_Event e{};
    e.type = SDL_KEYDOWN;
    e.key.state = SDL_PRESSED;
    e.key.keysym.scancode = SDL_SCANCODE_F12;
    e.key.keysym.sym = SDLK_F12;
    SDL_PushEvent(&e);
#endif
}

// Queues the event that SDL itself sends when the last window is closed. The call only queues it
// and returns, so the caller's loop carries on until the event is handled.
void close_window() {
#ifdef SERPENT_HAVE_SDL2
    SDL_Event e{};
    e.type = SDL_QUIT;
    SDL_PushEvent(&e);
#endif
}

void usage(FILE* out) {
    std::fprintf(out,
                 "usage: serpent-probe-sdl sdl-demo [OPTIONS]\n\n"
                 "Shows a test page in the window, on the machine in real time, and the\n"
                 "BIOS key word of every key pressed (also printed, one a line). Esc or\n"
                 "closing the window quits.\n\n"
                 "  --scale N        zoom of the window (default: the largest that fits)\n"
                 "  --aspect         show at the 4:3 of a VGA monitor\n"
                 "  --fullscreen     start in full screen\n"
                 "  --wave           sweep a band of colour 0 up and down\n"
                 "  --color0 R,G,B   set DAC colour 0 (6-bit values)\n"
                 "  --shot N         press F12 after N frames: serpent-shot-NNN.bmp here\n"
                 "  --keys N         quit after N key words\n"
                 "  --quit-after N   quit N frames after start (or after the shot)\n"
                 "  --close-after N  close the window itself after N frames\n");
}

int run(int argc, char** argv) {
    host::DisplayOptions options;
    bool wave = false;
    // -1 means not asked for. Frames count from 0, so the comparisons with `frame` in the loop
    // can't match it by accident.
    int shot_at = -1, keys_wanted = -1, quit_after = -1, close_after = -1;
    int c0[3] = {-1, -1, -1};
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Takes the argument after the option and moves i past it. Trailing text ("12x"), negative
        // numbers and values above 1000000 are refused before *out is written; the upper limit
        // also keeps the cast to int in range.
        auto number = [&](int* out) {
            if (i + 1 >= argc) return false;
            char* end;
            long v = std::strtol(argv[++i], &end, 10);
            if (*end || v < 0 || v > 1000000) return false;
            *out = int(v);
            return true;
        };
        bool ok = true;
        if (a == "--help" || a == "-h") {
            usage(stdout);
            return 0;
        } else if (a == "--scale") {
            // number() lets 0 through, which is no zoom, so it is refused here.
            ok = number(&options.scale) && options.scale >= 1;
        } else if (a == "--aspect") {
            options.aspect43 = true;
        } else if (a == "--fullscreen") {
            options.fullscreen = true;
        } else if (a == "--wave") {
            wave = true;
        } else if (a == "--color0") {
            // All three values must be present and fit the DAC's 6 bits: "63,32,0" is taken,
            // "64,0,0" is not.
            ok = i + 1 < argc && std::sscanf(argv[++i], "%d,%d,%d", &c0[0], &c0[1], &c0[2]) == 3 &&
                 c0[0] >= 0 && c0[0] < 64 && c0[1] >= 0 && c0[1] < 64 && c0[2] >= 0 && c0[2] < 64;
        } else if (a == "--shot") {
            ok = number(&shot_at);
        } else if (a == "--keys") {
            ok = number(&keys_wanted);
        } else if (a == "--quit-after") {
            ok = number(&quit_after);
        } else if (a == "--close-after") {
            ok = number(&close_after);
        } else {
            ok = false;
        }
        if (!ok) {
            // `a` was copied before i moved on, so the message names the option and not its value:
            // "--scale 0" reports '--scale'.
            std::fprintf(stderr, "sdl-demo: bad argument '%s'\n", a.c_str());
            usage(stderr);
            return 2;
        }
    }

    // The day's clock at midnight: the same tick count every run.
    app::Session machine({.mode = pc::TimeMode::Real, .start_ticks = 0});
    std::string error;
    if (!machine.show(host::make_sdl_display(options, &error))) {
        machine.end();
        std::fprintf(stderr, "sdl-demo: %s\n", error.c_str());
        return 1;
    }
    draw_page();
    // c0[0] is still -1 when no colour was given. With --wave the colour lasts only until the
    // first wave frame, which leaves colour 0 black.
    if (c0[0] >= 0) set_colour0(uint8_t(c0[0]), uint8_t(c0[1]), uint8_t(c0[2]));

    const int status = machine.run([&] {
        const std::string shot_name = "serpent-shot-000.bmp";
        // Looked up before the key is pressed. A file left by an earlier run would otherwise pass
        // for the new screenshot.
        const bool shot_free = !std::filesystem::exists(shot_name);
        uint16_t recent[6] = {};
        int frame = 0, keys = 0, shot_frame = -1;
        for (;; ++frame) {
            if (wave) {
                int t = frame % 128;
                wave_frame(t < 64 ? 1 + 4 * t : 1 + 4 * (127 - t));
            } else {
                wait_frame();
            }
            if (frame == shot_at) press_screenshot_key();
            // shot_frame is the first frame after the key press at which the file exists. When the
            // name was already taken, the file can prove nothing, and the frame right after the
            // press counts instead.
            if (shot_at >= 0 && shot_frame < 0 && frame > shot_at &&
                (!shot_free || std::filesystem::exists(shot_name)))
                shot_frame = frame;
            // Reached only while the file is still awaited: with --shot 10 the run gives up with
            // status 1 at frame 711.
            if (shot_at >= 0 && shot_frame < 0 && frame > shot_at + 700) {
                std::fprintf(stderr, "sdl-demo: no screenshot after %d frames\n", frame);
                return 1;
            }
            if (frame == close_after) close_window();
            // With --shot the countdown to quitting starts when the screenshot was seen, and
            // shot_frame is -1 until then. With --shot 10 --quit-after 5 and the file seen at
            // frame 12, the run ends at frame 17.
            const int since = shot_at >= 0 ? shot_frame : 0;
            if (quit_after >= 0 && since >= 0 && frame >= since + quit_after) return 0;

            uint16_t w;
            bool quit = false;
            // Peeking first keeps the frames going when no key waits. All words that have gathered
            // since the last frame are taken in one go.
            while (bios_key_peek(&w)) {
                w = bios_key_read();
                std::printf("%04X\n", unsigned(w));
                // Into a pipe, stdout would hold the lines back. Flushing lets a test see each
                // word as soon as it is read.
                std::fflush(stdout);
                // Works from the oldest slot down, so each word is copied before its slot is
                // overwritten.
                for (int i = 5; i > 0; --i) recent[i] = recent[i - 1];
                recent[0] = w;
                for (int i = 0; i < 6; ++i) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "%04X", unsigned(recent[i]));
                    text(40 + 5 * i, 20, buf, i == 0 ? 0x0E : 0x07);
                }
                // With --keys, Esc is a word like the others and is only counted. The flag,
                // instead of a return, lets the words still waiting be printed too.
                if (++keys == keys_wanted || (keys_wanted < 0 && w == 0x011B)) quit = true;
            }
            if (quit) return 0;
        }
    });
    if (machine.exited()) std::printf("window closed\n");
    return status;
}

const Tool sdl_demo_tool("sdl-demo",
                         "the window display: a test page, the wave band, keys, screenshots", run);

// ---- sdl-shot: what a screenshot shows -----------------------------------------

#ifdef SERPENT_HAVE_SDL2
// One character cell of a 720x400 picture, read back: the code whose glyph
// (with the ninth dot) splits every scan line of the cell into its dots of
// one colour and its dots of another, and the colour of the glyph's dots.
struct ReadCell {
    uint8_t code = 0x20;
    bool uniform = true;  // one colour: no glyph tells
    // Stays false for a uniform cell and for a blank glyph on a changing background; `fg` means
    // nothing then.
    bool has_fg = false;  // some dot shows the foreground
    host::Pixel fg = 0;
};

// Tries the glyphs one after another against the dots of the cell and returns the first that fits.
// A cell is 9 dots wide and 16 lines high, so col runs to 79 and row to 24 in a 720x400 picture.
ReadCell read_cell(const host::VgaImage& img, const host::Font& font, int col, int row) {
    auto at = [&](int dx, int line) {
        return img[size_t(row * 16 + line) * host::kVgaWidth + size_t(col * 9 + dx)];
    };
    bool uniform = true;
    for (int l = 0; l < 16 && uniform; ++l)
        for (int dx = 0; dx < 9; ++dx) uniform &= at(dx, l) == at(0, 0);
    // The defaults of ReadCell describe this case: a space with no known foreground.
    if (uniform) return {};
    // First as a cell of two colours; then with a background that changes
    // from line to line, as colour 0 does under the wave band. Printable
    // ASCII first: the letters a test looks for win over look-alikes.
    for (const bool steady_background : {true, false}) {
        for (int n = 0; n < 256; ++n) {
            // Visits each code once: n = 0 to 94 gives 0x20 to 0x7E, n = 95 to 126 gives 0x00 to
            // 0x1F, and from 127 on n is the code itself.
            const uint8_t c = uint8_t(n < 95 ? 0x20 + n : n < 127 ? n - 95 : n);
            bool fits = true, have_fg = false, have_bg = false;
            host::Pixel fg = 0, bg = 0;
            for (int l = 0; l < 16 && fits; ++l) {
                // The shift makes nine bits of the glyph's eight, with the leftmost dot in bit 8
                // and an empty ninth dot in bit 0.
                unsigned bits = unsigned(font.glyph[c][l]) << 1;
                // For the line-drawing codes the VGA repeats the eighth dot in the ninth, so that
                // lines join across cells: a glyph row of 0xFF becomes 0x1FE and then 0x1FF.
                if (c >= 0xC0 && c <= 0xDF) bits |= (bits >> 1) & 1;
                bool have_on = false, have_off = false;
                host::Pixel on = 0, off = 0;
                for (int dx = 0; dx < 9 && fits; ++dx) {
                    const host::Pixel p = at(dx, l);
                    if ((bits >> (8 - dx)) & 1) {
                        fits = !have_on || p == on;
                        on = p;
                        have_on = true;
                    } else {
                        fits = !have_off || p == off;
                        off = p;
                        have_off = true;
                    }
                }
                // A line that has both kinds of dots must show two colours. Without this, a line
                // of one colour would fit whatever the glyph has there.
                if (fits && have_on && have_off) fits = on != off;
                if (fits && have_on) {
                    // The foreground must be the same on all lines in both passes; only the
                    // background may vary, and only in the second.
                    fits = !have_fg || fg == on;
                    fg = on;
                    have_fg = true;
                }
                if (fits && have_off && steady_background) {
                    fits = !have_bg || bg == off;
                    bg = off;
                    have_bg = true;
                }
            }
            if (fits) return {c, false, have_fg, fg};
        }
    }
    return {0x00, false, false, 0};  // no glyph fits: shown as '?'
}

// Compares with the colours the palette starts from, so a dot whose DAC entry was changed, as with
// --color0, matches none unless its new colour equals one of them. Where two entries share a
// colour, the lower number wins.
char palette_digit(host::Pixel p) {
    for (int i = 0; i < 16; ++i)
        if (host::dac_rgb(host::text_palette(uint8_t(i))) == p) return kHex[i];
    return '?';
}

int shot_run(int argc, char** argv) {
    std::string file;
    bool fg = false;
    int column = -1;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--fg") {
            fg = true;
        } else if (a == "--column" && i + 1 < argc) {
            column = std::atoi(argv[++i]);
            // -2 marks a column outside the picture and leads to the usage text, while -1 means
            // that no column was asked for.
            if (column < 0 || column >= host::kVgaWidth) column = -2;
        } else if (a[0] != '-' && file.empty()) {
            file = a;
        } else {
            // An empty name stands for bad arguments below. --help ends up here too, and `help`
            // then only picks the stream and the exit status.
            file.clear();
            break;
        }
    }
    const bool help = argc == 2 && std::strcmp(argv[1], "--help") == 0;
    if (file.empty() || column == -2 || help) {
        std::fprintf(help ? stdout : stderr,
                     "usage: serpent-probe-sdl sdl-shot FILE [--fg | --column X]\n\n"
                     "Reads a 720x400 screenshot of the window (BMP) back into text: the\n"
                     "25 rows of characters (UTF-8), with --fg each cell's foreground as a\n"
                     "colour number 0..F ('.' for a cell of one colour), with --column X\n"
                     "the colour (RRGGBB) of dot column X on each of the 400 scan lines.\n");
        return help ? 0 : 2;
    }
    SDL_Surface* loaded = SDL_LoadBMP(file.c_str());
    if (!loaded) {
        std::fprintf(stderr, "sdl-shot: %s: %s\n", file.c_str(), SDL_GetError());
        return 1;
    }
    // Despite its name this format takes 32 bits a pixel, which the 4-byte steps below rely on.
    // The result is a new surface, so the loaded one can be freed whether the conversion worked or
    // not.
    SDL_Surface* s = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_RGB888, 0);
    SDL_FreeSurface(loaded);
    if (!s || s->w != host::kVgaWidth || s->h != host::kVgaHeight) {
        std::fprintf(stderr, "sdl-shot: %s: not a %dx%d picture\n", file.c_str(), host::kVgaWidth,
                     host::kVgaHeight);
        if (s) SDL_FreeSurface(s);
        return 1;
    }
    auto img = std::make_unique<host::VgaImage>();
    for (int y = 0; y < host::kVgaHeight; ++y) {
        // Lines are `pitch` bytes apart, which may be more than 4 bytes times the width.
        const auto* line = reinterpret_cast<const uint8_t*>(s->pixels) + size_t(y) * s->pitch;
        for (int x = 0; x < host::kVgaWidth; ++x) {
            host::Pixel p;
            // The top byte of the pixel is unused and is masked off, so that comparing two pixels
            // compares their colours alone.
            std::memcpy(&p, line + 4 * x, 4);
            (*img)[size_t(y) * host::kVgaWidth + x] = p & 0xFFFFFF;
        }
    }
    SDL_FreeSurface(s);
    // Comes before the font is loaded: reading scan lines needs no glyphs and works without a
    // font. With --fg given as well, the column wins.
    if (column >= 0) {
        for (int y = 0; y < host::kVgaHeight; ++y)
            std::printf("%06X\n", unsigned((*img)[size_t(y) * host::kVgaWidth + column]));
        return 0;
    }
    std::string why;
    auto font = host::load_console_font(&why);
    if (!font) {
        std::fprintf(stderr, "sdl-shot: %s\n", why.c_str());
        return 1;
    }
    for (int row = 0; row < 25; ++row) {
        std::string out;
        for (int col = 0; col < 80; ++col) {
            // The match is exact, so the font must hold the very glyphs the picture was drawn
            // with.
            const ReadCell c = read_cell(*img, *font, col, row);
            if (fg) {
                out += c.has_fg ? palette_digit(c.fg) : '.';
            } else {
                // Code 0 in a cell that isn't uniform is read_cell's sign that no glyph fitted. A
                // uniform cell carries 0x20 and prints as a space.
                out += c.code == 0x00 && !c.uniform ? "?" : host::cp437::to_utf8(c.code);
            }
        }
        while (!out.empty() && out.back() == ' ') out.pop_back();
        std::printf("%s\n", out.c_str());
    }
    return 0;
}

const Tool sdl_shot_tool("sdl-shot", "read a window screenshot back into text, colours, scan lines",
                         shot_run);
#endif

// ---- x11-close: a window manager's close button --------------------------------

#if defined(SERPENT_HAVE_SDL2) && __has_include(<X11/Xlib.h>)
// Sends WM_DELETE_WINDOW, as a window manager does when the user closes the
// window: a virtual X server has no window manager to do it. The X library
// is loaded at run time, as SDL loads it, so the tools need it only here.
int close_run(int argc, char** argv) {
    char* end = nullptr;
    const unsigned long id = argc == 2 ? std::strtoul(argv[1], &end, 0) : 0;
    const bool help = argc == 2 && std::strcmp(argv[1], "--help") == 0;
    // `end` is set only when there is one argument, so argc has to be tested first. Base 0 takes
    // the number in decimal or as 0x hex. Window 0 is no window, and 0 is also what text without a
    // number gives.
    if (argc != 2 || *end || id == 0) {
        std::fprintf(help ? stdout : stderr,
                     "usage: serpent-probe-sdl x11-close WINDOW\n\n"
                     "Asks the X window WINDOW (its number, as xdotool prints it) on $DISPLAY\n"
                     "to close, as a window manager's close button does.\n");
        return help ? 0 : 2;
    }
    void* lib = dlopen("libX11.so.6", RTLD_NOW);
    if (!lib) {
        std::fprintf(stderr, "x11-close: cannot load the X library: %s\n", dlerror());
        return 1;
    }
    auto sym = [lib](const char* name) { return dlsym(lib, name); };
    // decltype takes only the function's type from the header and doesn't refer to the function
    // itself, so the program links without the X library.
    auto open_display = reinterpret_cast<decltype(&XOpenDisplay)>(sym("XOpenDisplay"));
    auto intern_atom = reinterpret_cast<decltype(&XInternAtom)>(sym("XInternAtom"));
    auto send_event = reinterpret_cast<decltype(&XSendEvent)>(sym("XSendEvent"));
    auto sync = reinterpret_cast<decltype(&XSync)>(sym("XSync"));
    auto close_display = reinterpret_cast<decltype(&XCloseDisplay)>(sym("XCloseDisplay"));
    if (!open_display || !intern_atom || !send_event || !sync || !close_display) {
        std::fprintf(stderr, "x11-close: the X library lacks a function it should have\n");
        return 1;
    }
    Display* d = open_display(nullptr);
    if (!d) {
        std::fprintf(stderr, "x11-close: cannot open the X display '%s'\n",
                     std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "");
        return 1;
    }
    XEvent e{};
    // The form of a window manager's request: a WM_PROTOCOLS client message in 32-bit format, with
    // the protocol's atom in l[0] and a time in l[1]. Xlib keeps such items in longs, even where a
    // long has 64 bits.
    e.xclient.type = ClientMessage;
    e.xclient.window = Window(id);
    e.xclient.message_type = intern_atom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(intern_atom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server sends the event to the client that created the window. A
    // non-zero result says only that the request could be sent, not that the window closes.
    const Status sent = send_event(d, Window(id), False, NoEventMask, &e);
    // Sends what Xlib has buffered and waits until the server has dealt with it. An unknown window
    // number shows up here as an X error, and Xlib's default handler then ends the program.
    sync(d, False);
    close_display(d);
    return sent ? 0 : 1;
}

const Tool x11_close_tool("x11-close", "ask an X window to close, as a window manager does",
                          close_run);
#endif

}  // namespace
