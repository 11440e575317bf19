// Level files as people edit them: a text form of the 3642-byte level image
// with `key: value` lines and the playfield drawn as a map of symbols.
//
//   # comment
//   name: "Open Field"
//   worm: 20,12,u 19,12,u 18,12,u     # head first: column,row,half
//   direction: right                  # left, right, up, down
//   colour: 10                        # 0..15 fixed, 16 random, 17 cycling
//   growth: 2 2 2 3 3 3 4 4           # segments added for numbers 1..8
//   bonus: 1000                       # bonus at the start of an attempt
//   bonus-decrement: 1                # bonus lost per move
//   turbo-decrement: 2                # ... per move with the afterburner on
//   points: 10                        # per number eaten
//   penalty: 50                       # taken away for a death
//   speed: 770                        # clock units per move
//   turbo-speed: 385                  # ... with the afterburner on
//   legend: . = free                  # character 0: a free cell
//   legend: # = 0xDB 0x1E             # character code, attribute
//   legend: = = '═' 0x1B              # or the character itself, quoted
//   map:
//   (23 lines of 76 symbols)
//
// The text is UTF-8; characters of the name and quoted legend characters
// are taken from code page 437. Map symbols may be any characters at all,
// so that a decompiled level can give every (character, attribute) pair
// found in a binary its own symbol.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "game/records.h"

namespace level {

// ---- The file image ----------------------------------------------------------
// The game's own layout, under shorter names.
constexpr int kCols = kLevelCols;
constexpr int kRows = kLevelRows;
constexpr size_t kFileSize = kLevelFileBytes;
// A level text is short: a few lines and a map of 23 rows. Anything above
// this is no level text.
constexpr size_t kMaxTextSize = 1 << 20;
constexpr size_t kOffData = level_file::kData;
constexpr size_t kDataSize = kLevelDataBytes;
constexpr size_t kOffName = level_file::kName;
constexpr size_t kNameSize = kLevelNameBytes;
constexpr size_t kOffBegLen = level_file::kBegLen;
constexpr size_t kOffBeg = level_file::kBeg;
constexpr int kMaxBeg = kMaxWurmBeg;
constexpr size_t kOffColor = level_file::kColor;
constexpr size_t kOffLengthen = level_file::kLengthen;
constexpr int kLengthenCount = 8;
constexpr size_t kOffRichtung = level_file::kRichtung;
constexpr size_t kOffMaxBonus = level_file::kMaxBonus;
constexpr size_t kOffTurboDec = level_file::kTurboDec;
constexpr size_t kOffNormalDec = level_file::kNormalDec;
constexpr size_t kOffPointsPerZahl = level_file::kPointsPerZahl;
constexpr size_t kOffTotPoints = level_file::kTotPoints;
constexpr size_t kOffNormalSpeed = level_file::kNormalSpeed;
constexpr size_t kOffTurboSpeed = level_file::kTurboSpeed;
constexpr int kMaxWormLength = kMaxWurmTeile;

using Image = std::array<uint8_t, kFileSize>;

int16_t GetI16(const Image& img, size_t off);
void PutI16(Image& img, size_t off, int16_t v);

// Byte offset of the level cell shown at screen column x (2..77), row y (1..23).
constexpr size_t CellOffset(int x, int y) {
    return 2 * (kCols * (y - 1) + (x - 2));
}

// The image with every byte the game never reads set to 0: the fillers, the
// unused starting segments, the name after its terminator. Two levels that
// play alike have equal canonical images. Expects a name with a terminator
// and wurm_beg_len 1..20; other bytes are left as they are.
Image Canonical(const Image& img);

// ---- Code page 437 -----------------------------------------------------------
// The Unicode character shown for a CP437 byte; FFh is the no-break space.
char32_t Cp437ToUnicode(uint8_t b);
// The CP437 byte for a Unicode character; false when it has none (control
// characters among them).
bool UnicodeToCp437(char32_t c, uint8_t* b);

// ---- Text form ---------------------------------------------------------------
struct Diagnostic {
    int line = 0;    // 1-based; 0 when the message concerns the whole file
    int column = 0;  // 1-based; 0 when not tied to a column
    std::string message;
};
// "file:line:column: message", leaving out what is 0.
std::string FormatDiagnostic(std::string_view file, const Diagnostic& d);

// Parses the text form. On success returns true and fills `out` (bytes the
// game does not read are 0). Otherwise returns false with at least one entry
// in `errors`; `out` is then unspecified.
bool ParseText(std::string_view text, Image* out, std::vector<Diagnostic>* errors);

// Writes the text form of `img`. Fails (false, reason in `error`) only for
// images that the text form cannot hold: no terminator in the name, or
// wurm_beg_len outside 1..20. `origin` names the source in the header comment.
bool WriteText(const Image& img, std::string_view origin, std::string* out, std::string* error);

}  // namespace level
