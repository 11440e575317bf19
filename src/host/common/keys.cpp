#include "host/common/keys.h"

#include <array>

#include "host/common/cp437.h"

namespace host {
namespace {

// The words of one key: alone, with Shift, with Ctrl, with Alt.
struct KeyRow {
    uint16_t normal, shift, ctrl, alt;
};

constexpr int kKeys = 0x59;  // scan codes 00h..58h

// clang-format off
constexpr KeyRow kTable[kKeys] = {
    //  alone   Shift   Ctrl    Alt
    {0,      0,      0,      0     },  // 00
    {0x011B, 0x011B, 0x011B, 0x0100},  // 01 Esc
    {0x0231, 0x0221, 0,      0x7800},  // 02 1 !
    {0x0332, 0x0340, 0x0300, 0x7900},  // 03 2 @  (Ctrl+2 is NUL)
    {0x0433, 0x0423, 0,      0x7A00},  // 04 3 #
    {0x0534, 0x0524, 0,      0x7B00},  // 05 4 $
    {0x0635, 0x0625, 0,      0x7C00},  // 06 5 %
    {0x0736, 0x075E, 0x071E, 0x7D00},  // 07 6 ^
    {0x0837, 0x0826, 0,      0x7E00},  // 08 7 &
    {0x0938, 0x092A, 0,      0x7F00},  // 09 8 *
    {0x0A39, 0x0A28, 0,      0x8000},  // 0A 9 (
    {0x0B30, 0x0B29, 0,      0x8100},  // 0B 0 )
    {0x0C2D, 0x0C5F, 0x0C1F, 0x8200},  // 0C - _
    {0x0D3D, 0x0D2B, 0,      0x8300},  // 0D = +
    {0x0E08, 0x0E08, 0x0E7F, 0x0E00},  // 0E Backspace
    {0x0F09, 0x0F00, 0,      0     },  // 0F Tab
    {0x1071, 0x1051, 0x1011, 0x1000},  // 10 q
    {0x1177, 0x1157, 0x1117, 0x1100},  // 11 w
    {0x1265, 0x1245, 0x1205, 0x1200},  // 12 e
    {0x1372, 0x1352, 0x1312, 0x1300},  // 13 r
    {0x1474, 0x1454, 0x1414, 0x1400},  // 14 t
    {0x1579, 0x1559, 0x1519, 0x1500},  // 15 y
    {0x1675, 0x1655, 0x1615, 0x1600},  // 16 u
    {0x1769, 0x1749, 0x1709, 0x1700},  // 17 i
    {0x186F, 0x184F, 0x180F, 0x1800},  // 18 o
    {0x1970, 0x1950, 0x1910, 0x1900},  // 19 p
    {0x1A5B, 0x1A7B, 0x1A1B, 0x1A00},  // 1A [ {
    {0x1B5D, 0x1B7D, 0x1B1D, 0x1B00},  // 1B ] }
    {0x1C0D, 0x1C0D, 0x1C0A, 0x1C00},  // 1C Enter
    {0,      0,      0,      0     },  // 1D Ctrl
    {0x1E61, 0x1E41, 0x1E01, 0x1E00},  // 1E a
    {0x1F73, 0x1F53, 0x1F13, 0x1F00},  // 1F s
    {0x2064, 0x2044, 0x2004, 0x2000},  // 20 d
    {0x2166, 0x2146, 0x2106, 0x2100},  // 21 f
    {0x2267, 0x2247, 0x2207, 0x2200},  // 22 g
    {0x2368, 0x2348, 0x2308, 0x2300},  // 23 h
    {0x246A, 0x244A, 0x240A, 0x2400},  // 24 j
    {0x256B, 0x254B, 0x250B, 0x2500},  // 25 k
    {0x266C, 0x264C, 0x260C, 0x2600},  // 26 l
    {0x273B, 0x273A, 0,      0x2700},  // 27 ; :
    {0x2827, 0x2822, 0,      0x2800},  // 28 ' "
    {0x2960, 0x297E, 0,      0x2900},  // 29 ` ~
    {0,      0,      0,      0     },  // 2A left Shift
    {0x2B5C, 0x2B7C, 0x2B1C, 0x2B00},  // 2B \ |
    {0x2C7A, 0x2C5A, 0x2C1A, 0x2C00},  // 2C z
    {0x2D78, 0x2D58, 0x2D18, 0x2D00},  // 2D x
    {0x2E63, 0x2E43, 0x2E03, 0x2E00},  // 2E c
    {0x2F76, 0x2F56, 0x2F16, 0x2F00},  // 2F v
    {0x3062, 0x3042, 0x3002, 0x3000},  // 30 b
    {0x316E, 0x314E, 0x310E, 0x3100},  // 31 n
    {0x326D, 0x324D, 0x320D, 0x3200},  // 32 m
    {0x332C, 0x333C, 0,      0x3300},  // 33 , <
    {0x342E, 0x343E, 0,      0x3400},  // 34 . >
    {0x352F, 0x353F, 0,      0x3500},  // 35 / ?  (and the keypad's /)
    {0,      0,      0,      0     },  // 36 right Shift
    {0x372A, 0x372A, 0,      0x3700},  // 37 keypad *
    {0,      0,      0,      0     },  // 38 Alt
    {0x3920, 0x3920, 0x3920, 0x3920},  // 39 space
    {0,      0,      0,      0     },  // 3A Caps Lock
    {0x3B00, 0x5400, 0x5E00, 0x6800},  // 3B F1
    {0x3C00, 0x5500, 0x5F00, 0x6900},  // 3C F2
    {0x3D00, 0x5600, 0x6000, 0x6A00},  // 3D F3
    {0x3E00, 0x5700, 0x6100, 0x6B00},  // 3E F4
    {0x3F00, 0x5800, 0x6200, 0x6C00},  // 3F F5
    {0x4000, 0x5900, 0x6300, 0x6D00},  // 40 F6
    {0x4100, 0x5A00, 0x6400, 0x6E00},  // 41 F7
    {0x4200, 0x5B00, 0x6500, 0x6F00},  // 42 F8
    {0x4300, 0x5C00, 0x6600, 0x7000},  // 43 F9
    {0x4400, 0x5D00, 0x6700, 0x7100},  // 44 F10
    {0,      0,      0,      0     },  // 45 Num Lock
    {0,      0,      0,      0     },  // 46 Scroll Lock
    // The cursor block and the keypad without Num Lock (their digits come
    // as typed text, with these scan codes).
    {0x4700, 0x4700, 0x7700, 0     },  // 47 Home
    {0x4800, 0x4800, 0,      0     },  // 48 Up
    {0x4900, 0x4900, 0x8400, 0     },  // 49 PgUp
    {0x4A2D, 0x4A2D, 0,      0     },  // 4A keypad -
    {0x4B00, 0x4B00, 0x7300, 0     },  // 4B Left
    {0x4C00, 0x4C00, 0,      0     },  // 4C keypad 5
    {0x4D00, 0x4D00, 0x7400, 0     },  // 4D Right
    {0x4E2B, 0x4E2B, 0,      0     },  // 4E keypad +
    {0x4F00, 0x4F00, 0x7500, 0     },  // 4F End
    {0x5000, 0x5000, 0,      0     },  // 50 Down
    {0x5100, 0x5100, 0x7600, 0     },  // 51 PgDn
    {0x5200, 0x5200, 0,      0     },  // 52 Ins
    {0x5300, 0x5300, 0,      0     },  // 53 Del
    {0,      0,      0,      0     },  // 54
    {0,      0,      0,      0     },  // 55
    {0x565C, 0x567C, 0,      0x5600},  // 56 the key left of Z on keyboards outside the US
    {0x8500, 0x8700, 0x8900, 0x8B00},  // 57 F11
    {0x8600, 0x8800, 0x8A00, 0x8C00},  // 58 F12
};
// clang-format on

constexpr uint16_t word(uint8_t scan, uint8_t ch) {
    return uint16_t(scan << 8 | ch);
}

// The typing area of the US keyboard, where key_of_char looks for a
// character: the keypad's operators repeat characters of the main keys.
constexpr bool in_typing_area(int scan) {
    return scan >= scan::kEsc && scan <= scan::kSpace && scan != 0x37;
}

// Per ASCII character, the key that types it: looked up in the table alone,
// then with Shift, then with Ctrl, so that Enter's 0Dh is Enter and not
// Ctrl+M, and 0Ah (typed by no key alone) is Ctrl+Enter.
constexpr std::array<PcKey, 0x80> make_key_of_char() {
    std::array<PcKey, 0x80> keys{};
    for (int column = 0; column < 3; ++column)
        for (int s = 0; s < kKeys; ++s) {
            if (!in_typing_area(s)) continue;
            const KeyRow& r = kTable[s];
            const uint16_t w = column == 0 ? r.normal : column == 1 ? r.shift : r.ctrl;
            if (w == 0) continue;
            const uint8_t ch = uint8_t(w & 0xFF);
            // A character of 0 is Ctrl+2's NUL only: the others are keys
            // without a character.
            if (ch >= 0x80 || (ch == 0 && column != 2) || keys[ch].scan) continue;
            keys[ch] = PcKey{uint8_t(s), Mods{column == 1, column == 2, false}};
        }
    return keys;
}
constexpr std::array<PcKey, 0x80> kKeyOfChar = make_key_of_char();

}  // namespace

uint8_t function_key_scan(int n) {
    if (n >= 1 && n <= 10) return uint8_t(scan::kF1 + n - 1);
    if (n == 11) return scan::kF11;
    if (n == 12) return scan::kF12;
    return 0;
}

uint16_t bios_key_word(uint8_t scan, Mods mods) {
    if (scan >= kKeys) return 0;
    const KeyRow& r = kTable[scan];
    if (mods.alt) return r.alt;
    if (mods.ctrl) return r.ctrl;
    if (mods.shift) return r.shift;
    return r.normal;
}

uint16_t typed_key_word(uint8_t scan, char32_t c) {
    const auto code = cp437::from_unicode(c);
    return code ? word(scan, *code) : 0;
}

uint16_t layout_key_word(uint8_t scan, Mods mods, char32_t layout_char) {
    if (mods.alt) return bios_key_word(scan, Mods{.alt = true});
    if (!mods.ctrl) return typed_key_word(scan, layout_char);
    const uint8_t us = layout_char == 0 ? scan : key_of_char(layout_char).scan;
    const uint16_t w = bios_key_word(us, Mods{.ctrl = true});
    return w ? word(scan, uint8_t(w & 0xFF)) : 0;
}

uint16_t key_press_word(uint8_t scan, Mods mods, char32_t layout_char) {
    const bool typing = is_typing_key(scan);
    if (mods.alt || mods.ctrl)
        return typing ? layout_key_word(scan, mods, layout_char) : bios_key_word(scan, mods);
    if (layout_char) return typed_key_word(scan, layout_char);
    return typing ? 0 : bios_key_word(scan, mods);
}

bool is_typing_key(uint8_t scan) {
    switch (scan) {
        case 0x37:  // the keypad's operators
        case 0x4A:
        case 0x4E:
        case 0x56:
            return true;
        case scan::kEsc:
        case scan::kBackspace:
        case scan::kTab:
        case scan::kEnter:
            return false;
        default:
            // The rest of the typing area that has a character.
            return in_typing_area(scan) && kTable[scan].normal != 0;
    }
}

PcKey key_of_char(char32_t c) {
    if (c >= 0x80) return PcKey{};
    return kKeyOfChar[c];
}

uint8_t scan_code_of(char32_t c) {
    if (c < 0x20 || c >= 0x7F) return 0;
    return kKeyOfChar[c].scan;
}

uint8_t scan_code_of_key_name(std::string_view code) {
    auto suffix = [&](std::string_view prefix, std::string_view* rest) {
        if (!code.starts_with(prefix)) return false;
        *rest = code.substr(prefix.size());
        return true;
    };
    std::string_view rest;
    if (suffix("Key", &rest) && rest.size() == 1 && rest[0] >= 'A' && rest[0] <= 'Z')
        return scan_code_of(char32_t(rest[0]));
    if (suffix("Digit", &rest) && rest.size() == 1 && rest[0] >= '0' && rest[0] <= '9')
        return scan_code_of(char32_t(rest[0]));
    if (suffix("F", &rest) && !rest.empty() && rest.size() <= 2 && rest[0] >= '1' &&
        rest[0] <= '9' && (rest.size() == 1 || (rest[1] >= '0' && rest[1] <= '9')))
        return function_key_scan(rest.size() == 1 ? rest[0] - '0'
                                                  : (rest[0] - '0') * 10 + rest[1] - '0');
    static constexpr struct {
        std::string_view name;
        uint8_t scan;
    } kNames[] = {
        {"Escape", 0x01},        {"Minus", 0x0C},
        {"Equal", 0x0D},         {"Backspace", 0x0E},
        {"Tab", 0x0F},           {"BracketLeft", 0x1A},
        {"BracketRight", 0x1B},  {"Enter", 0x1C},
        {"NumpadEnter", 0x1C},   {"Semicolon", 0x27},
        {"Quote", 0x28},         {"Backquote", 0x29},
        {"Backslash", 0x2B},     {"Comma", 0x33},
        {"Period", 0x34},        {"Slash", 0x35},
        {"NumpadDivide", 0x35},  {"NumpadMultiply", 0x37},
        {"Space", 0x39},         {"Home", 0x47},
        {"Numpad7", 0x47},       {"ArrowUp", 0x48},
        {"Numpad8", 0x48},       {"PageUp", 0x49},
        {"Numpad9", 0x49},       {"NumpadSubtract", 0x4A},
        {"ArrowLeft", 0x4B},     {"Numpad4", 0x4B},
        {"Numpad5", 0x4C},       {"ArrowRight", 0x4D},
        {"Numpad6", 0x4D},       {"NumpadAdd", 0x4E},
        {"End", 0x4F},           {"Numpad1", 0x4F},
        {"ArrowDown", 0x50},     {"Numpad2", 0x50},
        {"PageDown", 0x51},      {"Numpad3", 0x51},
        {"Insert", 0x52},        {"Numpad0", 0x52},
        {"Delete", 0x53},        {"NumpadDecimal", 0x53},
        {"IntlBackslash", 0x56},
    };
    for (const auto& n : kNames)
        if (n.name == code) return n.scan;
    return 0;
}

}  // namespace host
