/*
 * Judges the bytes of a level file and returns its problems as text, in the order of the tests.
 * Check copies the file into a fixed-size image, tests single values first, then rebuilds the
 * starting worm and tries its first move with the game's own step function. After that it looks
 * for cells where numbers can appear and floods the playfield from the head to see whether the
 * worm can get to them. Warnings carry a prefix that IsWarning recognises. The game's own check
 * runs last, and just when nothing but warnings has been found.
 */
#include "tools/level_check.h"

#include <algorithm>
#include <array>

#include "game/level.h"
#include "game/wurm.h"
#include "tools/level_format.h"

namespace level {
namespace {

// Two segments are equal when column, row and half all agree, so a worm may have both halves of
// one cell without touching itself.
struct Seg {
    int x, y, p;
    bool operator==(const Seg&) const = default;
};

// Writes a segment as a level source does, for example 20,12,u; a half that is neither 2 nor 3
// appears as its number.
std::string Describe(const Seg& s) {
    const std::string half = s.p == 3 ? "u" : s.p == 2 ? "l" : std::to_string(s.p);
    return std::to_string(s.x) + "," + std::to_string(s.y) + "," + half;
}

bool InArea(int x, int y) {
    return InLevelArea(x, y);
}

// The character byte alone decides; the attribute beside it plays no part. The cell must lie in
// the level area, so callers test InArea first.
bool IsWall(const Image& img, int x, int y) {
    return img[kOffData + CellOffset(x, y)] != 0;
}

// The head's step, as the game moves it.
Seg Step(Seg h, int dir) {
    // The narrowing to int8_t loses nothing here, as the coordinates were read from signed bytes
    // of the file.
    const Wurmtile_tag t = WurmHeadStep(Wurmtile_tag{int8_t(h.x), int8_t(h.y), uint8_t(h.p)},
                                        static_cast<uint8_t>(dir));
    return {t.x, t.y, t.p};
}

// Low byte first: 02h 03h gives 0302h, which is 770, and FFh FFh gives -1.
int16_t Signed16(const Image& img, size_t off) {
    return static_cast<int16_t>(img[off] | img[off + 1] << 8);
}

// In the order of the direction codes 0 to 3; used once the code has been found to be in that
// range.
const char* const kDirNames[] = {"left", "right", "up", "down"};

}  // namespace

bool IsWarning(const std::string& message) {
    return message.rfind(kWarning, 0) == 0;
}

std::vector<std::string> Check(const std::vector<uint8_t>& file) {
    std::vector<std::string> out;
    // A file that is too short ends the check, since the copy below would read past its end. One
    // that is too long is reported and its first kFileSize bytes are still examined.
    if (file.size() != kFileSize) {
        out.push_back("size is " + std::to_string(file.size()) + " bytes, expected " +
                      std::to_string(kFileSize));
        if (file.size() < kFileSize) return out;
    }
    Image img;
    std::copy_n(file.begin(), kFileSize, img.begin());

    const int len = img[kOffBegLen];
    const bool len_ok = len >= 1 && len <= kMaxBeg;
    if (!len_ok) out.push_back("wurm_beg_len is " + std::to_string(len) + ", expected 1..20");

    // The search stops at the end of the field, so a name has room for 39 characters and its zero
    // byte.
    if (std::find(img.begin() + kOffName, img.begin() + kOffName + kNameSize, 0) ==
        img.begin() + kOffName + kNameSize)
        out.push_back("the name has no zero byte within its 40 bytes");

    // The longest the worm gets: a start of 4 with growth 2 2 2 2 3 3 3 3 makes 4 + 20 = 24
    // segments.
    int total = len;
    for (int i = 0; i < kLengthenCount; ++i) total += img[kOffLengthen + i];
    if (total > kMaxWormLength) {
        out.push_back("the worm can grow to " + std::to_string(total) +
                      " segments (start plus growth), at most 300 fit");
    }

    const int dir = img[kOffRichtung];
    if (dir > kMaxRichtung) {
        out.push_back("starting direction is " + std::to_string(dir) +
                      ", expected 0..3 (left, right, up, down)");
    }

    // Any other mode draws the worm in attribute 0, black on black.
    const int colour = img[kOffColor];
    if (colour > kMaxWurmColor) {
        out.push_back("colour mode is " + std::to_string(colour) +
                      ", expected 0..15 (fixed), 16 (random) or 17 (cycling)");
    }

    std::vector<Seg> worm;
    // Capped at the entries the file has room for, so a wrong count, reported above, still leaves
    // the stored segments to be checked. A count of 0 leaves the worm empty, which the steps below
    // must allow for.
    for (int i = 0; i < std::min(len, kMaxBeg); ++i) {
        const size_t off = kOffBeg + 4 * i;
        worm.push_back(
            {static_cast<int8_t>(img[off]), static_cast<int8_t>(img[off + 1]), img[off + 2]});
    }
    for (size_t i = 0; i < worm.size(); ++i) {
        const Seg& s = worm[i];
        const std::string name = "starting segment " + std::to_string(i) + " (" + Describe(s) + ")";
        if (!InArea(s.x, s.y)) {
            out.push_back(name + " lies outside the level area (columns 2..77, rows 1..23)");
        } else if (IsWall(img, s.x, s.y)) {
            out.push_back(name + " is on a wall");
        }
        if (s.p != kHalfLower && s.p != kHalfUpper)
            out.push_back(name + " has half " + std::to_string(s.p) +
                          ", expected 3 (upper) or 2 (lower)");
        // Compares with earlier segments and stops at the first match, so each segment gives at
        // most one message of this kind.
        for (size_t j = 0; j < i; ++j) {
            if (worm[j] == s) {
                out.push_back(name + " coincides with starting segment " + std::to_string(j));
                break;
            }
        }
    }

    // The first move, exactly as the game makes it: the head steps, every
    // other segment takes its predecessor's place, no growth is pending.
    if (len_ok && dir <= kMaxRichtung) {
        std::vector<Seg> moved(worm.size());
        moved[0] = Step(worm[0], dir);
        // The last starting segment has no successor and drops out, so the head may step to the
        // place the tail has just left.
        for (size_t i = 1; i < worm.size(); ++i) moved[i] = worm[i - 1];
        const Seg& h = moved[0];
        const std::string move =
            std::string("the first move (") + kDirNames[dir] + ", to " + Describe(h) + ")";
        if (!InArea(h.x, h.y)) {
            out.push_back(move + " leaves the level area");
        } else if (IsWall(img, h.x, h.y)) {
            out.push_back(move + " runs into a wall");
        } else {
            // All pairs are compared, not just those with the head, so starting segments that
            // coincide are reported here as well unless one of them is the last.
            bool self = false;
            for (size_t i = 0; i < moved.size() && !self; ++i)
                for (size_t j = i + 1; j < moved.size() && !self; ++j) self = moved[i] == moved[j];
            if (self) out.push_back(move + " runs the worm into itself");
        }
    }

    // Numbers go on free cells of columns 2..76, rows 1..22 that the worm
    // does not cover; the game retries for ever when there is none.
    auto covered = [&](int x, int y) {
        // Either half of a segment takes the whole cell, so p is not compared.
        return std::any_of(worm.begin(), worm.end(),
                           [&](const Seg& s) { return s.x == x && s.y == y; });
    };
    int candidates = 0;
    for (int y = kAreaMinY; y <= kNumberMaxY; ++y)
        for (int x = kAreaMinX; x <= kNumberMaxX; ++x)
            if (!IsWall(img, x, y) && !covered(x, y)) ++candidates;
    if (candidates == 0) out.push_back("no free cell for the numbers (columns 2..76, rows 1..22)");

    // A number on a free cell that the worm cannot get to ends the level
    // there. Walls fill whole cells, so cells joined side by side are the
    // whole story: both halves of a free cell are always open.
    if (!worm.empty() && InArea(worm[0].x, worm[0].y) && !IsWall(img, worm[0].x, worm[0].y) &&
        candidates > 0) {
        // One flag per screen cell at row * 80 + column; a head at column 30, row 12 has index
        // 990.
        std::array<bool, 80 * 25> seen{};
        std::vector<std::pair<int, int>> todo{{worm[0].x, worm[0].y}};
        seen[worm[0].y * 80 + worm[0].x] = true;
        while (!todo.empty()) {
            const auto [x, y] = todo.back();
            todo.pop_back();
            static constexpr int kDx[] = {-1, 1, 0, 0}, kDy[] = {0, 0, -1, 1};
            for (int d = 0; d < 4; ++d) {
                const int nx = x + kDx[d], ny = y + kDy[d];
                // InArea has to come first: it keeps the index into seen and the look into the map
                // within bounds. The flood may use column 77 and row 23, where no numbers appear
                // but the worm can pass.
                if (!InArea(nx, ny) || seen[ny * 80 + nx] || IsWall(img, nx, ny)) continue;
                // Marked when pushed, not when popped, so that no cell enters the list twice.
                seen[ny * 80 + nx] = true;
                todo.push_back({nx, ny});
            }
        }
        int unreachable = 0, ux = 0, uy = 0;
        for (int y = kAreaMinY; y <= kNumberMaxY; ++y)
            for (int x = kAreaMinX; x <= kNumberMaxX; ++x)
                if (!IsWall(img, x, y) && !seen[y * 80 + x] && unreachable++ == 0) {
                    ux = x;
                    uy = y;
                }
        if (unreachable > 0) {
            out.push_back(std::to_string(unreachable) +
                          " free cells where numbers can appear cannot be reached from the "
                          "start (the first at column " +
                          std::to_string(ux) + ", row " + std::to_string(uy) + ")");
        }
    }

    // Values the game plays, but not as a level is meant to be played.
    const char* const kSpeedNames[] = {"speed", "turbo-speed"};
    const size_t kSpeedOffsets[] = {kOffNormalSpeed, kOffTurboSpeed};
    for (int i = 0; i < 2; ++i) {
        // Read as signed, since a stored FFFFh is a speed of -1 and not 65535.
        const int speed = Signed16(img, kSpeedOffsets[i]);
        if (speed <= 0)
            out.push_back(std::string(kWarning) + kSpeedNames[i] + " is " + std::to_string(speed) +
                          ": a move takes no time then and the worm races at the screen's frame "
                          "rate; give a time per move above 0");
    }
    size_t name_len = 0;
    while (name_len < kNameSize && img[kOffName + name_len] != 0) ++name_len;
    // A name without a zero byte gives a length of kNameSize; that is a fault reported above, so
    // it gets no warning on top.
    if (name_len > static_cast<size_t>(kLevelNameShown) && name_len < kNameSize)
        out.push_back(std::string(kWarning) + "the name has " + std::to_string(name_len) +
                      " characters; the status line shows " + std::to_string(kLevelNameShown) +
                      " beside the other fields, more run over them");

    // The game refuses some levels itself; whatever it refuses must show up
    // here, even should the two ever disagree.
    if (std::none_of(out.begin(), out.end(), [](const std::string& m) { return !IsWarning(m); })) {
        Level_tag decoded{};
        LevelFromBytes(file.data(), file.size(), &decoded);
        char reason[200];
        if (CheckLevel(decoded, file.size(), "the level", reason, sizeof reason) != kLevelOk)
            out.push_back(std::string("refused by the game: ") + reason);
    }
    return out;
}

}  // namespace level
