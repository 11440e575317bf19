/*
 * Decodes an unpacked PSF1 or PSF2 font into glyphs ordered by code page 437. decode_psf picks a
 * parser by the leading bytes; the parser checks the sizes and fills a Psf, whose bitmaps only
 * view the caller's data, and a table reader records which glyph draws each code point. Then each
 * of the 256 codes is looked up through its Unicode character and its rows are copied into the
 * Font, so the result no longer depends on the input.
 */
#include "host/common/font.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "host/common/cp437.h"
#include "host/common/utf8.h"

namespace host {
namespace {

bool fail(std::string* error, std::string message) {
    if (error) *error = std::move(message);
    return false;
}

// Built byte by byte, so the result depends on neither the host's byte order nor the alignment of
// p.
uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// The glyphs of a font as it is stored, before the remapping to code page 437.
struct Psf {
    uint32_t count = 0, width = 0, height = 0, row_bytes = 0;
    std::span<const uint8_t> bitmaps;  // count glyphs, height rows each
    bool has_table = false;
    std::unordered_map<char32_t, uint32_t> glyph_of;  // first glyph listed per code point
};

void add_mapping(Psf* f, char32_t u, uint32_t glyph) {
    // emplace leaves an existing entry alone, so the first glyph that lists a code point keeps it.
    f->glyph_of.emplace(u, glyph);
}

// PSF1 table: per glyph, 16-bit code points; FFFE starts the glyph's
// combining sequences (not used here), FFFF ends its entry.
void read_psf1_table(std::span<const uint8_t> t, Psf* f) {
    // Runs on across glyphs: each entry starts where the previous one ended. The i + 1 tests
    // ignore an odd last byte.
    size_t i = 0;
    for (uint32_t g = 0; g < f->count && i + 1 < t.size(); ++g) {
        bool in_sequence = false;
        for (; i + 1 < t.size(); i += 2) {
            uint16_t v = uint16_t(t[i] | t[i + 1] << 8);
            if (v == 0xFFFF) {
                // The break skips the loop's own increment, so the end mark has to be stepped over
                // here, or the next glyph would read it as an empty entry.
                i += 2;
                break;
            }
            if (v == 0xFFFE)
                in_sequence = true;
            else if (!in_sequence)
                add_mapping(f, v, g);
        }
    }
}

// PSF2 table: per glyph, UTF-8 characters; FE starts the sequences, FF ends
// the entry. FE and FF never occur inside UTF-8.
void read_psf2_table(std::span<const uint8_t> t, Psf* f) {
    // Views the same bytes as t, so the index i serves both the marker tests and the UTF-8
    // decoder.
    const std::string_view text(reinterpret_cast<const char*>(t.data()), t.size());
    size_t i = 0;
    for (uint32_t g = 0; g < f->count && i < t.size(); ++g) {
        bool in_sequence = false;
        while (i < t.size()) {
            if (t[i] == 0xFF) {
                ++i;
                break;
            }
            if (t[i] == 0xFE) {
                in_sequence = true;
                ++i;
                continue;
            }
            const auto u = utf8::next(text, &i);
            if (u && !in_sequence) add_mapping(f, *u, g);
        }
    }
}

bool parse_psf1(std::span<const uint8_t> d, Psf* f, std::string* error) {
    if (d.size() < 4) return fail(error, "truncated PSF1 header");
    uint8_t mode = d[2];
    // The lowest mode bit chooses 512 glyphs over 256. At 16 rows, 256 glyphs take 4096 bytes, so
    // the file needs at least 4100 with its header.
    f->count = (mode & 0x01) ? 512 : 256;
    f->width = 8;
    f->height = d[3];
    f->row_bytes = 1;
    size_t glyph_bytes = size_t(f->count) * f->height;
    if (f->height == 0) return fail(error, "PSF1 font with no lines");
    if (d.size() - 4 < glyph_bytes) return fail(error, "truncated PSF1 glyph data");
    f->bitmaps = d.subspan(4, glyph_bytes);
    f->has_table = (mode & 0x06) != 0;
    if (f->has_table) read_psf1_table(d.subspan(4 + glyph_bytes), f);
    return true;
}

bool parse_psf2(std::span<const uint8_t> d, Psf* f, std::string* error) {
    if (d.size() < 32) return fail(error, "truncated PSF2 header");
    uint32_t header = le32(&d[8]), flags = le32(&d[12]);
    f->count = le32(&d[16]);
    uint32_t charsize = le32(&d[20]);
    f->height = le32(&d[24]);
    f->width = le32(&d[28]);
    // The glyphs start at the stored header size, which may exceed 32. The upper bound also keeps
    // d.size() - header below from wrapping.
    if (header < 32 || header > d.size()) return fail(error, "bad PSF2 header size");
    if (f->count == 0 || f->width == 0 || f->height == 0 || f->width > 64 || f->height > 64)
        return fail(error, "bad PSF2 glyph geometry");
    // Rows are padded to whole bytes: 8 dots take 1 byte, 9 take 2. With both sides capped at 64,
    // a glyph has at most 512 bytes and the product cannot overflow.
    f->row_bytes = (f->width + 7) / 8;
    if (charsize != f->row_bytes * f->height) return fail(error, "bad PSF2 glyph size");
    // Needs 64 bits: a large count times charsize could wrap in 32 bits and slip past the size
    // test.
    uint64_t glyph_bytes = uint64_t(f->count) * charsize;
    if (glyph_bytes > d.size() - header) return fail(error, "truncated PSF2 glyph data");
    f->bitmaps = d.subspan(header, size_t(glyph_bytes));
    f->has_table = (flags & 0x01) != 0;
    if (f->has_table) read_psf2_table(d.subspan(header + size_t(glyph_bytes)), f);
    return true;
}

}  // namespace

std::optional<Font> decode_psf(std::span<const uint8_t> data, std::string* error) {
    // parse_psf unpacks only once, so a font compressed twice also ends here.
    if (data.size() >= 2 && data[0] == 0x1F && data[1] == 0x8B) {
        fail(error, "a gzip-compressed font (this reader takes it unpacked)");
        return std::nullopt;
    }
    Psf psf;
    bool ok;
    if (data.size() >= 2 && data[0] == 0x36 && data[1] == 0x04) {
        ok = parse_psf1(data, &psf, error);
    } else if (data.size() >= 4 && le32(data.data()) == 0x864AB572) {
        ok = parse_psf2(data, &psf, error);
    } else {
        fail(error, "not a PSF console font");
        return std::nullopt;
    }
    if (!ok) return std::nullopt;
    // Past this test a row is one byte and a glyph Font::kHeight bytes, which the copy below
    // relies on.
    if (psf.width != Font::kWidth || psf.height != Font::kHeight) {
        fail(error, "the font's glyphs are " + std::to_string(psf.width) + "x" +
                        std::to_string(psf.height) + " dots, not 8x16");
        return std::nullopt;
    }

    Font font;
    for (int code = 0; code < 256; ++code) {
        // Signed and wider than a glyph number, so -1 can stand for no glyph.
        int64_t g = -1;
        if (!psf.has_table) {
            g = code;  // a font without a table is taken to be in the PC's order
        } else if (auto it = psf.glyph_of.find(cp437::to_unicode(uint8_t(code)));
                   it != psf.glyph_of.end()) {
            g = it->second;
        }
        // Also catches a font without a table that has too few glyphs: with 128, the codes 80h to
        // FEh count as missing, 127 in all, and first_missing is 80h.
        if (g < 0 || uint32_t(g) >= psf.count) {
            // The PC's blank codes need no glyph; others are counted.
            if (code != 0x00 && code != 0x20 && code != 0xFF) {
                if (font.missing++ == 0) font.first_missing = code;
            }
            continue;
        }
        // Glyph 65 starts at byte 65 * 16 = 1040. The range test above and the parser's size check
        // keep the read inside bitmaps.
        std::memcpy(font.glyph[code].data(), &psf.bitmaps[size_t(g) * Font::kHeight],
                    Font::kHeight);
    }
    // Gaps are no failure here; callers judge the font by its missing count.
    return font;
}

}  // namespace host
