// The level editor's model: a new level, the changes and their undo, the
// drawing tools on the cells, the worm's start, the check's messages and the
// time per move. Its files are in files.cpp.
#include "tools/level_edit/model.h"

#include <algorithm>
#include <cstring>
#include <tuple>
#include <utility>
#include <vector>

#include "game/wurm.h"
#include "tools/level_check.h"

namespace level_edit {

level::Image NewLevel() {
    level::Image img{};
    const char name[] = "New Level";
    std::memcpy(&img[level::kOffName], name, sizeof name - 1);
    img[level::kOffColor] = 10;
    const uint8_t growth[8] = {2, 2, 2, 2, 3, 3, 3, 3};
    std::memcpy(&img[level::kOffLengthen], growth, 8);
    level::PutI16(img, level::kOffMaxBonus, 1000);
    level::PutI16(img, level::kOffNormalDec, 1);
    level::PutI16(img, level::kOffTurboDec, 2);
    level::PutI16(img, level::kOffPointsPerZahl, 10);
    level::PutI16(img, level::kOffTotPoints, 50);
    level::PutI16(img, level::kOffNormalSpeed, 770);
    level::PutI16(img, level::kOffTurboSpeed, 385);
    SetWorm(img, {30, 12, kHalfUpper}, 1, 4);
    return img;
}

bool Dirty(const Session& s) {
    return level::Canonical(s.image) != level::Canonical(s.saved) || !s.on_disk;
}

void Change(Session* s, const std::function<void(level::Image&)>& edit) {
    level::Image next = s->image;
    edit(next);
    if (next == s->image) return;
    constexpr size_t kMaxUndo = 2000;
    if (s->undo.size() >= kMaxUndo) s->undo.erase(s->undo.begin());
    s->undo.push_back(s->image);
    s->redo.clear();
    s->image = next;
}

bool Undo(Session* s) {
    if (s->undo.empty()) return false;
    s->redo.push_back(s->image);
    s->image = s->undo.back();
    s->undo.pop_back();
    return true;
}

bool Redo(Session* s) {
    if (s->redo.empty()) return false;
    s->undo.push_back(s->image);
    s->image = s->redo.back();
    s->redo.pop_back();
    return true;
}

// ---- Cells and tools -------------------------------------------------------------

namespace {
bool InField(int x, int y) {
    return x >= 2 && x <= 77 && y >= 1 && y <= 23;
}
}  // namespace

void PutCell(level::Image& img, int x, int y, uint8_t ch, uint8_t attr) {
    if (!InField(x, y)) return;
    uint8_t* c = CellAt(img, x, y);
    c[0] = ch;
    c[1] = attr;
}

void DrawLine(level::Image& img, int x0, int y0, int x1, int y1, uint8_t ch, uint8_t attr) {
    const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int err = dx + dy;
    for (;;) {
        PutCell(img, x0, y0, ch, attr);
        if (x0 == x1 && y0 == y1) break;
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
    }
}

void DrawRect(level::Image& img, int x0, int y0, int x1, int y1, bool filled, uint8_t ch,
              uint8_t attr) {
    if (x0 > x1) std::swap(x0, x1);
    if (y0 > y1) std::swap(y0, y1);
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            if (filled || y == y0 || y == y1 || x == x0 || x == x1) PutCell(img, x, y, ch, attr);
}

void FloodFill(level::Image& img, int x, int y, uint8_t ch, uint8_t attr) {
    if (!InField(x, y)) return;
    const uint8_t* start = CellAt(img, x, y);
    const uint8_t old_ch = start[0], old_attr = start[1];
    if (old_ch == ch && old_attr == attr) return;
    std::vector<std::pair<int, int>> todo{{x, y}};
    while (!todo.empty()) {
        const auto [cx, cy] = todo.back();
        todo.pop_back();
        if (!InField(cx, cy)) continue;
        uint8_t* c = CellAt(img, cx, cy);
        if (c[0] != old_ch || c[1] != old_attr) continue;
        c[0] = ch;
        c[1] = attr;
        todo.push_back({cx - 1, cy});
        todo.push_back({cx + 1, cy});
        todo.push_back({cx, cy - 1});
        todo.push_back({cx, cy + 1});
    }
}

void ApplyTool(const Session& s, level::Image& img) {
    switch (s.pending) {
        case Tool::Line:
            DrawLine(img, s.ax, s.ay, s.cx, s.cy, s.brush_ch, s.brush_attr);
            break;
        case Tool::Rect:
        case Tool::FilledRect:
            DrawRect(img, s.ax, s.ay, s.cx, s.cy, s.pending == Tool::FilledRect, s.brush_ch,
                     s.brush_attr);
            break;
        case Tool::None:
            break;
    }
}

std::vector<Pair> Legend(const level::Image& img) {
    std::vector<Pair> out{{0, 0}};
    for (int i = 0; i < level::kCols * level::kRows; ++i) {
        const Pair p{img[level::kOffData + 2 * i], img[level::kOffData + 2 * i + 1]};
        if (std::find(out.begin(), out.end(), p) == out.end()) out.push_back(p);
    }
    return out;
}

// ---- The worm's start ----------------------------------------------------------------

Seg StartSegment(const level::Image& img, int i) {
    const size_t off = level::kOffBeg + 4 * i;
    return {int8_t(img[off]), int8_t(img[off + 1]), img[off + 2]};
}

std::vector<Seg> LayOut(Seg head, int dir, int len) {
    static constexpr int kBack[4] = {1, 0, 3, 2};
    std::vector<Seg> out{head};
    // Each segment one step of the game's own behind the one before it.
    for (int i = 1; i < len; ++i) {
        const Seg& p = out.back();
        const Wurmtile_tag t = WurmHeadStep(
            {int8_t(std::clamp(p.x, -128, 127)), int8_t(std::clamp(p.y, -128, 127)), uint8_t(p.p)},
            uint8_t(kBack[dir & 3]));
        out.push_back({t.x, t.y, t.p});
    }
    return out;
}

void SetWorm(level::Image& img, Seg head, int dir, int len) {
    len = std::clamp(len, 1, int(level::kMaxBeg));
    dir &= 3;
    const std::vector<Seg> segs = LayOut(head, dir, len);
    img[level::kOffBegLen] = uint8_t(len);
    img[level::kOffRichtung] = uint8_t(dir);
    for (int i = 0; i < level::kMaxBeg; ++i) {
        const size_t off = level::kOffBeg + 4 * i;
        const Seg s = i < len ? segs[i] : Seg{0, 0, 0};
        img[off] = uint8_t(int8_t(std::clamp(s.x, -128, 127)));
        img[off + 1] = uint8_t(int8_t(std::clamp(s.y, -128, 127)));
        img[off + 2] = uint8_t(s.p);
        img[off + 3] = 0;
    }
}

std::vector<std::string> CheckMessages(const level::Image& img) {
    return level::Check(std::vector<uint8_t>(img.begin(), img.end()));
}

std::vector<std::string> Faults(const level::Image& img) {
    std::vector<std::string> out;
    for (auto& m : CheckMessages(img))
        if (!level::IsWarning(m)) out.push_back(std::move(m));
    return out;
}

// The game's clock with music over one tick of the day count (two periods
// of the music's 50 Hz timer, mode 3, divisor 23863): each change as (timer
// clock, reading), the reading as ticks x 256 + fraction from the tick's
// start. The fraction is (256 - h) mod 256 of the count's high byte h, and
// the count runs n, n - 2, ..., 1 for (n + 1) / 2 clocks, then n, n - 3,
// n - 5, ..., 2 for the other (n - 1) / 2.
static const std::vector<std::pair<uint32_t, int32_t>>& MusicClockSteps() {
    static const auto steps = [] {
        constexpr uint32_t n = 23863, high = (n + 1) / 2;
        std::vector<std::pair<uint32_t, int32_t>> out;
        for (uint32_t period = 0; period < 2; ++period)
            for (uint32_t k = 0; k < n; ++k) {
                const uint32_t count = k < high    ? n - 2 * k
                                       : k == high ? n
                                                   : n - 1 - 2 * (k - high);
                const int32_t reading =
                    int32_t(uint8_t(256 - (count >> 8))) - (period == 0 ? 0 : 256);
                if (out.empty() || out.back().second != reading)
                    out.emplace_back(period * n + k, reading);
            }
        return out;
    }();
    return steps;
}

double MsPerMove(int speed, bool music) {
    // A frame reads the clock at its start and waits until the clock reads
    // at least that plus the speed. A clock unit is 256 timer input clocks.
    constexpr double kPitHz = 1193182.0;
    if (speed <= 0) return 0;
    if (!music) return speed * 256.0 * 1000.0 / kPitHz;
    // With music the fraction counts only inside each half of the timer's
    // period, so the moves come on a staircase: the frames' starts run
    // through a cycle of places in the tick, and the mean is that cycle's.
    const auto& steps = MusicClockSteps();
    const uint64_t size = steps.size(), cycle = 2 * 23863;
    const auto at = [&](uint64_t i) {
        const auto& [t, v] = steps[i % size];
        return std::pair<uint64_t, int64_t>{i / size * cycle + t, v + int64_t(i / size) * 256};
    };
    std::vector<std::pair<int64_t, uint64_t>> seen(size, {-1, 0});  // move, clock
    uint64_t i = 0;
    int64_t moves = 0;
    auto [t, clock] = at(0);
    while (seen[i % size].first < 0) {
        seen[i % size] = {moves, t};
        const int64_t until = clock + speed;
        do std::tie(t, clock) = at(++i);
        while (clock < until);
        ++moves;
    }
    const auto [m0, t0] = seen[i % size];
    return double(t - t0) / double(moves - m0) * 1000.0 / kPitHz;
}

}  // namespace level_edit
