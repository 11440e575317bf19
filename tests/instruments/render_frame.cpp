// serpent-probe render-frame: the window's picture of one frame, as raw
// RGBA. The browser page's tests compare its canvas with it.
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "host/common/console_font.h"
#include "host/common/vga_render.h"
#include "tools/tool.h"

namespace {

constexpr const char* kHelp = R"(usage: serpent-probe render-frame FRAME OUT.rgba

Draws the frame in FRAME as the window does (the console font, 720x400 dots)
and writes it to OUT.rgba, 4 bytes a dot (red, green, blue, 255), row by
row. FRAME holds the 80x25 page (4000 bytes), the BIOS cursor shape (2
bytes, little-endian), the cursor's row and column (1 byte each), colour 0
of the 400 scan lines (3 bytes each, 0..63) and the frame number (8 bytes,
little-endian): 5212 bytes.
)";

// Adds up to the 5212 bytes the help text gives; the reads below follow the same order.
constexpr size_t kFrameBytes = 4000 + 2 + 2 + 400 * 3 + 8;

int run(int argc, char** argv) {
    if (argc != 3 || !std::strcmp(argv[1], "--help")) {
        std::fputs(kHelp, argc == 2 ? stdout : stderr);
        return argc == 2 ? 0 : 2;
    }
    // The spare byte exposes a file that is too long: it reads as 5213 bytes and is refused. A
    // file that cannot be opened counts as 0 bytes and gets the same message.
    std::vector<uint8_t> in(kFrameBytes + 1);
    FILE* f = std::fopen(argv[1], "rb");
    const size_t got = f ? std::fread(in.data(), 1, in.size(), f) : 0;
    if (f) std::fclose(f);
    if (got != kFrameBytes) {
        std::fprintf(stderr, "render-frame: %s is not a frame of %zu bytes\n", argv[1],
                     kFrameBytes);
        return 1;
    }
    pc::Frame frame;
    const uint8_t* p = in.data();
    std::memcpy(frame.page.data(), p, 4000);
    p += 4000;
    // Put together byte by byte, so the host's byte order does not matter: 07 06 gives 0x0607.
    frame.cursor_shape = uint16_t(p[0] | p[1] << 8);
    frame.cursor_row = p[2];
    frame.cursor_col = p[3];
    p += 4;
    for (auto& c : frame.color0) c = {p[0], p[1], p[2]}, p += 3;
    // The bytes are ORed in, which relies on number starting at 0.
    for (int i = 0; i < 8; ++i) frame.number |= uint64_t(p[i]) << (8 * i);

    std::string error;
    auto font = host::load_console_font(&error);
    if (!font) {
        std::fprintf(stderr, "render-frame: %s\n", error.c_str());
        return 1;
    }
    auto image = std::make_unique<host::VgaImage>();
    // The blink phase comes from the stored frame number, not a clock, so the same file gives the
    // same picture. Frame 16, for one, has characters shown and the cursor hidden.
    host::render_vga_text(frame, *font, host::blink_phase(frame.number), image.get());
    std::vector<uint8_t> rgba;
    rgba.reserve(image->size() * 4);
    // A Pixel is 0xRRGGBB, so 0xFFFF55 becomes FF FF 55 FF.
    for (const host::Pixel px : *image)
        rgba.insert(rgba.end(), {uint8_t(px >> 16), uint8_t(px >> 8), uint8_t(px), 0xFF});
    FILE* out = std::fopen(argv[2], "wb");
    // Closing counts as part of the write, since buffered bytes may fail only then.
    if (!out || std::fwrite(rgba.data(), 1, rgba.size(), out) != rgba.size() ||
        std::fclose(out) != 0) {
        std::fprintf(stderr, "render-frame: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}

// run is local to this file, so this object is the only way to it from outside.
const Tool render_frame_tool("render-frame", "draw one frame as the window does, to raw RGBA", run);

}  // namespace
