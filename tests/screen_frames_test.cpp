// Frames, filled boxes and centred texts, checked cell by cell over the whole
// page so that a stray store anywhere shows.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>

#include "platform/machine.h"
#include "screen/kv_uti.h"
#include "screen/kv_utic.h"

namespace {

using Page = std::array<uint8_t, 4000>;

// Takes the whole text page of 80 x 25 cells at 2 bytes each, read from offset 0; the fixture sets
// VIDEO_OFFS to 0 to match.
Page read_page() {
    Page p{};
    for (uint16_t i = 0; i < p.size(); ++i) p[i] = vram_peek(i);
    return p;
}

// The corners run clockwise from the top left. The two styles below are filled by position, so the
// order of the fields matters.
struct Style {
    uint8_t h, v, tl, tr, br, bl;
};
// Line-drawing characters of code page 437.
constexpr Style kSingle{0xC4, 0xB3, 0xDA, 0xBF, 0xD9, 0xC0};
constexpr Style kDouble{0xCD, 0xBA, 0xC9, 0xBB, 0xBC, 0xC8};

// The page as it should look, built up from what the cases describe.
struct Expected {
    Page p{};
    // A row is 160 bytes, with the character on the even byte and the attribute after it: cell
    // (39, 12) is at 160 * 12 + 78 = 1998. Nothing checks the range.
    void cell(int x, int y, uint8_t ch, uint8_t attr) {
        p[160 * y + 2 * x] = ch;
        p[160 * y + 2 * x + 1] = attr;
    }
    // Frame from (x0, y0) to (x1, y1) inclusive.
    void border(int x0, int y0, int x1, int y1, const Style& s, uint8_t attr) {
        // The edges leave the corners out. A frame 2 wide and 2 high runs neither loop and is just
        // its four corners.
        for (int x = x0 + 1; x < x1; ++x) {
            cell(x, y0, s.h, attr);
            cell(x, y1, s.h, attr);
        }
        for (int y = y0 + 1; y < y1; ++y) {
            cell(x0, y, s.v, attr);
            cell(x1, y, s.v, attr);
        }
        cell(x0, y0, s.tl, attr);
        cell(x1, y0, s.tr, attr);
        cell(x1, y1, s.br, attr);
        cell(x0, y1, s.bl, attr);
    }
    // Both ends are inclusive, and an end before its start fills nothing. Boxes without inside
    // columns and empty texts rely on that.
    void fill(int x0, int y0, int x1, int y1, uint8_t ch, uint8_t attr) {
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) cell(x, y, ch, attr);
    }
    // Sets characters only, so the attributes stay as an earlier fill() or the background left
    // them.
    void chars(int x0, int y, const std::string& s) {
        for (size_t i = 0; i < s.size(); ++i)
            p[160 * y + 2 * (x0 + i)] = static_cast<uint8_t>(s[i]);
    }
};

void expect_page(const Expected& e) {
    const Page now = read_page();
    // Stops at the first wrong cell. The ASSERT leaves only this function, so the calling test
    // goes on to its next case.
    for (size_t i = 0; i < now.size(); i += 2) {
        ASSERT_TRUE(now[i] == e.p[i] && now[i + 1] == e.p[i + 1])
            << "cell (" << (i / 2) % 80 << ", " << i / 160 << "): got " << int(now[i]) << "/"
            << int(now[i + 1]) << ", want " << int(e.p[i]) << "/" << int(e.p[i + 1]);
    }
}

class ScreenFrames : public ::testing::Test {
  protected:
    void SetUp() override {
        pc::reset(pc::Options{pc::TimeMode::Virtual, 0, pc::from_ms(60000)});
        VIDEO_OFFS = 0;
        background();
    }
    void TearDown() override { pc::power_off(); }
    // A background whose attribute differs per row, to show what a text keeps.
    void background() {
        // The attributes run from 0x30 to 0x48, one for each row, so an attribute taken from the
        // wrong row is noticed.
        for (uint8_t y = 0; y < 25; ++y) Zeile('.', static_cast<uint8_t>(0x30 + y), y);
        // The expected page starts from what was really drawn, so Zeile() itself is not under
        // test. Each looped case calls background() again to drop the previous case from both the
        // screen and `want`.
        want.p = read_page();
    }
    Expected want;
};

struct CenteredCase {
    int length;
    int frame_left, frame_right;  // columns; rows are always 11 to 13
};

TEST_F(ScreenFrames, CenterRahmenTextFramesTheTextExactly) {
    // Length 4 makes a frame 6 wide, starting at (80 - 6) / 2 = 37 and ending at 42. Length 5
    // makes 7, starting at 36. Length 78 takes the full width.
    const CenteredCase cases[] = {{4, 37, 42}, {5, 36, 42}, {31, 23, 55}, {0, 39, 40}, {78, 0, 79}};
    for (const CenteredCase& c : cases) {
        SCOPED_TRACE(c.length);
        background();
        std::string text;
        for (int i = 0; i < c.length; ++i) text += static_cast<char>('A' + i % 26);
        Center_Rahmen_Text(text.c_str(), 1, 0x0F, ' ', 0x1E);

        // Fill, border and text are laid down in this order because the text has to overwrite the
        // fill. For length 0 the fill runs from 40 to 39 and is empty.
        want.fill(c.frame_left + 1, 12, c.frame_right - 1, 12, ' ', 0x1E);
        want.border(c.frame_left, 11, c.frame_right, 13, kSingle, 0x0F);
        want.chars(c.frame_left + 1, 12, text);
        expect_page(want);
    }
}

TEST_F(ScreenFrames, CenterRahmenTextFitsEveryLengthUpTo78) {
    for (int n = 0; n <= 78; ++n) {
        SCOPED_TRACE(n);
        background();
        const std::string text(static_cast<size_t>(n), '\xB2');
        Center_Rahmen_Text(text.c_str(), 2, 0x4F, '\xB0', 0x17);
        // Division rounds down, so an odd remainder goes to the right: for n = 5, 36 columns stay
        // free on the left and 37 on the right.
        const int left = (80 - (n + 2)) / 2;
        // The text is one repeated character that fills the whole inside, so the 0xB0 passed as
        // background must not appear anywhere.
        want.fill(left + 1, 12, left + n, 12, 0xB2, 0x17);
        want.border(left, 11, left + n + 1, 13, kDouble, 0x4F);
        expect_page(want);
    }
}

struct BoxCase {
    uint8_t easydouble, rahmenattr, hinterzeichen, hinterattr, x, y, w, h;
};

TEST_F(ScreenFrames, RahmenBoxFillsTheInsideAndFramesIt) {
    const BoxCase cases[] = {
        {1, 0x0F, ' ', 0x1E, 22, 7, 36, 10},  // the pause box's shape
        {1, 0x0F, ' ', 0x0E, 0, 0, 80, 25},   // the whole screen
        {1, 0x2A, '#', 0x13, 70, 20, 2, 3},   // narrowest: no inside columns
        {2, 0x0C, 0xB1, 0x71, 5, 5, 3, 3},    // a single inside cell
    };
    for (const BoxCase& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << int(c.x) << "," << int(c.y) << " " << int(c.w) << "x" << int(c.h));
        background();
        RahmenBox(c.easydouble, c.rahmenattr, c.hinterzeichen, c.hinterattr, c.x, c.y, c.w, c.h);
        // Last column and row, inclusive: the first box spans columns 22 to 57 and rows 7 to 16.
        // The sums are done in int, so the uint8_t fields cannot wrap.
        const int right = c.x + c.w - 1, bottom = c.y + c.h - 1;
        want.fill(c.x + 1, c.y + 1, right - 1, bottom - 1, c.hinterzeichen, c.hinterattr);
        want.border(c.x, c.y, right, bottom, c.easydouble == 1 ? kSingle : kDouble, c.rahmenattr);
        expect_page(want);
    }
}

// A frame leaves its inside alone; only easydouble 1 selects the single
// line, every other value the double one.
TEST_F(ScreenFrames, RahmenFramesAndLeavesTheInsideAlone) {
    const struct {
        uint8_t easydouble, attr, x, y, w, h;
    } cases[] = {
        {0, 0x07, 10, 4, 6, 5},  {1, 0x07, 10, 4, 6, 5},   {2, 0x07, 10, 4, 6, 5},
        {3, 0x07, 10, 4, 6, 5},  {255, 0x07, 10, 4, 6, 5}, {1, 0x1F, 0, 0, 80, 25},
        {1, 0x1F, 40, 20, 2, 2},  // four corners
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.easydouble) << ": " << int(c.x) << "," << int(c.y)
                                        << " " << int(c.w) << "x" << int(c.h));
        background();
        Rahmen(c.easydouble, c.attr, c.x, c.y, c.w, c.h);
        // There is no fill() here, so any change inside the frame shows up as a difference from
        // the background.
        want.border(c.x, c.y, c.x + c.w - 1, c.y + c.h - 1, c.easydouble == 1 ? kSingle : kDouble,
                    c.attr);
        expect_page(want);
    }
}

TEST_F(ScreenFrames, CenterTextXNoAttrCentresAndKeepsAttributes) {
    struct Case {
        int length, start;
    };
    // The start is (80 - length) / 2 rounded down, with no allowance for a frame. On row 24 a text
    // of 80 ends in the page's last cell.
    for (const Case c : {Case{0, 40}, {1, 39}, {4, 38}, {5, 37}, {79, 0}, {80, 0}}) {
        SCOPED_TRACE(c.length);
        background();
        std::string text;
        for (int i = 0; i < c.length; ++i) text += static_cast<char>('a' + i % 26);
        CenterTextX_noAttr(text.c_str(), 24);
        want.chars(c.start, 24, text);
        expect_page(want);
    }
}

TEST_F(ScreenFrames, CenterTextXnRahmenBoxDrawsTheBoxThenTheText) {
    CenterTextXn_RahmenBox("OK?", 3, 1, 0x0F, ' ', 0x1E, 30, 2, 20, 3);
    want.fill(31, 3, 48, 3, ' ', 0x1E);
    // x 30 and width 20 end at column 49. The text starts at (80 - 3) / 2 = 38, counted from the
    // page and not from the box.
    want.border(30, 2, 49, 4, kSingle, 0x0F);
    want.chars(38, 3, "OK?");
    expect_page(want);
}

TEST_F(ScreenFrames, TheTextIsCentredOnTheRowEvenOutsideTheBox) {
    // The text row is its own argument; here it lies below the box.
    CenterTextXn_RahmenBox("Hi", 10, 2, 0x0F, ' ', 0x1E, 0, 0, 4, 3);
    want.fill(1, 1, 2, 1, ' ', 0x1E);
    want.border(0, 0, 3, 2, kDouble, 0x0F);
    // Row 10 lies outside the box, so these two characters keep the background's attribute 0x3A
    // and not the box's 0x1E.
    want.chars(39, 10, "Hi");
    expect_page(want);
}

}  // namespace
