// The game's icon: one grid, drawn as SVG, PNG and the window's pixels.
#include <gtest/gtest.h>
#include <zlib.h>

#include <string>

#include "host/common/icon.h"

namespace {

// Reads four bytes with the highest first, the order PNG uses for its numbers: 00 00 01 00 gives
// 256. Each char goes through uint8_t first, since a signed char of 0x80 or more would spread its
// sign over the upper bits.
uint32_t be32(const std::string& s, size_t at) {
    return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 |
           uint32_t(uint8_t(s[at + 2])) << 8 | uint8_t(s[at + 3]);
}

TEST(Icon, ThePngHoldsTheGridAtItsSize) {
    for (int size : {16, 48, 256}) {
        const std::string png = host::icon::png(size);
        ASSERT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
        EXPECT_EQ(png.substr(12, 4), "IHDR");
        // After the 8-byte signature come the chunk's length and type, 4 bytes each, so the
        // header's data starts at 16.
        EXPECT_EQ(be32(png, 16), uint32_t(size));
        EXPECT_EQ(be32(png, 20), uint32_t(size));
        EXPECT_EQ(png[24], 8);  // bits
        EXPECT_EQ(png[25], 6);  // RGBA
        // The image data unpacks to the pixels, row by row after a filter byte.
        const size_t idat = png.find("IDAT");
        ASSERT_NE(idat, std::string::npos);
        // A chunk's length stands just before its type. Only this first IDAT is unpacked, so it
        // must hold the whole image.
        const uint32_t len = be32(png, idat - 4);
        std::string raw(size_t(size) * (1 + 4 * size_t(size)), '\0');
        uLongf raw_len = uLongf(raw.size());
        ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(raw.data()), &raw_len,
                             reinterpret_cast<const Bytef*>(png.data() + idat + 4), len),
                  Z_OK);
        ASSERT_EQ(raw_len, raw.size());
        const auto px = host::icon::pixels(size);
        // One row per grid cell, at column 1: the offset skips the filter byte and the first
        // pixel's four bytes.
        for (int y = 0; y < size; y += size / 16) {
            const uint32_t c = px[size_t(y) * size_t(size) + 1];
            const size_t at = size_t(y) * (1 + 4 * size_t(size)) + 1 + 4;
            EXPECT_EQ(uint8_t(raw[at]), (c >> 16) & 0xFF) << size << " " << y;
            EXPECT_EQ(uint8_t(raw[at + 3]), c >> 24) << size << " " << y;
        }
        EXPECT_EQ(png.substr(png.size() - 8, 4), "IEND");
    }
}

TEST(Icon, TheSvgHasACellForEachPixelOfTheGridThatShows) {
    const std::string svg = host::icon::svg();
    int cells = 0, shown = 0;
    for (size_t at = svg.find("<rect"); at != std::string::npos; at = svg.find("<rect", at + 1))
        ++cells;
    for (int y = 0; y < host::icon::kGrid; ++y)
        for (int x = 0; x < host::icon::kGrid; ++x) shown += (host::icon::cell(x, y) >> 24) != 0;
    EXPECT_EQ(cells, shown);
    // 256 cells less four corners: 252.
    EXPECT_EQ(shown, 16 * 16 - 4) << "the corners are left out";
    EXPECT_NE(svg.find("viewBox=\"0 0 16 16\""), std::string::npos);
}

}  // namespace
