// The text-page primitives: cells, runs, rectangles, rows, columns, fills by
// offset, inversion, the cursor, the display start and the retrace wait.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "platform/machine.h"
#include "screen/kv_uti.h"

namespace {

// Runs the text-page routines on an emulated machine and compares video memory byte for byte with
// an expected image. SetUp fills the memory with a pattern and copies it into want; a test then
// calls a routine, enters the stores it expects through expect_cell, and
// expect_unchanged_except_expected compares the two. As want starts as a copy, a store too many
// fails just like a missing one. The cursor, display start and retrace tests read the machine's
// own state instead. The drawing offset and the cursor variables outlive a test, so SetUp sets
// them before each one.
constexpr uint16_t kPage = 4000;

// Reads page 0 whatever VIDEO_OFFS holds. A row is 160 bytes and a cell two, so (1, 0) is byte 2.
uint8_t ch_at(uint8_t x, uint8_t y) {
    return vram_peek(static_cast<uint16_t>(160 * y + 2 * x));
}

// The first two pages and a little beyond, as raw bytes.
using Memory = std::array<uint8_t, 2 * kPage + 64>;
// The 64 bytes beyond page 1 catch text that runs off its end at byte 8000.
Memory dump() {
    Memory m{};
    for (uint16_t i = 0; i < m.size(); ++i) m[i] = vram_peek(i);
    return m;
}

// Fills the memory with a pattern no routine writes by chance, so that every
// stray store shows in a comparison with an expected image.
void scribble() {
    // The factor 7 is odd, so the pattern repeats only after 256 bytes. Bytes 4000 apart differ by
    // 7 * 4000 mod 256 = 96 before the XOR, so the two pages differ at every offset and a page
    // copy can't go unnoticed.
    for (uint16_t i = 0; i < Memory{}.size(); ++i)
        vram_poke(i, static_cast<uint8_t>(0x80 ^ (i * 7)));
}

class ScreenPage : public ::testing::Test {
  protected:
    void SetUp() override {
        pc::reset(pc::Options{pc::TimeMode::Virtual, 0, pc::from_ms(60000)});
        VIDEO_OFFS = 0;
        CURSORFLAG = 1;
        CURSORSHAPE = 0;
        // The order matters: want must be taken after the pattern is in place and before the test
        // draws.
        scribble();
        want = dump();
    }
    void TearDown() override {
        VIDEO_OFFS = 0;
        pc::power_off();
    }
    // The expected image: what was there want, with these cells changed.
    void expect_cell(uint16_t off, uint8_t ch, uint8_t attr) {
        // The offset counts bytes from the start of page 0, with the character at the even byte
        // and the attribute behind it. It isn't checked, so it must stay below the array's last
        // byte.
        want[off] = ch;
        want[off + 1] = attr;
    }
    void expect_unchanged_except_expected() {
        const Memory now = dump();
        for (size_t i = 0; i < now.size(); ++i) {
            // Stops at the first wrong byte, but leaves only this helper, not the calling test.
            // Byte 4162 is reported as cell 1,1 of page 1: 4162 % 4000 = 162, 162 / 2 % 80 = 1 and
            // 162 / 160 = 1.
            ASSERT_EQ(now[i], want[i]) << "byte " << i << " (cell " << (i % kPage) / 2 % 80 << ","
                                       << (i % kPage) / 160 << " of page " << i / kPage << ")";
        }
    }
    Memory want{};
};

TEST_F(ScreenPage, WriteXYRunsOnIntoTheNextRow) {
    WriteXY("abc", 0x1E, 78, 5);
    expect_cell(160 * 5 + 156, 'a', 0x1E);
    expect_cell(160 * 5 + 158, 'b', 0x1E);
    expect_cell(160 * 6, 'c', 0x1E);
    expect_unchanged_except_expected();
}

// Nothing is clipped: column 79 of row 24 is byte 3998, and the next cell, 4000, already belongs
// to page 1. Callers have to limit the length themselves.
TEST_F(ScreenPage, WriteXYPassesRow24IntoTheMemoryBehindThePage) {
    WriteXY("xyz", 0x07, 79, 24);
    expect_cell(3998, 'x', 0x07);
    expect_cell(4000, 'y', 0x07);
    expect_cell(4002, 'z', 0x07);
    expect_unchanged_except_expected();
}

TEST_F(ScreenPage, EmptyStringsChangeNothing) {
    WriteXY("", 0x1E, 10, 10);
    WriteXY_noAttr("", 10, 10);
    expect_unchanged_except_expected();
}

TEST_F(ScreenPage, WriteXYNoAttrKeepsEveryAttribute) {
    // Lays attribute 1Eh under columns 40 to 43 only. The five-character text then runs one cell
    // further, where the pattern's attribute has to survive.
    WriteXY("    ", 0x1E, 40, 12);
    // The literal is split because a hex escape takes every hex digit that follows, and the c
    // would become part of it.
    WriteXY_noAttr(
        "dr\x81"
        "ck",
        40, 12);
    const char* text =
        "dr\x81"
        "ck";
    for (uint8_t i = 0; i < 5; ++i) {
        expect_cell(static_cast<uint16_t>(160 * 12 + 80 + 2 * i), static_cast<uint8_t>(text[i]),
                    i < 4 ? 0x1E : want[160 * 12 + 80 + 2 * i + 1]);
    }
    expect_unchanged_except_expected();
}

TEST_F(ScreenPage, StringBytesAreUnsigned) {
    // CP437 bytes above 7Fh must reach the page as they are.
    WriteXY("\xDB\xB0\xFF", 0x0F, 0, 0);
    EXPECT_EQ(ch_at(0, 0), 0xDB);
    EXPECT_EQ(ch_at(1, 0), 0xB0);
    EXPECT_EQ(ch_at(2, 0), 0xFF);
}

TEST_F(ScreenPage, SingleCellsReadBackWhatWasWritten) {
    PutCharXY(0xDC, 0x05, 10, 3);
    EXPECT_EQ(GetCharXY(10, 3), 0xDC);
    EXPECT_EQ(GetAttributXY(10, 3), 0x05);
    PutAttributXY(0x4F, 10, 3);
    EXPECT_EQ(GetCharXY(10, 3), 0xDC);
    EXPECT_EQ(GetAttributXY(10, 3), 0x4F);
    expect_cell(160 * 3 + 20, 0xDC, 0x4F);
    // Byte 4100 is column 50 of page 1's top row.
    PutCharOffset('Q', 0x70, 4100);  // a raw offset: page 1, no page offset added
    expect_cell(4100, 'Q', 0x70);
    expect_unchanged_except_expected();
}

TEST_F(ScreenPage, CoordinateRoutinesDrawOnThePageAtVideoOffs) {
    VIDEO_OFFS = kPage;
    PutCharXY('A', 0x01, 0, 0);
    // C lands at byte 8000, behind page 1, in the spare bytes that dump also covers.
    WriteXY("BC", 0x02, 79, 24);
    Zeile('D', 0x03, 1);
    // Read back while VIDEO_OFFS still selects page 1, since the reading routines add it too.
    EXPECT_EQ(GetCharXY(0, 0), 'A');
    EXPECT_EQ(GetAttributXY(79, 24), 0x02);
    // Raw-offset routines ignore it.
    FillScreen('E', 0x04, 0, 2);
    VIDEO_OFFS = 0;

    expect_cell(kPage, 'A', 0x01);
    expect_cell(kPage + 3998, 'B', 0x02);
    expect_cell(kPage + 4000, 'C', 0x02);
    for (uint16_t x = 0; x < 80; ++x) expect_cell(kPage + 160 + 2 * x, 'D', 0x03);
    expect_cell(0, 'E', 0x04);
    expect_unchanged_except_expected();
}

// A box fills exactly its rectangle: none for a width of 0, whole rows at
// the full width.
TEST_F(ScreenPage, BoxFillsExactlyItsRectangle) {
    // The case of width 0 has a height of 10, so a loop that draws before it tests the width would
    // show. The last case ends exactly at byte 3999.
    const struct {
        uint8_t ch, attr, x, y, w, h;
    } cases[] = {
        {'#', 0x2A, 5, 3, 4, 2},
        {'#', 0x2A, 5, 3, 0, 10},
        {' ', 0x1F, 0, 23, 80, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << int(c.x) << "," << int(c.y) << " " << int(c.w) << "x" << int(c.h));
        // A fresh pattern for each case keeps the previous box out of the comparison.
        scribble();
        want = dump();
        Box(c.ch, c.attr, c.x, c.y, c.w, c.h);
        for (uint16_t y = c.y; y < c.y + c.h; ++y)
            for (uint16_t x = c.x; x < c.x + c.w; ++x) expect_cell(160 * y + 2 * x, c.ch, c.attr);
        expect_unchanged_except_expected();
    }
}

TEST_F(ScreenPage, RowAndColumnIncludeTheirEnds) {
    Zeile(0xCD, 0x0E, 24);
    Spalte(0xBA, 0x0B, 0);
    Spalte(0xBA, 0x0C, 79);
    // The expected cells follow the order of the calls, because the columns overwrite both ends of
    // row 24.
    for (uint16_t x = 0; x < 80; ++x) expect_cell(160 * 24 + 2 * x, 0xCD, 0x0E);
    for (uint16_t y = 0; y < 25; ++y) {
        expect_cell(160 * y, 0xBA, 0x0B);
        expect_cell(160 * y + 158, 0xBA, 0x0C);
    }
    expect_unchanged_except_expected();
}

TEST_F(ScreenPage, ClearScreenFillsTheWholePageAndNoMore) {
    ClearScreen(0xB1, 0x17);
    for (uint16_t off = 0; off < kPage; off += 2) expect_cell(off, 0xB1, 0x17);
    expect_unchanged_except_expected();
}

TEST_F(ScreenPage, CopyPageCopiesFourThousandBytes) {
    CopyPage(0, kPage);
    // Bytes from 8000 on must keep the pattern, so a copy rounded up to 4096 bytes would fail.
    for (uint16_t i = 0; i < kPage; ++i) want[kPage + i] = want[i];
    expect_unchanged_except_expected();
}

// Pairs a byte count with the number of cells that should change. The two fill tests share it but
// round odd counts differently.
struct FillCase {
    uint16_t anz;
    uint16_t cells;
};

TEST_F(ScreenPage, FillScreenWritesHalfTheByteCountInCells) {
    for (const FillCase c : {FillCase{0, 0}, {1, 0}, {2, 1}, {3, 1}, {4, 2}, {4000, 2000}}) {
        SCOPED_TRACE(c.anz);
        scribble();
        want = dump();
        // An odd last byte is dropped, so 3 bytes give one cell. The fill of 4000 bytes starts at
        // 160 and therefore runs on into page 1 up to byte 4159.
        FillScreen('*', 0x4E, 160, c.anz);
        for (uint16_t i = 0; i < c.cells; ++i) expect_cell(160 + 2 * i, '*', 0x4E);
        expect_unchanged_except_expected();
    }
}

TEST_F(ScreenPage, FillScreenAttributCoversTheBytesRoundedUpAndAtLeastOneCell) {
    for (const FillCase c :
         {FillCase{0, 1}, {1, 1}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {4000, 2000}}) {
        SCOPED_TRACE(c.anz);
        scribble();
        want = dump();
        // Unlike FillScreen this rounds up, so 3 bytes colour two cells, and a count of 0 still
        // colours one. A caller with nothing to colour must skip the call.
        FillScreenAttribut(0x71, 320, c.anz);
        for (uint16_t i = 0; i < c.cells; ++i) expect_cell(320 + 2 * i, want[320 + 2 * i], 0x71);
        expect_unchanged_except_expected();
    }
}

TEST_F(ScreenPage, InvertXYSwapsTheNibblesAcrossTheRowEnd) {
    PutCharXY('a', 0x1E, 79, 2);
    PutCharXY('b', 0x07, 0, 3);
    PutCharXY('c', 0x8F, 1, 3);
    InvertXY(79, 2, 3);
    EXPECT_EQ(GetAttributXY(79, 2), 0xE1);
    EXPECT_EQ(GetAttributXY(0, 3), 0x70);
    EXPECT_EQ(GetAttributXY(1, 3), 0xF8);
    EXPECT_EQ(GetCharXY(0, 3), 'b');
    // The count of 3 ends at column 1, so the attribute of column 2 must still be the pattern's.
    EXPECT_EQ(GetAttributXY(2, 3), want[160 * 3 + 5]);

    InvertXY(79, 2, 3);
    expect_cell(160 * 2 + 158, 'a', 0x1E);
    expect_cell(160 * 3, 'b', 0x07);
    expect_cell(160 * 3 + 2, 'c', 0x8F);
    expect_unchanged_except_expected();
}

TEST_F(ScreenPage, InvertXYTwiceRestoresAWholePage) {
    InvertXY(0, 0, 2000);
    // Without this check a routine that did nothing would pass.
    EXPECT_NE(dump(), want);
    InvertXY(0, 0, 2000);
    expect_unchanged_except_expected();
}

TEST_F(ScreenPage, CursorOffHidesAndCursorOnRestoresTheFirstSavedShape) {
    bios_set_cursor_shape(0x0607);
    CursorOff();
    EXPECT_EQ(CURSORFLAG, 0);
    // The high byte is the start line and the low byte the end line. A start of 1 behind an end of
    // 0 leaves no cursor to draw.
    EXPECT_EQ(bios_get_cursor_shape(), 0x0100);
    EXPECT_EQ(pc::snapshot().cursor_shape, 0x0100);
    CursorOff();  // must not save the hidden shape over the real one
    EXPECT_EQ(CURSORSHAPE, 0x0607);
    CursorOn();
    EXPECT_EQ(CURSORFLAG, 1);
    EXPECT_EQ(bios_get_cursor_shape(), 0x0607);
    CursorOn();
    EXPECT_EQ(bios_get_cursor_shape(), 0x0607);
}

TEST_F(ScreenPage, CursorOnBeforeAnyCursorOffChangesNothing) {
    bios_set_cursor_shape(0x0D0E);
    // SetUp left the flag at 1 and the saved shape at 0, so restoring regardless of the flag would
    // replace the real shape with 0.
    CursorOn();
    EXPECT_EQ(bios_get_cursor_shape(), 0x0D0E);
    EXPECT_EQ(CURSORFLAG, 1);
}

TEST_F(ScreenPage, SetCursorPosTakesColumnThenRow) {
    SetCursorPos(33, 17);
    const pc::Frame f = pc::snapshot();
    EXPECT_EQ(f.cursor_col, 33);
    EXPECT_EQ(f.cursor_row, 17);
}

TEST_F(ScreenPage, SetStartAddressCountsCells) {
    ClearScreen('0', 0x07);
    VIDEO_OFFS = kPage;
    ClearScreen('1', 0x07);
    VIDEO_OFFS = 0;
    // The argument is in cells, half the byte offset: 2000 shows the page at byte 4000.
    SetStartAddress(kPage / 2);
    EXPECT_EQ(pc::snapshot().page[0], '1');
    EXPECT_EQ(pc::snapshot().page[3998], '1');
    SetStartAddress(0);
    EXPECT_EQ(pc::snapshot().page[0], '0');
}

TEST_F(ScreenPage, WaitVRetraceReturnsAtTheStartOfTheNextRetrace) {
    WaitVRetrace();
    // Bit 3 of the VGA status port is set during vertical retrace.
    EXPECT_TRUE(inportb(0x3DA) & 0x08);
    const pc::Clocks first = pc::now();
    // Already inside a retrace: the next call must wait for the following one.
    WaitVRetrace();
    EXPECT_TRUE(inportb(0x3DA) & 0x08);
    const double frame = pc::to_seconds(pc::now() - first);
    // One frame at 70.086 Hz takes about 14.27 ms. A call that returned at once inside the current
    // retrace would give nearly 0.
    EXPECT_NEAR(frame, 1.0 / 70.086, 0.0005);
}

}  // namespace
