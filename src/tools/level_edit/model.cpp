#include "tools/level_edit/model.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <tuple>
#include <utility>
#include <vector>

#include "game/wurm.h"
#include "tools/file_read.h"
#include "tools/level_check.h"

namespace level_edit {
namespace {

bool EndsWithNoCase(const std::string& s, const char* suffix) {
    const size_t n = std::strlen(suffix);
    if (s.size() < n) return false;
    for (size_t i = 0; i < n; ++i) {
        char c = s[s.size() - n + i];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c != suffix[i]) return false;
    }
    return true;
}

std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// LEVEL004.LVL and level004.txt are the game's level 5.
int LevelNumberOf(const std::string& path) {
    const std::string base = BaseName(path);
    if (base.size() < 8 || (base.compare(0, 5, "LEVEL") != 0 && base.compare(0, 5, "level") != 0))
        return 1;
    int n = 0;
    for (int i = 5; i < 8; ++i) {
        if (base[i] < '0' || base[i] > '9') return 1;
        n = n * 10 + (base[i] - '0');
    }
    return n + 1;
}

// The kind of a file that is no regular file, for a message.
const char* KindOf(mode_t mode) {
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISSOCK(mode)) return "a socket";
    return "no regular file";
}

// Where a write to `path` lands: through symbolic links, a dangling one
// included, to the name that the last of them gives.
std::string FollowLinks(const std::string& path) {
    std::string at = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st;
        if (lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
        char buf[PATH_MAX];
        const ssize_t n = readlink(at.c_str(), buf, sizeof buf - 1);
        if (n <= 0) return at;
        const std::string to(buf, size_t(n));
        const size_t slash = at.find_last_of('/');
        at = to[0] == '/' || slash == std::string::npos ? to : at.substr(0, slash + 1) + to;
    }
    return at;
}

// A file's bytes over its old ones, for a folder that takes no new file;
// the old bytes go back when the write fails.
bool WriteInPlace(const std::string& target, const std::string& data, std::string* error) {
    const int fd = open(target.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    struct stat st;
    if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_size > off_t(level::kMaxTextSize)) {
        *error = "cannot write " + target + " in place: " + std::strerror(fd < 0 ? errno : EINVAL);
        if (fd >= 0) close(fd);
        return false;
    }
    std::string old(size_t(st.st_size), '\0');
    const bool read = pread(fd, old.data(), old.size(), 0) == ssize_t(old.size());
    errno = 0;
    const bool ok = read && pwrite(fd, data.data(), data.size(), 0) == ssize_t(data.size()) &&
                    ftruncate(fd, off_t(data.size())) == 0 && fsync(fd) == 0;
    if (!ok) {
        *error = "cannot write " + target + ": " + std::strerror(errno ? errno : EIO);
        if (read && pwrite(fd, old.data(), old.size(), 0) == ssize_t(old.size())) {
            [[maybe_unused]] const int r = ftruncate(fd, st.st_size);
        }
    }
    close(fd);
    return ok;
}

}  // namespace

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

Format FormatOf(const std::string& path, const std::string* content) {
    if (EndsWithNoCase(path, ".lvl")) return Format::Lvl;
    if (EndsWithNoCase(path, ".txt")) return Format::Text;
    if (content && content->size() == level::kFileSize) {
        level::Image img;
        std::vector<level::Diagnostic> errors;
        if (!level::ParseText(*content, &img, &errors)) return Format::Lvl;
    }
    return Format::Text;
}

FileStamp StampOf(const std::string& path) {
    FileStamp f;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return f;
    f.exists = true;
    f.dev = st.st_dev;
    f.ino = st.st_ino;
    f.size = st.st_size;
    f.mtime_ns = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return f;
}

bool Open(const std::string& path, Session* s, std::string* error) {
    s->path = path;
    s->level_number = LevelNumberOf(path);
    std::string data;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) {
        if (errno != ENOENT) {
            *error = path + ": " + std::strerror(errno);
            return false;
        }
        s->format = FormatOf(path, nullptr);
        s->image = s->saved = NewLevel();
        s->on_disk = false;
        return true;
    }
    if (S_ISDIR(st.st_mode)) {
        *error = path + ": is a directory";
        return false;
    }
    // Only a file can be saved again: a FIFO or a device is never read.
    if (!S_ISREG(st.st_mode)) {
        *error = path + ": is " + KindOf(st.st_mode) + ", not a level file or a level text";
        return false;
    }
    const bool lvl = EndsWithNoCase(path, ".lvl");
    std::string why;
    if (!tools::ReadBounded(path, lvl ? level::kFileSize : level::kMaxTextSize,
                            lvl ? "a level file" : "a level text", &data, &why)) {
        *error = path + ": " + why;
        return false;
    }
    s->stamp = StampOf(path);
    s->format = FormatOf(path, &data);
    if (s->format == Format::Lvl) {
        if (data.size() != level::kFileSize) {
            *error = path + ": size is " + std::to_string(data.size()) +
                     " bytes, a level file has " + std::to_string(level::kFileSize);
            return false;
        }
        std::copy(data.begin(), data.end(), s->image.begin());
        const int len = s->image[level::kOffBegLen];
        if (len < 1 || len > level::kMaxBeg) {
            *error = path + ": the worm starts with " + std::to_string(len) +
                     " segments; the editor needs 1 to 20";
            return false;
        }
        if (std::find(&s->image[level::kOffName], &s->image[level::kOffName] + level::kNameSize,
                      0) == &s->image[level::kOffName] + level::kNameSize) {
            *error = path + ": the level's name has no end (no zero byte in its 40 bytes)";
            return false;
        }
        s->image = level::Canonical(s->image);
    } else {
        // The comment that opens a source says what the level is about; it
        // stays when the source is written anew.
        for (size_t pos = 0; pos < data.size();) {
            size_t end = data.find('\n', pos);
            end = end == std::string::npos ? data.size() : end + 1;
            const std::string line = data.substr(pos, end - pos);
            if (line[0] != '#' && line.find_first_not_of(" \t\r\n") != std::string::npos) break;
            s->header += line;
            pos = end;
        }
        std::vector<level::Diagnostic> errors;
        if (!level::ParseText(data, &s->image, &errors)) {
            for (const auto& e : errors) {
                if (!error->empty()) *error += "\n";
                *error += level::FormatDiagnostic(path, e);
            }
            return false;
        }
    }
    s->saved = s->image;
    s->on_disk = true;
    return true;
}

bool Serialise(const Session& s, Format format, std::string* out, std::string* error) {
    if (format == Format::Lvl) {
        const level::Image img = level::Canonical(s.image);
        out->assign(img.begin(), img.end());
        return true;
    }
    if (!level::WriteText(s.image, BaseName(s.path), out, error)) return false;
    // In place of the written text's own opening comment, the source's.
    if (format == Format::Text && s.format == Format::Text &&
        s.header.find_first_not_of(" \t\r\n") != std::string::npos) {
        const size_t body = out->find("\n\n");
        if (body != std::string::npos && (*out)[0] == '#') {
            std::string head = s.header;
            while (!head.empty() && (head.back() == '\n' || head.back() == '\r')) head.pop_back();
            *out = head + "\n" + out->substr(body + 1);
        }
    }
    return true;
}

bool WriteAtomically(const std::string& path, const std::string& data, std::string* error) {
    const std::string target = FollowLinks(path);
    struct stat st;
    const bool existed = stat(target.c_str(), &st) == 0;
    if (existed && !S_ISREG(st.st_mode)) {
        *error = target + " is " + (S_ISDIR(st.st_mode) ? "a directory" : KindOf(st.st_mode)) +
                 ", not replaced";
        return false;
    }
    // A file made read-only was protected by its owner: not replaced, not
    // even by the superuser (as the game takes such a level for missing).
    if (existed && ((st.st_mode & 0222) == 0 || access(target.c_str(), W_OK) != 0)) {
        *error = "not saved: " + target + " is read-only (chmod u+w " + target +
                 " lets the editor replace it)";
        return false;
    }
    mode_t mode;
    if (existed) {
        mode = st.st_mode & 07777;
    } else {
        const mode_t mask = umask(0);
        umask(mask);
        mode = 0666 & ~mask;
    }
    const size_t slash = target.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "." : target.substr(0, slash);
    std::string tmp = dir + "/." + BaseName(target) + ".XXXXXX";
    std::vector<char> name(tmp.begin(), tmp.end());
    name.push_back(0);
    const int fd = mkstemp(name.data());
    if (fd < 0) {
        const int why = errno;
        // A folder that takes no new file: the file itself still takes
        // its new bytes.
        if (existed &&
            (why == EACCES || why == EPERM || why == EROFS || why == ENOSPC || why == EDQUOT))
            return WriteInPlace(target, data, error);
        *error = "cannot make a new file in " + dir + ": " + std::strerror(why);
        return false;
    }
    tmp = name.data();
    auto fail = [&](const char* what) {
        *error = std::string(what) + " " + tmp + ": " + std::strerror(errno);
        close(fd);
        unlink(tmp.c_str());
        return false;
    };
    for (size_t off = 0; off < data.size();) {
        const ssize_t n = write(fd, data.data() + off, data.size() - off);
        if (n < 0 && errno == EINTR) continue;
        if (n == 0) errno = ENOSPC;
        if (n <= 0) return fail("cannot write");
        off += size_t(n);
    }
    if (fchmod(fd, mode) != 0) return fail("cannot set the permissions of");
    if (fsync(fd) != 0) return fail("cannot write");
    if (close(fd) != 0) {
        *error = "cannot write " + tmp + ": " + std::strerror(errno);
        unlink(tmp.c_str());
        return false;
    }
    if (rename(tmp.c_str(), target.c_str()) != 0) {
        *error = "cannot replace " + target + ": " + std::strerror(errno);
        unlink(tmp.c_str());
        return false;
    }
    return true;
}

namespace {
// The question before a file that is not as the editor knows it is replaced.
std::string ChangedQuestion(const std::string& path, const FileStamp& known) {
    const FileStamp now = StampOf(path);
    if (!now.exists || now == known) return "";
    if (!known.exists) return path + " was made by another program: replace it?";
    return path + " was changed by another program since it was read: replace it?";
}
}  // namespace

std::string SaveQuestion(const Session& s) {
    return ChangedQuestion(s.path, s.stamp);
}

bool Save(Session* s, std::string* error) {
    if (s->format == Format::Lvl && !Faults(s->image).empty()) {
        *error =
            "not saved: a level file must pass the check (c lists the problems; a saves the "
            "source as text)";
        return false;
    }
    std::string data;
    if (!Serialise(*s, s->format, &data, error)) return false;
    if (!WriteAtomically(s->path, data, error)) return false;
    s->saved = s->image;
    s->on_disk = true;
    s->stamp = StampOf(s->path);
    return true;
}

std::string TextBesidePath(const Session& s) {
    std::string path = s.path;
    if (s.format == Format::Lvl) {
        const size_t dot = path.find_last_of('.');
        const size_t slash = path.find_last_of('/');
        if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
            path.resize(dot);
        path += ".txt";
    }
    return path;
}

std::string TextBesideQuestion(const Session& s) {
    if (s.format == Format::Text) return SaveQuestion(s);
    const std::string path = TextBesidePath(s);
    if (path == s.beside) return ChangedQuestion(path, s.beside_stamp);
    if (!StampOf(path).exists) return "";
    return path + " exists (a text source, with its comments): replace it?";
}

bool SaveTextBeside(Session* s, std::string* written, std::string* error) {
    const std::string path = TextBesidePath(*s);
    std::string data;
    if (!Serialise(*s, Format::Text, &data, error)) return false;
    if (!WriteAtomically(path, data, error)) return false;
    if (s->format == Format::Text) {
        s->saved = s->image;
        s->on_disk = true;
        s->stamp = StampOf(path);
    } else {
        s->beside = path;
        s->beside_stamp = StampOf(path);
    }
    *written = path;
    return true;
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
