#include "host/web/web_keys.h"

#include <optional>

#include "host/cp437.h"

namespace host::web {
namespace {

struct CodeScan {
    std::string_view code;
    uint8_t scan;
};

// The keys of a PC keyboard by the names browsers give their places.
constexpr CodeScan kCodes[] = {
    {"Escape", 0x01},       {"Digit1", 0x02},      {"Digit2", 0x03},       {"Digit3", 0x04},
    {"Digit4", 0x05},       {"Digit5", 0x06},      {"Digit6", 0x07},       {"Digit7", 0x08},
    {"Digit8", 0x09},       {"Digit9", 0x0A},      {"Digit0", 0x0B},       {"Minus", 0x0C},
    {"Equal", 0x0D},        {"Backspace", 0x0E},   {"Tab", 0x0F},          {"KeyQ", 0x10},
    {"KeyW", 0x11},         {"KeyE", 0x12},        {"KeyR", 0x13},         {"KeyT", 0x14},
    {"KeyY", 0x15},         {"KeyU", 0x16},        {"KeyI", 0x17},         {"KeyO", 0x18},
    {"KeyP", 0x19},         {"BracketLeft", 0x1A}, {"BracketRight", 0x1B}, {"Enter", 0x1C},
    {"NumpadEnter", 0x1C},  {"KeyA", 0x1E},        {"KeyS", 0x1F},         {"KeyD", 0x20},
    {"KeyF", 0x21},         {"KeyG", 0x22},        {"KeyH", 0x23},         {"KeyJ", 0x24},
    {"KeyK", 0x25},         {"KeyL", 0x26},        {"Semicolon", 0x27},    {"Quote", 0x28},
    {"Backquote", 0x29},    {"Backslash", 0x2B},   {"KeyZ", 0x2C},         {"KeyX", 0x2D},
    {"KeyC", 0x2E},         {"KeyV", 0x2F},        {"KeyB", 0x30},         {"KeyN", 0x31},
    {"KeyM", 0x32},         {"Comma", 0x33},       {"Period", 0x34},       {"Slash", 0x35},
    {"NumpadDivide", 0x35}, {"NumpadMultiply", 0x37}, {"Space", 0x39},     {"F1", 0x3B},
    {"F2", 0x3C},           {"F3", 0x3D},          {"F4", 0x3E},           {"F5", 0x3F},
    {"F6", 0x40},           {"F7", 0x41},          {"F8", 0x42},           {"F9", 0x43},
    {"F10", 0x44},          {"Numpad7", 0x47},     {"Home", 0x47},         {"Numpad8", 0x48},
    {"ArrowUp", 0x48},      {"Numpad9", 0x49},     {"PageUp", 0x49},       {"NumpadSubtract", 0x4A},
    {"Numpad4", 0x4B},      {"ArrowLeft", 0x4B},   {"Numpad5", 0x4C},      {"Numpad6", 0x4D},
    {"ArrowRight", 0x4D},   {"NumpadAdd", 0x4E},   {"Numpad1", 0x4F},      {"End", 0x4F},
    {"Numpad2", 0x50},      {"ArrowDown", 0x50},   {"Numpad3", 0x51},      {"PageDown", 0x51},
    {"Numpad0", 0x52},      {"Insert", 0x52},      {"NumpadDecimal", 0x53}, {"Delete", 0x53},
    {"IntlBackslash", 0x56},
};

constexpr uint16_t word(uint8_t scan, uint8_t ch) {
    return uint16_t(scan << 8 | ch);
}

// The one character of `key`, when it names a character rather than a key.
std::optional<char32_t> single_char(std::string_view key) {
    if (key.empty()) return std::nullopt;
    const auto b = [&](size_t i) { return char32_t(uint8_t(key[i])); };
    size_t len;
    char32_t c;
    if (b(0) < 0x80) {
        len = 1, c = b(0);
    } else if ((b(0) & 0xE0) == 0xC0) {
        len = 2, c = b(0) & 0x1F;
    } else if ((b(0) & 0xF0) == 0xE0) {
        len = 3, c = b(0) & 0x0F;
    } else if ((b(0) & 0xF8) == 0xF0) {
        len = 4, c = b(0) & 0x07;
    } else {
        return std::nullopt;
    }
    if (key.size() != len) return std::nullopt;
    for (size_t i = 1; i < len; ++i) {
        if ((b(i) & 0xC0) != 0x80) return std::nullopt;
        c = c << 6 | (b(i) & 0x3F);
    }
    return c;
}

// A key that types no character of its own, as the BIOS words it.
uint16_t control_word(uint8_t scan, const KeyPress& p) {
    if (scan >= 0x3B && scan <= 0x44) {
        const uint8_t n = uint8_t(scan - 0x3B);
        if (p.alt) return word(uint8_t(0x68 + n), 0);
        if (p.ctrl) return word(uint8_t(0x5E + n), 0);
        if (p.shift) return word(uint8_t(0x54 + n), 0);
        return word(scan, 0);
    }
    switch (scan) {
        case 0x01:
            return p.alt ? word(0x01, 0) : word(0x01, 0x1B);
        case 0x1C:
            return p.alt ? word(0x1C, 0) : word(0x1C, p.ctrl ? 0x0A : 0x0D);
        case 0x0E:
            return p.alt ? word(0x0E, 0) : word(0x0E, p.ctrl ? 0x7F : 0x08);
        case 0x0F:
            if (p.alt || p.ctrl) return 0;
            return word(0x0F, p.shift ? 0x00 : 0x09);
        default:
            break;
    }
    if (scan >= 0x47 && scan <= 0x53 && scan != 0x4A && scan != 0x4E) {
        if (p.alt) return 0;
        if (p.ctrl) {
            switch (scan) {
                case 0x47: return word(0x77, 0);
                case 0x49: return word(0x84, 0);
                case 0x4B: return word(0x73, 0);
                case 0x4D: return word(0x74, 0);
                case 0x4F: return word(0x75, 0);
                case 0x51: return word(0x76, 0);
                default: return 0;
            }
        }
        if (scan == 0x4C) return 0;
        return word(scan, 0);
    }
    return 0;
}

}  // namespace

uint8_t scan_of_code(std::string_view code) {
    for (const auto& c : kCodes)
        if (c.code == code) return c.scan;
    return 0;
}

uint16_t key_word(const KeyPress& p) {
    const uint8_t scan = scan_of_code(p.code);
    const auto ch = single_char(p.key);
    const bool keypad_nav = scan >= 0x47 && scan <= 0x53 && !ch;
    if (ch && !keypad_nav && scan != 0x1C && scan != 0x0E && scan != 0x0F && scan != 0x01) {
        if (p.alt) {
            if (*ch == ' ') return word(0x39, 0x20);
            if (scan >= 0x02 && scan <= 0x0D) return word(uint8_t(scan + 0x76), 0);
            return scan ? word(scan, 0) : 0;
        }
        if (p.ctrl) {
            if (*ch == ' ') return word(0x39, 0x20);
            const char32_t lower = *ch | 0x20;
            if (lower >= 'a' && lower <= 'z') return word(scan, uint8_t(lower - 'a' + 1));
            switch (*ch) {
                case '[': return word(scan, 0x1B);
                case '\\': return word(scan, 0x1C);
                case ']': return word(scan, 0x1D);
                case '-': return word(scan, 0x1F);
                case '2': return word(scan, 0x00);
                case '6': return word(scan, 0x1E);
                default: return 0;
            }
        }
        const auto code = cp437::from_unicode(*ch);
        return code ? word(scan, *code) : 0;
    }
    if (!scan) return 0;
    return control_word(scan, p);
}

uint16_t pad_word(PadControl control) {
    switch (control) {
        case PadControl::Up: return word(0x48, 0);
        case PadControl::Down: return word(0x50, 0);
        case PadControl::Left: return word(0x4B, 0);
        case PadControl::Right: return word(0x4D, 0);
        case PadControl::South: return word(0x39, 0x20);  // Space
        case PadControl::East: return word(0x01, 0x1B);   // Esc
        case PadControl::West: return word(0x1E, 'a');    // afterburner
        case PadControl::North: return word(0x19, 'p');   // pause
        case PadControl::Start: return word(0x39, 0x20);
        case PadControl::Back: return word(0x01, 0x1B);
    }
    return 0;
}

}  // namespace host::web
