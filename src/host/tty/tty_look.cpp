#include "host/tty/tty_look.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "host/common/cp437.h"

namespace host::tty {
namespace {

// In a direct-colour terminal the numbers 0..7 still pick the palette's
// eight colours; pure black and the darkest blues are moved just above.
uint32_t direct(uint32_t rgb) {
    return rgb < 8 ? 0x010101 : rgb;
}

uint8_t to8(uint8_t six) {
    return uint8_t(six << 2 | six >> 4);
}

// ---- Colour difference -------------------------------------------------------

struct Lab {
    double l, a, b;
};

double linear(unsigned c8) {
    double c = c8 / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// sRGB to CIELAB under daylight (D65).
Lab lab_of(uint32_t rgb) {
    double r = linear(rgb >> 16 & 0xFF), g = linear(rgb >> 8 & 0xFF), b = linear(rgb & 0xFF);
    double x = (0.4124 * r + 0.3576 * g + 0.1805 * b) / 0.95047;
    double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    double z = (0.0193 * r + 0.1192 * g + 0.9505 * b) / 1.08883;
    auto f = [](double t) {
        return t > 216.0 / 24389 ? std::cbrt(t) : (24389.0 / 27 * t + 16) / 116;
    };
    return {116 * f(y) - 16, 500 * (f(x) - f(y)), 200 * (f(y) - f(z))};
}

double degrees(double rad) {
    return rad * 180 / M_PI;
}
double radians(double deg) {
    return deg * M_PI / 180;
}

// CIEDE2000: how different two colours look, with hue and chroma weighed as
// the eye weighs them (plain distance in Lab overrates the blues).
double ciede2000(const Lab& p, const Lab& q) {
    const double p7 = std::pow(25.0, 7);
    double cbar = (std::hypot(p.a, p.b) + std::hypot(q.a, q.b)) / 2;
    double g = 0.5 * (1 - std::sqrt(std::pow(cbar, 7) / (std::pow(cbar, 7) + p7)));
    double a1 = (1 + g) * p.a, a2 = (1 + g) * q.a;
    double c1 = std::hypot(a1, p.b), c2 = std::hypot(a2, q.b);
    auto hue = [](double b, double a) {
        if (a == 0 && b == 0) return 0.0;
        double h = degrees(std::atan2(b, a));
        return h < 0 ? h + 360 : h;
    };
    double h1 = hue(p.b, a1), h2 = hue(q.b, a2);
    double dl = q.l - p.l, dc = c2 - c1, dh = 0;
    if (c1 * c2 != 0) {
        dh = h2 - h1;
        if (dh > 180) dh -= 360;
        if (dh < -180) dh += 360;
    }
    double dhh = 2 * std::sqrt(c1 * c2) * std::sin(radians(dh / 2));
    double lbar = (p.l + q.l) / 2, cbar2 = (c1 + c2) / 2, hbar = h1 + h2;
    if (c1 * c2 != 0) {
        if (std::fabs(h1 - h2) <= 180)
            hbar /= 2;
        else
            hbar = hbar < 360 ? (hbar + 360) / 2 : (hbar - 360) / 2;
    }
    double t = 1 - 0.17 * std::cos(radians(hbar - 30)) + 0.24 * std::cos(radians(2 * hbar)) +
               0.32 * std::cos(radians(3 * hbar + 6)) - 0.20 * std::cos(radians(4 * hbar - 63));
    double theta = 30 * std::exp(-std::pow((hbar - 275) / 25, 2));
    double rc = 2 * std::sqrt(std::pow(cbar2, 7) / (std::pow(cbar2, 7) + p7));
    double l50 = (lbar - 50) * (lbar - 50);
    double sl = 1 + 0.015 * l50 / std::sqrt(20 + l50);
    double sc = 1 + 0.045 * cbar2, sh = 1 + 0.015 * cbar2 * t;
    double rt = -std::sin(radians(2 * theta)) * rc;
    double x = dl / sl, y = dc / sc, z = dhh / sh;
    return std::sqrt(x * x + y * y + z * z + rt * y * z);
}

struct Palette256 {
    Lab lab[256];
    uint8_t vga[16];
    Palette256() {
        for (int i = 16; i < 256; ++i) lab[i] = lab_of(palette256_rgb(uint8_t(i)));
        for (int v = 0; v < 16; ++v) vga[v] = nearest(vga_rgb(uint8_t(v)));
    }
    uint8_t nearest(uint32_t rgb) const {
        Lab want = lab_of(rgb);
        int best = 16;
        double best_d = 1e300;
        for (int i = 16; i < 256; ++i) {
            double d = ciede2000(want, lab[i]);
            if (d < best_d) best_d = d, best = i;
        }
        return uint8_t(best);
    }
    // The colour nearest to `rgb` that is at least `apart` from palette
    // colour `from`.
    uint8_t nearest_apart(uint32_t rgb, uint8_t from, double apart) const {
        Lab want = lab_of(rgb);
        int best = nearest(rgb);
        double best_d = 1e300;
        for (int i = 16; i < 256; ++i) {
            if (ciede2000(lab[i], lab[from]) < apart) continue;
            double d = ciede2000(want, lab[i]);
            if (d < best_d) best_d = d, best = i;
        }
        return uint8_t(best);
    }
};

const Palette256& palette256() {
    static const Palette256 p;
    return p;
}

}  // namespace

uint32_t palette256_rgb(uint8_t index) {
    if (index >= 232) {
        uint32_t v = 8 + 10 * uint32_t(index - 232);
        return v << 16 | v << 8 | v;
    }
    if (index < 16) return vga_rgb(vga_to_ansi(index));  // the usual guess; never chosen
    static constexpr uint32_t kLevel[6] = {0, 95, 135, 175, 215, 255};
    unsigned i = index - 16u;
    return kLevel[i / 36] << 16 | kLevel[i / 6 % 6] << 8 | kLevel[i % 6];
}

uint8_t nearest256(uint32_t rgb) {
    // The band's colours come round again frame after frame, a few hundred
    // of them: each is worked out once (a search of the whole palette takes
    // far longer than a frame's drawing). Should some caller bring endless
    // new colours, the memory starts afresh rather than growing.
    thread_local std::unordered_map<uint32_t, uint8_t> memo;
    rgb &= 0xFFFFFF;
    if (auto it = memo.find(rgb); it != memo.end()) return it->second;
    if (memo.size() >= 65536) memo.clear();
    uint8_t index = palette256().nearest(rgb);
    memo.emplace(rgb, index);
    return index;
}

uint8_t vga_256(uint8_t vga) {
    return palette256().vga[vga & 15];
}

uint8_t readable256(uint8_t vga, uint32_t background) {
    // At most this far apart is what the eye reads as clearly different;
    // colours that were closer than that on the VGA stay as close.
    constexpr double kReadable = 12;
    const uint8_t fg = vga_256(vga), bg = nearest256(background);
    const Palette256& p = palette256();
    const uint32_t text = vga_rgb(vga);
    if (text == (background & 0xFFFFFF)) return fg;
    const double apart = std::min(kReadable, ciede2000(lab_of(text), lab_of(background)));
    if (ciede2000(p.lab[fg], p.lab[bg]) >= apart) return fg;
    thread_local std::unordered_map<uint32_t, uint8_t> memo;
    const uint32_t key = (background & 0xFFFFFF) | uint32_t(vga & 15) << 24;
    if (auto it = memo.find(key); it != memo.end()) return it->second;
    if (memo.size() >= 65536) memo.clear();
    const uint8_t index = p.nearest_apart(text, bg, apart);
    memo.emplace(key, index);
    return index;
}

uint8_t vga_to_ansi(uint8_t vga) {
    vga &= 15;
    return uint8_t((vga & 0x0A) | (vga & 1) << 2 | (vga & 4) >> 2);
}

uint32_t vga_rgb(uint8_t vga) {
    static constexpr uint32_t kPalette[16] = {
        0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
        0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
    };
    return kPalette[vga & 15];
}

uint32_t rgb6_to_rgb(pc::Rgb6 c) {
    return uint32_t(to8(c.r & 63)) << 16 | uint32_t(to8(c.g & 63)) << 8 | to8(c.b & 63);
}

uint32_t mean_color0(const pc::Frame& frame, int first, int count) {
    unsigned r = 0, g = 0, b = 0;
    for (int l = first; l < first + count; ++l) {
        uint32_t c = rgb6_to_rgb(frame.color0[size_t(l)]);
        r += c >> 16;
        g += (c >> 8) & 0xFF;
        b += c & 0xFF;
    }
    const unsigned n = unsigned(count), round = n / 2;
    return (r + round) / n << 16 | (g + round) / n << 8 | (b + round) / n;
}

namespace {

bool blank(uint8_t ch) {
    return ch == 0x00 || ch == 0x20 || ch == 0xFF;
}

}  // namespace

void row_looks(const pc::Frame& frame, ColorMode mode, int y, CellLook* out) {
    const bool per_row = mode == ColorMode::Direct || mode == ColorMode::Cube256;
    // Colour 0 of the row, and of its halves, as the mode shows them.
    uint32_t row0 = 0, upper = 0, lower = 0, row0_rgb = 0;
    // A row with text on it stays as it is, so that the text reads (and
    // copies) as it stands, spaces included.
    bool text_row = false;
    const uint8_t* page = frame.page.data() + 2 * kCols * y;
    if (per_row) {
        auto shown = [mode](uint32_t rgb) {
            return mode == ColorMode::Direct ? direct(rgb) : uint32_t(nearest256(rgb));
        };
        constexpr int kLines = 400 / kRows;
        row0_rgb = mean_color0(frame, y * kLines, kLines);
        row0 = shown(row0_rgb);
        upper = shown(mean_color0(frame, y * kLines, kLines / 2));
        lower = shown(mean_color0(frame, y * kLines + kLines / 2, kLines / 2));
        for (int x = 0; x < kCols && !text_row; ++x) text_row = !blank(page[2 * x]);
    }
    for (int x = 0; x < kCols; ++x) {
        uint8_t ch = page[2 * x];
        uint8_t attr = page[2 * x + 1];
        uint8_t fg = attr & 15, bg = (attr >> 4) & 7;
        CellLook& c = out[x];
        c = CellLook{};
        c.glyph = cp437::to_unicode(ch);
        c.blink = attr & 0x80;
        switch (mode) {
            case ColorMode::Mono:
                c.bold = fg & 8;
                c.reverse = bg != 0;
                break;
            case ColorMode::Ansi8:
                c.fg = vga_to_ansi(fg) & 7;
                c.bg = vga_to_ansi(bg);
                c.bold = fg & 8;
                break;
            case ColorMode::Ansi16:
                c.fg = vga_to_ansi(fg);
                c.bg = vga_to_ansi(bg);
                break;
            case ColorMode::Cube256:
            case ColorMode::Direct: {
                auto vga = [mode](uint8_t v) {
                    return mode == ColorMode::Direct ? direct(vga_rgb(v)) : uint32_t(vga_256(v));
                };
                c.fg = fg ? vga(fg) : row0;
                c.bg = bg ? vga(bg) : row0;
                // Text on the band: the palette's nearest colours of the two
                // may be one, or too close to read.
                if (mode == ColorMode::Cube256 && fg && !bg && !blank(ch))
                    c.fg = readable256(fg, row0_rgb);
                if (!text_row && bg == 0 && upper != lower) {
                    c.glyph = U'\u2580';
                    c.fg = upper;
                    c.bg = lower;
                    c.blink = false;  // would blink the upper half
                }
                break;
            }
        }
    }
}

Looks looks_of(const pc::Frame& frame, ColorMode mode) {
    Looks out;
    for (int y = 0; y < kRows; ++y) row_looks(frame, mode, y, out.data() + kCols * y);
    return out;
}

std::array<uint32_t, 16> console_vga_palette() {
    std::array<uint32_t, 16> out{};
    for (int k = 0; k < 16; ++k) out[size_t(k)] = vga_rgb(vga_to_ansi(uint8_t(k)));
    return out;
}

int terminfo_level(uint8_t component) {
    // The capability works out component * 255 / 1000, rounded down.
    return (component * 1000 + 254) / 255;
}

std::string console_palette_escape(int index, uint32_t rgb) {
    // The Linux console's palette sequence, ESC ] P n rr gg bb with n and the
    // components in hexadecimal (console_codes(4)). Written out by hand only
    // because terminfo has no capability that always says it.
    static constexpr char kHex[] = "0123456789abcdef";
    std::string s = "\x1b]P";
    s += kHex[index & 15];
    for (int shift = 20; shift >= 0; shift -= 4) s += kHex[rgb >> shift & 15];
    return s;
}

int cursor_visibility(uint16_t shape) {
    unsigned start = shape >> 8, end = shape & 0xFF;
    if (start & 0x20) return 0;
    start &= 0x1F;
    end &= 0x1F;
    if (start > end) return 0;
    // Shapes up to line 7 are in the 8-line form of the older adapters.
    unsigned cell = end <= 7 ? 8 : 16;
    return (end - start + 1) * 2 > cell ? 2 : 1;
}

}  // namespace host::tty
