/*
 * Draws the icon from one table of characters, so every output shows the same picture. cell()
 * turns a table character into a colour, pixels() samples cell() at any size, svg() writes a
 * square for each visible cell, and png() wraps the result of pixels() in a PNG file, with zlib
 * doing the compression and checksums. No state is kept between calls.
 */
#include "host/common/icon.h"

#include <zlib.h>

#include <cstdio>

namespace host::icon {

namespace {

// '.' the blue ground, 'o' the worm, 'O' its head, '9' the number, ' '
// nothing (the rounded corners).
constexpr const char* kCells[kGrid] = {
    " .............. ", "................", "..oooooooooooo..", "..o..........o..",
    "..o..oooooo..o..", "..o..o....o..o..", "..o..o.99.o..o..", "..o..o.99.o..o..",
    "..o..o....o..o..", "..o..O....o..o..", "..o.......o..o..", "..oooooooooo.o..",
    ".............o..", ".ooooooooooooo..", "................", " .............. ",
};

void put32(std::string* out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out->push_back(char((v >> s) & 0xFF));
}

// The length counts the data alone, while the CRC covers the type and the data but not the length.
// `type` must have at least four characters.
void chunk(std::string* out, const char* type, const std::string& data) {
    put32(out, uint32_t(data.size()));
    std::string body(type, 4);
    body += data;
    out->append(body);
    put32(out, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
}

}  // namespace

uint32_t cell(int x, int y) {
    // The row comes first in the table; x and y must lie in 0..15, as nothing checks them here.
    switch (kCells[y][x]) {
        case '.':
            return 0xFF0000AA;  // blue
        case 'o':
            return 0xFF55FF55;  // bright green
        case 'O':
            return 0xFFFFFF55;  // yellow
        case '9':
            return 0xFFFFFFFF;  // white
        default:
            return 0x00000000;
    }
}

// Integer division picks the nearest cell up or left: at size 48, x = 47 gives 47 * 16 / 48 = 15;
// at size 8, x = 1 gives 2, so every other cell is skipped.
std::vector<uint32_t> pixels(int size) {
    std::vector<uint32_t> out(size_t(size) * size_t(size));
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            out[size_t(y) * size_t(size) + size_t(x)] = cell(x * kGrid / size, y * kGrid / size);
    return out;
}

std::string svg() {
    std::string out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"256\" height=\"256\" "
        "viewBox=\"0 0 16 16\" shape-rendering=\"crispEdges\">\n"
        "  <title>Tangled Serpent</title>\n";
    for (int y = 0; y < kGrid; ++y)
        for (int x = 0; x < kGrid; ++x) {
            const uint32_t c = cell(x, y);
            // The fill below carries no alpha, so a transparent cell would come out as a black
            // square.
            if (!(c >> 24)) continue;
            char rect[96];
            std::snprintf(rect, sizeof rect,
                          "  <rect x=\"%d\" y=\"%d\" width=\"1\" height=\"1\" fill=\"#%06X\"/>\n",
                          x, y, unsigned(c & 0xFFFFFF));
            out += rect;
        }
    out += "</svg>\n";
    return out;
}

std::string png(int size) {
    std::string raw;
    const std::vector<uint32_t> px = pixels(size);
    for (int y = 0; y < size; ++y) {
        raw.push_back(0);  // no filter
        for (int x = 0; x < size; ++x) {
            const uint32_t c = px[size_t(y) * size_t(size) + size_t(x)];
            // PNG stores red, green, blue, alpha, so the top byte of the word goes last.
            raw.push_back(char((c >> 16) & 0xFF));
            raw.push_back(char((c >> 8) & 0xFF));
            raw.push_back(char(c & 0xFF));
            raw.push_back(char(c >> 24));
        }
    }
    // compressBound gives the worst case; compress2 then overwrites packed_size with the real
    // length, to which the string is cut.
    uLongf packed_size = compressBound(uLong(raw.size()));
    std::string packed(packed_size, '\0');
    compress2(reinterpret_cast<Bytef*>(packed.data()), &packed_size,
              reinterpret_cast<const Bytef*>(raw.data()), uLong(raw.size()), 9);
    packed.resize(packed_size);
    std::string out = "\x89PNG\r\n\x1a\n";
    std::string header;
    put32(&header, uint32_t(size));
    put32(&header, uint32_t(size));
    // The explicit length keeps the zero bytes, where a plain literal would end after two.
    header += std::string("\x08\x06\x00\x00\x00", 5);  // 8 bits, RGBA
    chunk(&out, "IHDR", header);
    chunk(&out, "IDAT", packed);
    chunk(&out, "IEND", "");
    return out;
}

}  // namespace host::icon
