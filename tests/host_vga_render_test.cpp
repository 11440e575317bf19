// The VGA text picture: glyph dots in the attribute's colours, the ninth dot
// column, the palette, blinking, the hardware cursor, the per-line colour 0,
// where the picture goes in a window, and which scan lines a new frame
// changes.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "host/common/vga_render.h"

namespace {

using host::Pixel;

constexpr Pixel kBlack = 0x000000, kBlue = 0x0000AA, kGrey = 0xAAAAAA, kWhite = 0xFFFFFF,
                kYellow = 0xFFFF55, kBrown = 0xAA5500;

// Every glyph line of code c is c ^ (line * 0x11), so each dot of each cell
// is predictable and no two codes or lines look alike; the space is blank.
host::Font test_font() {
    host::Font f;
    for (int c = 0; c < 256; ++c)
        for (int l = 0; l < 16; ++l) f.glyph[c][l] = uint8_t(c ^ (l * 0x11));
    f.glyph[0x20].fill(0);
    return f;
}

struct Screen {
    pc::Frame frame;
    host::Font font = test_font();
    std::unique_ptr<host::VgaImage> image = std::make_unique<host::VgaImage>();

    Screen() {
        for (size_t i = 0; i < frame.page.size(); i += 2) {
            frame.page[i] = 0x20;
            frame.page[i + 1] = 0x07;
        }
        frame.cursor_shape = 0x0100;  // hidden, as the game keeps it
    }
    void put(int col, int row, uint8_t ch, uint8_t attr) {
        frame.page[row * 160 + col * 2] = ch;
        frame.page[row * 160 + col * 2 + 1] = attr;
    }
    void render(host::BlinkPhase blink = {}) {
        host::render_vga_text(frame, font, blink, image.get());
    }
    Pixel at(int x, int y) const { return (*image)[size_t(y) * host::kVgaWidth + x]; }
    Pixel dot(int col, int row, int dx, int line) const {
        return at(col * 9 + dx, row * 16 + line);
    }
};

TEST(VgaRender, GlyphDotsInForegroundAndBackground) {
    Screen s;
    s.font.glyph[0x41][0] = 0x00;  // blank and full lines at the cell's edges
    s.font.glyph[0x41][15] = 0xFF;
    s.put(3, 2, 0x41, 0x1E);  // yellow on blue
    s.render();
    for (int l = 0; l < 16; ++l) {
        for (int dx = 0; dx < 8; ++dx) {
            bool on = (s.font.glyph[0x41][l] >> (7 - dx)) & 1;
            ASSERT_EQ(s.dot(3, 2, dx, l), on ? kYellow : kBlue) << "line " << l << " dot " << dx;
        }
        ASSERT_EQ(s.dot(3, 2, 8, l), kBlue) << "ninth dot of a letter, line " << l;
    }
    // The neighbours are untouched: a space in light grey on black.
    for (int l = 0; l < 16; ++l) {
        EXPECT_EQ(s.dot(2, 2, 8, l), kBlack);
        EXPECT_EQ(s.dot(4, 2, 0, l), kBlack);
        EXPECT_EQ(s.dot(3, 1, 0, l), kBlack);
        EXPECT_EQ(s.dot(3, 3, 0, l), kBlack);
    }
}

TEST(VgaRender, NinthDotRepeatsTheEighthForLineDrawingCodesOnly) {
    struct Case {
        uint8_t code;
        bool repeats;
    };
    const Case cases[] = {{0xC4, true},  {0xC0, true},  {0xDF, true},  {0xDB, true},
                          {0xBF, false}, {0xE0, false}, {0x41, false}, {0xB3, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << std::hex << int(c.code));
        Screen s;
        // Eighth dot on in the even lines only: the ninth must follow it there.
        for (int l = 0; l < 16; ++l) s.font.glyph[c.code][l] = l % 2 ? 0xFE : 0x01;
        s.put(10, 5, c.code, 0x4E);  // yellow on red
        s.render();
        for (int l = 0; l < 16; ++l) {
            Pixel eighth = s.dot(10, 5, 7, l), ninth = s.dot(10, 5, 8, l);
            EXPECT_EQ(eighth, l % 2 ? 0xAA0000u : kYellow) << "line " << l;
            EXPECT_EQ(ninth, c.repeats ? eighth : 0xAA0000u) << "line " << l;
        }
    }
}

TEST(VgaRender, SixteenColoursOfTheTextPalette) {
    const Pixel want[16] = {kBlack,   kBlue,    0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA,
                            kBrown,   kGrey,    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF,
                            0xFF5555, 0xFF55FF, kYellow,  kWhite};
    Screen s;
    for (int i = 0; i < 16; ++i) {
        s.font.glyph[0xDB].fill(0xFF);
        s.put(i, 0, 0xDB, uint8_t(i));             // foreground i
        s.put(i, 1, 0x20, uint8_t((i & 7) << 4));  // background i (0..7)
    }
    s.render();
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(s.dot(i, 0, 4, 8), want[i]) << "foreground " << i;
        EXPECT_EQ(s.dot(i, 1, 4, 8), want[i & 7]) << "background " << (i & 7);
    }
    EXPECT_EQ(host::dac_rgb({21, 42, 63}), 0x55AAFFu);
    EXPECT_EQ(host::dac_rgb({1, 32, 62}), 0x0482FBu);  // rounded to the nearest level
}

TEST(VgaRender, BlinkBitHidesTheForegroundInTheOffPhase) {
    Screen s;
    s.font.glyph[0xDB].fill(0xFF);
    s.put(0, 0, 0xDB, 0x9E);  // blinking yellow on blue
    s.put(1, 0, 0xDB, 0x1E);  // the same, steady
    s.put(2, 0, 0x20, 0xF0);  // bit 7 blinks; the background stays light grey, not white

    s.render({true, true});
    EXPECT_EQ(s.dot(0, 0, 3, 3), kYellow);
    EXPECT_EQ(s.dot(0, 0, 8, 3), kYellow);  // DBh: the ninth dot blinks with the glyph
    EXPECT_EQ(s.dot(2, 0, 3, 3), kGrey);

    s.render({false, true});
    EXPECT_EQ(s.dot(0, 0, 3, 3), kBlue);
    EXPECT_EQ(s.dot(0, 0, 8, 3), kBlue);
    EXPECT_EQ(s.dot(1, 0, 3, 3), kYellow);
    EXPECT_EQ(s.dot(2, 0, 3, 3), kGrey);
}

TEST(VgaRender, BlinkRates) {
    struct Case {
        uint64_t frame;
        bool chars, cursor;
        uint64_t next;
    };
    const Case cases[] = {
        {0, true, true, 16},      {15, true, true, 16},   {16, true, false, 32},
        {31, true, false, 32},    {32, false, true, 48},  {47, false, true, 48},
        {48, false, false, 64},   {63, false, false, 64}, {64, true, true, 80},
        {6400, true, true, 6416},
    };
    for (const auto& c : cases) {
        auto p = host::blink_phase(c.frame);
        EXPECT_EQ(p.chars_visible, c.chars) << "frame " << c.frame;
        EXPECT_EQ(p.cursor_visible, c.cursor) << "frame " << c.frame;
        EXPECT_EQ(host::next_blink_change(c.frame), c.next) << "frame " << c.frame;
    }
}

TEST(VgaRender, CursorShapes) {
    struct Case {
        uint16_t shape;
        bool visible;
        int first, last;
    };
    const Case cases[] = {
        {0x0607, true, 13, 14},  // the BIOS's underline
        {0x0007, true, 0, 14},   // full block in the old 8-line form
        {0x0003, true, 0, 6},    // upper half
        {0x0407, true, 7, 14},   // lower half
        {0x0606, true, 11, 12},  // one line of eight
        {0x0D0E, true, 13, 14},  // lines of the 16-line cell, taken as they are
        {0x000F, true, 0, 15},
        {0x0E1F, true, 14, 15},  // an end past the cell stops at its last line
        {0x0100, false, 0, 0},   // the game's CursorOff
        {0x0706, false, 0, 0},   // start after end
        {0x2607, false, 0, 0},   // the cursor-off bit
        {0x2000, false, 0, 0},
        {0x1011, false, 0, 0},  // starts below the cell
    };
    for (const auto& c : cases) {
        auto l = host::cursor_lines(c.shape);
        EXPECT_EQ(l.visible, c.visible) << std::hex << c.shape;
        if (!c.visible) continue;
        EXPECT_EQ(l.first, c.first) << std::hex << c.shape;
        EXPECT_EQ(l.last, c.last) << std::hex << c.shape;
    }
}

TEST(VgaRender, CursorInItsCellAndPhase) {
    Screen s;
    s.frame.cursor_shape = 0x0607;
    s.frame.cursor_col = 79;
    s.frame.cursor_row = 24;
    s.put(79, 24, 0x20, 0x9E);  // a blinking cell: the cursor does not blink with it
    auto expect_cursor = [&](bool shown) {
        for (int l = 0; l < 16; ++l)
            for (int dx = 0; dx < 9; ++dx)
                ASSERT_EQ(s.dot(79, 24, dx, l), shown && (l == 13 || l == 14) ? kYellow : kBlue)
                    << "line " << l << " dot " << dx;
        for (int l = 0; l < 16; ++l) {
            ASSERT_EQ(s.dot(78, 24, 8, l), kBlack);
            ASSERT_EQ(s.dot(79, 23, 0, l), kBlack);
        }
    };
    s.render({true, true});
    expect_cursor(true);
    s.render({false, true});
    expect_cursor(true);
    s.render({true, false});
    expect_cursor(false);

    s.frame.cursor_shape = 0x0100;
    s.render({true, true});
    expect_cursor(false);

    // A cursor placed off the screen shows nowhere.
    s.frame.cursor_shape = 0x0607;
    s.frame.cursor_row = 25;
    s.frame.cursor_col = 0;
    s.render({true, true});
    expect_cursor(false);
    for (int col = 0; col < 80; ++col) ASSERT_EQ(s.dot(col, 24, 0, 13), col == 79 ? kBlue : kBlack);
}

// DAC entry 0 changes from scan line to scan line: every dot of colour 0 on
// a line takes that line's colour, background and foreground alike, and no
// other dot changes.
TEST(VgaRender, ColourZeroPerScanLine) {
    Screen s;
    s.font.glyph[0xDB].fill(0xFF);
    s.put(0, 6, 0x20, 0x07);  // black background
    s.put(1, 6, 0xDB, 0x70);  // black foreground on grey
    s.put(2, 6, 0x20, 0x17);  // blue background: never colour 0
    s.put(3, 6, 0xDB, 0x0E);  // yellow foreground on black: background hidden
    for (int y = 100; y < 104; ++y) s.frame.color0[y] = {uint8_t(y - 60), uint8_t(y - 80), 1};
    s.render();
    for (int y = 96; y < 112; ++y) {
        SCOPED_TRACE(testing::Message() << "scan line " << y);
        Pixel zero = y >= 100 && y < 104 ? host::dac_rgb(s.frame.color0[y]) : kBlack;
        EXPECT_EQ(s.at(0 * 9 + 4, y), zero);
        EXPECT_EQ(s.at(1 * 9 + 4, y), zero);
        EXPECT_EQ(s.at(2 * 9 + 4, y), kBlue);
        EXPECT_EQ(s.at(3 * 9 + 4, y), kYellow);
        EXPECT_EQ(s.at(3 * 9 + 8, y), kYellow) << "ninth dot of DBh";
        EXPECT_EQ(s.at(4 * 9 + 8, y), zero);
        EXPECT_EQ(s.at(719, y), zero);
    }
    EXPECT_NE(host::dac_rgb(s.frame.color0[100]), host::dac_rgb(s.frame.color0[101]));
}

// The picture as attribute colours: each dot, looked up in the line's
// palette (colour 0 from the line, the rest the text palette's), is the
// picture's dot, in every blink phase, with the cursor, blinking text,
// line-drawing codes and colour 0 changing from line to line; and drawing
// some lines leaves the others as they were.
TEST(VgaRender, AttributeColoursOfEveryDot) {
    Screen s;
    for (int i = 0; i < 4000; i += 2) {
        s.frame.page[size_t(i)] = uint8_t(i * 7 / 2);
        s.frame.page[size_t(i + 1)] = uint8_t(i * 13 / 2 + 1);
    }
    s.frame.cursor_shape = 0x0607;
    s.frame.cursor_row = 12;
    s.frame.cursor_col = 40;
    for (int y = 0; y < 400; ++y) s.frame.color0[size_t(y)] = {uint8_t(y % 64), uint8_t(y / 8), 7};
    auto indices = std::make_unique<host::IndexImage>();
    for (const host::BlinkPhase blink :
         {host::BlinkPhase{true, true}, host::BlinkPhase{false, true},
          host::BlinkPhase{true, false}, host::BlinkPhase{false, false}}) {
        SCOPED_TRACE(testing::Message() << "characters " << blink.chars_visible << ", cursor "
                                        << blink.cursor_visible);
        s.render(blink);
        indices->fill(99);
        host::render_vga_indices(s.frame, s.font, blink, 0, 400, indices.get());
        for (int y = 0; y < 400; ++y) {
            for (int x = 0; x < 720; ++x) {
                const uint8_t i = (*indices)[size_t(y * 720 + x)];
                ASSERT_LT(i, 16) << "dot " << x << " of line " << y;
                const Pixel want = i == 0 ? host::dac_rgb(s.frame.color0[size_t(y)])
                                          : host::dac_rgb(host::text_palette(i));
                ASSERT_EQ(s.at(x, y), want) << "dot " << x << " of line " << y;
            }
        }
    }
    indices->fill(99);
    host::render_vga_indices(s.frame, s.font, {}, 190, 200, indices.get());
    for (int y = 0; y < 400; ++y)
        ASSERT_EQ((*indices)[size_t(y * 720 + 5)] == 99, y < 190 || y >= 200) << "line " << y;
}

TEST(VgaRender, PictureFillsWindowsByWholeFactors) {
    struct Case {
        int w, h;
        bool aspect;
        host::Placement want;
    };
    const Case cases[] = {
        {720, 400, false, {0, 0, 720, 400}},
        {1440, 800, false, {0, 0, 1440, 800}},
        {1500, 820, false, {30, 10, 1440, 800}},
        {1920, 1080, false, {240, 140, 1440, 800}},
        {2160, 1200, false, {0, 0, 2160, 1200}},
        {700, 400, false, {0, 6, 700, 388}},  // smaller than the picture
        {720, 300, false, {90, 0, 540, 300}},
        {720, 540, true, {0, 0, 720, 540}},    // 4:3 at once: lines not all alike
        {1067, 800, true, {0, 0, 1067, 800}},  // every line twice
        {1920, 1080, true, {426, 140, 1067, 800}},
        {1600, 1200, true, {0, 0, 1600, 1200}},  // every line three times
        {1000, 800, true, {0, 25, 1000, 750}},
        {640, 800, true, {0, 160, 640, 480}},
        {0, 0, false, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        auto p = host::place_picture(c.w, c.h, c.aspect);
        EXPECT_EQ(p, c.want) << c.w << "x" << c.h << (c.aspect ? " 4:3" : "") << " gave " << p.x
                             << "," << p.y << " " << p.w << "x" << p.h;
    }
    // A window at its own zoom is filled exactly.
    for (bool aspect : {false, true}) {
        for (int scale = 1; scale <= 4; ++scale) {
            auto win = host::window_size(scale, aspect);
            auto p = host::place_picture(win.w, win.h, aspect);
            EXPECT_EQ(p, (host::Placement{0, 0, win.w, win.h})) << scale << (aspect ? " 4:3" : "");
        }
    }
    EXPECT_EQ(host::window_size(2, false), (host::Placement{0, 0, 1440, 800}));
    EXPECT_EQ(host::window_size(2, true), (host::Placement{0, 0, 1067, 800}));
}

// The lines of one text row, or of one scan line.
host::ScanLines row_lines(std::initializer_list<int> rows) {
    host::ScanLines l;
    for (int r : rows)
        for (int i = 0; i < 16; ++i) l.set(size_t(r * 16 + i));
    return l;
}

TEST(VgaRender, ChangedLinesOfANewFrame) {
    using host::BlinkPhase;
    const BlinkPhase on{true, true}, chars_off{false, true}, cursor_off{true, false};
    struct Case {
        const char* what;
        void (*change)(Screen&);
        BlinkPhase before, after;
        host::ScanLines want;
    };
    auto line = [](int y) {
        host::ScanLines l;
        l.set(size_t(y));
        return l;
    };
    const Case cases[] = {
        {"nothing", [](Screen&) {}, on, on, {}},
        {"a character", [](Screen& s) { s.put(5, 3, 'A', 0x07); }, on, on, row_lines({3})},
        {"a colour", [](Screen& s) { s.put(79, 24, 0x20, 0x17); }, on, on, row_lines({24})},
        {"colour 0 of one line",
         [](Screen& s) {
             s.frame.color0[123] = {1, 2, 3};
         },
         on, on, line(123)},
        {"the cursor moves to another row",
         [](Screen& s) {
             s.frame.cursor_shape = 0x0607;
             s.frame.cursor_row = 7;
         },
         on, on, row_lines({2, 7})},  // from row 2 to row 7
        {"the cursor moves", [](Screen& s) { s.frame.cursor_col = 9; }, on, on, row_lines({2})},
        {"the cursor blinks off", [](Screen&) {}, on, cursor_off, row_lines({2})},
        {"blinking text blinks off", [](Screen&) {}, on, chars_off, row_lines({4, 20})},
        {"the frame number alone", [](Screen& s) { s.frame.number += 1000; }, on, on, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Screen before;
        before.frame.cursor_shape = 0x0607;  // an underline on row 2
        before.frame.cursor_row = 2;
        before.frame.cursor_col = 4;
        before.put(3, 4, 'B', 0x87);  // blinking text on rows 4 and 20
        before.put(70, 20, 'C', 0x8F);
        Screen after;
        after.frame = before.frame;
        c.change(after);
        const host::ScanLines got =
            host::changed_lines(before.frame, c.before, after.frame, c.after);
        EXPECT_EQ(got, c.want);
        // Drawing only those lines over the old picture gives the new one.
        before.render(c.before);
        host::render_vga_lines(after.frame, after.font, c.after, 0, 400, after.image.get());
        for (int y = 0; y < 400; ++y)
            if (got.test(size_t(y)))
                host::render_vga_lines(after.frame, after.font, c.after, y, y + 1,
                                       before.image.get());
        EXPECT_TRUE(*before.image == *after.image);
    }
}

TEST(VgaRender, RunsOfChangedLines) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, int>> set;  // [first, end) ranges
        int gap, max;
        std::vector<host::LineRun> want;
    };
    const Case cases[] = {
        {"none", {}, 8, 8, {}},
        {"all", {{0, 400}}, 8, 8, {{0, 400}}},
        {"one line", {{399, 400}}, 8, 8, {{399, 400}}},
        {"two apart", {{10, 20}, {40, 50}}, 8, 8, {{10, 20}, {40, 50}}},
        {"two close are one", {{10, 20}, {27, 30}}, 8, 8, {{10, 30}}},
        {"a gap of exactly the limit", {{10, 20}, {28, 30}}, 8, 8, {{10, 20}, {28, 30}}},
        {"out of room: the last run reaches on",
         {{0, 1}, {20, 21}, {40, 41}},
         8,
         2,
         {{0, 1}, {20, 41}}},
        {"no room at all", {{0, 1}}, 8, 0, {}},
    };
    for (const auto& c : cases) {
        host::ScanLines lines;
        for (auto [a, b] : c.set)
            for (int y = a; y < b; ++y) lines.set(size_t(y));
        host::LineRun runs[8];
        const int n = host::line_runs(lines, c.gap, runs, c.max);
        EXPECT_EQ(std::vector<host::LineRun>(runs, runs + n), c.want) << c.what;
    }
}

TEST(VgaRender, WhereABandOfLinesGoes) {
    struct Case {
        host::Placement picture;
        int first, end;
        host::Placement want;
    };
    const Case cases[] = {
        {{0, 0, 720, 400}, 0, 400, {0, 0, 720, 400}},
        {{0, 0, 1440, 800}, 100, 126, {0, 200, 1440, 52}},
        {{30, 10, 1440, 800}, 399, 400, {30, 808, 1440, 2}},
        {{426, 140, 1067, 800}, 16, 32, {426, 172, 1067, 32}},  // 4:3, lines twice
        {{0, 0, 720, 540}, 0, 16, {}},                          // 4:3 at once
        {{0, 6, 700, 388}, 0, 16, {}},                          // smaller than the picture
        {{0, 0, 1440, 800}, 10, 10, {}},
        {{0, 0, 1440, 800}, 390, 401, {}},
        {{}, 0, 16, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(host::band_placement(c.picture, c.first, c.end), c.want)
            << c.picture.w << "x" << c.picture.h << " lines " << c.first << ".." << c.end;
}

// The zoom of a new window: the one asked for, else the largest whose
// window fits the usable area of the display, down to 1.
TEST(VgaRender, ZoomOfANewWindow) {
    struct Case {
        int requested;
        bool aspect;
        int w, h, want;
    };
    const Case cases[] = {
        {0, false, 1024, 768, 1},   // 1440x800 would not fit
        {0, false, 1024, 740, 1},   // less the panels
        {0, false, 1440, 800, 2},   // exactly
        {0, false, 1920, 1050, 2},  // 2160x1200 would not
        {0, false, 2560, 1400, 3},      {0, false, 3840, 2100, 5},
        {0, false, 700, 380, 1},  // smaller than the picture: still 1
        {0, false, 100000, 100000, 16}, {0, true, 1024, 768, 1},
        {0, true, 1100, 810, 2},                                   // 4:3 at 2 is 1067x800
        {0, true, 1600, 1200, 3},       {3, false, 1024, 768, 3},  // asked for: as asked
        {1, false, 3840, 2100, 1},      {0, false, 0, 0, 2},       // the display's area unknown
    };
    for (const auto& c : cases)
        EXPECT_EQ(host::pick_zoom(c.requested, c.aspect, c.w, c.h), c.want)
            << c.requested << (c.aspect ? " 4:3 " : " ") << c.w << "x" << c.h;
}

}  // namespace
