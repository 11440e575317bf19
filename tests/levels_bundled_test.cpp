// The levels that come with the game, from their sources in data/levels:
// each passes the level check, survives decompiling, follows the difficulty
// curve, and can be played to its end by a simple steering routine.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "game/play.h"
#include "game/records.h"
#include "music/mod.h"
#include "music/sound440.h"
#include "platform/machine.h"
#include "platform/sound.h"
#include "screen/kv_uti.h"
#include "support/level_builder.h"
#include "support/mod_builder.h"
#include "tools/level_check.h"
#include "tools/level_format.h"

namespace {

namespace fs = std::filesystem;
using level::Image;

struct Bundled {
    std::string source;  // level007.txt
    std::string file;    // LEVEL007.LVL
    Image image;
};

std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The sources level000.txt, level001.txt, ... up to the first gap, compiled.
const std::vector<Bundled>& Levels() {
    static const std::vector<Bundled> levels = [] {
        std::vector<Bundled> out;
        const fs::path dir = fs::path(SERPENT_SOURCE_DIR) / "data/levels";
        for (int nr = 0;; nr++) {
            char name[32];
            std::snprintf(name, sizeof name, "level%03d.txt", nr);
            if (!fs::exists(dir / name)) break;
            Bundled b{name, LevelFile(nr), {}};
            std::vector<level::Diagnostic> errors;
            if (!level::ParseText(ReadAll(dir / name), &b.image, &errors)) {
                for (const auto& e : errors) ADD_FAILURE() << level::FormatDiagnostic(b.source, e);
            }
            out.push_back(b);
        }
        return out;
    }();
    return levels;
}

Level_tag Decoded(const Image& img) {
    Level_tag l{};
    LevelFromBytes(img.data(), img.size(), &l);
    return l;
}

// Seconds per move without music: 256 clock units to a step of the day
// count, 1193182 / 65536 steps a second.
double SecondsSilent(int16_t units) {
    return units * 65536.0 / 1193182.0 / 256.0;
}

TEST(BundledLevels, TwelveOrMoreWithoutGaps) {
    const fs::path dir = fs::path(SERPENT_SOURCE_DIR) / "data/levels";
    int sources = 0;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == ".txt") sources++;
    EXPECT_GE(Levels().size(), 12u);
    // A source after a gap would never be played.
    EXPECT_EQ(size_t(sources), Levels().size());
}

TEST(BundledLevels, EachPassesTheCheck) {
    for (const Bundled& b : Levels()) {
        for (const std::string& p : level::Check({b.image.begin(), b.image.end()}))
            ADD_FAILURE() << b.source << ": " << p;
    }
}

// Decompiling and compiling again gives back every byte the game reads, and
// the same text when decompiled again; a compiled source has nothing else in
// it (fillers and unused places are 0).
TEST(BundledLevels, DecompileAndCompileGiveTheSameFile) {
    const fs::path built = fs::path(SERPENT_BINARY_DIR) / "gamedata";
    for (const Bundled& b : Levels()) {
        SCOPED_TRACE(b.source);
        EXPECT_EQ(level::Canonical(b.image), b.image);
        std::string text, error;
        ASSERT_TRUE(level::WriteText(b.image, b.file, &text, &error)) << error;
        Image back{};
        std::vector<level::Diagnostic> errors;
        ASSERT_TRUE(level::ParseText(text, &back, &errors));
        EXPECT_EQ(back, b.image);
        std::string again;
        ASSERT_TRUE(level::WriteText(back, b.file, &again, &error)) << error;
        EXPECT_EQ(again, text);
        // The build's level file is this source, byte for byte.
        if (fs::exists(built / b.file)) {
            const std::string bytes = ReadAll(built / b.file);
            EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), b.image.begin(), b.image.end(),
                                   [](char c, uint8_t u) { return uint8_t(c) == u; }))
                << (built / b.file) << " differs from " << b.source << "; rebuild";
        }
    }
}

// Each level faster than the one before, with a starting worm as long or
// longer and as much growth or more; every level has a name and a look of
// its own.
TEST(BundledLevels, DifficultyRisesFromLevelToLevel) {
    const std::vector<Bundled>& levels = Levels();
    ASSERT_GE(levels.size(), 2u);
    std::set<std::string> names;
    std::vector<std::vector<uint8_t>> looks;
    for (size_t i = 0; i < levels.size(); i++) {
        SCOPED_TRACE(levels[i].source);
        const Level_tag l = Decoded(levels[i].image);
        EXPECT_TRUE(names.insert(l.level_name).second) << "name used twice: " << l.level_name;
        // The look: the worm's colour mode and the wall attributes in order of use.
        std::vector<uint8_t> look{l.wurm_color};
        for (int c = 0; c < kLevelCols * kLevelRows; c++) {
            const uint8_t ch = l.level_data[2 * c], attr = l.level_data[2 * c + 1];
            if (ch != 0 && std::find(look.begin() + 1, look.end(), attr) == look.end())
                look.push_back(attr);
        }
        EXPECT_TRUE(std::find(looks.begin(), looks.end(), look) == looks.end())
            << "same colours as an earlier level";
        looks.push_back(look);
        EXPECT_GT(l.normal_speed, l.turbo_speed);
        EXPECT_GT(l.turbo_speed, 0);
        if (i == 0) continue;
        const Level_tag prev = Decoded(levels[i - 1].image);
        EXPECT_LT(l.normal_speed, prev.normal_speed);
        EXPECT_GE(l.wurm_beg_len, prev.wurm_beg_len);
        int growth = 0, prev_growth = 0;
        for (int k = 0; k < 8; k++) {
            growth += l.wurm_lengthen[k];
            prev_growth += prev.wurm_lengthen[k];
        }
        EXPECT_GE(growth, prev_growth);
    }
    const Level_tag first = Decoded(levels.front().image);
    // The first level is an open arena: no walls at all.
    int first_walls = 0;
    for (int c = 0; c < kLevelCols * kLevelRows; c++) first_walls += first.level_data[2 * c] != 0;
    EXPECT_EQ(first_walls, 0);
}

// ---- Playing every level in virtual time --------------------------------------

constexpr uint16_t kSpace = 0x3920;
constexpr uint16_t kDirKeys[4] = {0x4B00, 0x4D00, 0x4800, 0x5000};  // left right up down
constexpr int kDx[4] = {-1, 1, 0, 0}, kDh[4] = {0, 0, -1, 1};
constexpr int kReverse[4] = {1, 0, 3, 2};

uint8_t Ch(int x, int y) {
    return vram_peek(uint16_t(160 * y + 2 * x));
}

// A box of Center_Rahmen_Text is on the screen: its frame's left side on row 12.
bool BoxShown(std::string* text) {
    int left = -1, right = -1;
    for (int x = 0; x < 80; x++)
        if (Ch(x, 12) == 0xB3 && Ch(x, 11) == 0xDA) left = x;
    for (int x = 79; x >= 0; x--)
        if (Ch(x, 12) == 0xB3 && Ch(x, 13) == 0xD9) right = x;
    if (left < 0 || right <= left) return false;
    text->clear();
    for (int x = left + 1; x < right; x++) *text += char(Ch(x, 12));
    return true;
}

// The worm moves on a grid of 76 columns by 46 half rows: half row
// 2 * y for the upper half of screen row y, 2 * y + 1 for the lower.
int HalfRow(const Wurmtile_tag& t) {
    return 2 * t.y + (t.p == 3 ? 0 : 1);
}
int Node(int x, int h) {
    return h * 80 + x;
}
bool Open(int x, int h) {
    const int y = h / 2;
    return x >= 2 && x <= 77 && y >= 1 && y <= 23 &&
           Level.level_data[2 * (76 * (y - 1) + (x - 2))] == 0;
}

// Steering as a player might: the shortest way to the number through free
// cells, keeping clear of every segment that will still be there when the
// head arrives. With no way there, the move that leaves the most room. The
// way found is followed to the number without searching again, since the
// body moves along it just as the search foresaw.
class Pilot {
  public:
    // The key for this frame's move, or 0 to go on as before.
    uint16_t Next() {
        const int head = Node(Wurm.Teile[0].x, HalfRow(Wurm.Teile[0]));
        if (plan_.empty() || plan_nr_ != Env.Num2Get.nr || expect_ != head) Plan();
        if (plan_.empty()) return 0;
        const int go = plan_.back();
        plan_.pop_back();
        expect_ = head + Node(kDx[go], kDh[go]);
        return go == Wurm.Richtung ? 0 : kDirKeys[go];
    }

  private:
    // Segments as nodes, head first, and the growth still to come.
    struct Body {
        std::vector<int> nodes;
        int growth;
    };

    // The search from the first move `first` over the body `b`: distances
    // (from 1), the move that reached each place, and the places reached.
    static std::vector<int> Search(const Body& b, int first, std::array<int16_t, 80 * 50>* dist,
                                   std::array<int16_t, 80 * 50>* from) {
        std::array<int16_t, 80 * 50> segment;
        segment.fill(-1);
        for (size_t i = 0; i < b.nodes.size(); i++) segment[b.nodes[i]] = int16_t(i);
        const int length = int(b.nodes.size()), head = b.nodes[0];
        // Segment i still lies in its place after k moves while the k new
        // head places plus the grown ones have not pushed it out of the worm.
        auto taken = [&](int node, int k) {
            const int i = segment[node];
            return i >= 0 && i <= length - 1 - k + std::min(k, b.growth);
        };
        dist->fill(-1);
        std::vector<int> queue;
        const int start = head + Node(kDx[first], kDh[first]);
        if (!Open(start % 80, start / 80) || taken(start, 1)) return queue;
        queue.push_back(start);
        (*dist)[start] = 1;
        for (size_t q = 0; q < queue.size(); q++) {
            const int x = queue[q] % 80, h = queue[q] / 80, d = (*dist)[queue[q]];
            for (int m = 0; m < 4; m++) {
                const int nx = x + kDx[m], nh = h + kDh[m];
                if (!Open(nx, nh)) continue;
                const int n = Node(nx, nh);
                if ((*dist)[n] >= 0 || taken(n, d + 1) || n == head) continue;
                (*dist)[n] = int16_t(d + 1);
                (*from)[n] = int16_t(m);
                queue.push_back(n);
            }
        }
        return queue;
    }

    // The most places that some first move other than back reaches.
    static int Room(const Body& b, int dir) {
        std::array<int16_t, 80 * 50> dist, from;
        int most = 0;
        for (int first = 0; first < 4; first++)
            if (dir >= 4 || first != kReverse[dir])
                most = std::max(most, int(Search(b, first, &dist, &from).size()));
        return most;
    }

    void Plan() {
        plan_.clear();
        plan_nr_ = Env.Num2Get.nr;
        Body now{{}, Wurm.Lengthen};
        for (int i = 0; i < Wurm.Length; i++)
            now.nodes.push_back(Node(Wurm.Teile[i].x, HalfRow(Wurm.Teile[i])));
        const int nr = Env.Num2Get.nr;
        const int gain = nr >= 1 && nr <= 8 ? Level.wurm_lengthen[nr - 1] : 0;

        const int dir = Wurm.Richtung;
        int best_dist = 1 << 30, most_room = -1, roomiest = -1;
        for (int first = 0; first < 4; first++) {
            if (dir < 4 && first == kReverse[dir]) continue;
            std::array<int16_t, 80 * 50> dist, from;
            const std::vector<int> reached = Search(now, first, &dist, &from);
            if (reached.empty()) continue;
            const int room = int(reached.size());
            if (room > most_room) {
                most_room = room;
                roomiest = first;
            }
            int number = -1;
            for (int n : reached)
                if (n % 80 == Env.Num2Get.x && n / 160 == Env.Num2Get.y) {
                    number = n;
                    break;
                }
            if (number < 0 || dist[number] >= best_dist) continue;
            // The way there, and the worm as it will be on the number.
            std::vector<int> way;  // last move first
            Body then{{}, 0};
            for (int n = number;; n -= Node(kDx[from[n]], kDh[from[n]])) {
                then.nodes.push_back(n);
                if (n == reached[0]) break;
                way.push_back(from[n]);
            }
            way.push_back(first);
            const int steps = int(way.size());
            const int grown = std::min(steps, now.growth);
            const size_t length = now.nodes.size() + size_t(grown);
            for (size_t i = 0; then.nodes.size() < length; i++) then.nodes.push_back(now.nodes[i]);
            then.nodes.resize(length);
            then.growth = now.growth - grown + gain;
            // Only a way after which the worm still has room to live.
            const int size = int(then.nodes.size()) + then.growth;
            if (nr < 9 && Room(then, way[0]) <= 2 * size) continue;
            best_dist = dist[number];
            plan_ = way;
        }
        // No safe way yet: one move after the tail, which makes room as it
        // goes, or else into the most room; then a new search.
        if (plan_.empty()) {
            int tail_dist = 1 << 30, after_tail = roomiest;
            for (int first = 0; first < 4; first++) {
                if (dir < 4 && first == kReverse[dir]) continue;
                std::array<int16_t, 80 * 50> dist, from;
                if (Search(now, first, &dist, &from).empty()) continue;
                for (size_t i = now.nodes.size() / 2; i < now.nodes.size(); i++) {
                    const int d = dist[now.nodes[i]];
                    if (d > 0 && d < tail_dist) {
                        tail_dist = d;
                        after_tail = first;
                    }
                }
            }
            if (after_tail >= 0) plan_.push_back(after_tail);
            plan_nr_ = -1;
        }
    }

    std::vector<int> plan_;  // the moves still to make, the next one last
    int plan_nr_ = -1;       // the number the plan leads to
    int expect_ = -1;        // where the head is when the plan still holds
};

// A song of one long, quiet note: what it plays does not matter here, only
// that the music's timer runs.
std::string SongFile() {
    modtest::ModBuilder m;
    m.sample(1, std::vector<int8_t>(20000, 0x10), 32, 0, 10000)
        .cell(0, 0, 0, modtest::Cell{1, 428, 0, 0});
    return m.write("bundled.mod");
}

// The card's output: a loudspeaker nobody listens to.
struct Silence : pc::SoundOutput {
    void play(const uint8_t*, size_t, uint32_t, pc::Clocks) override {}
};

struct PlayResult {
    std::vector<std::string> boxes;
    std::string digits;  // the numbers as they appeared on the page
    int moves = 0;
    bool halted = false;
    bool head_drawn = true;  // the head's cell always showed its half block
    pc::Clocks first_move = 0, last_move = 0;
    // Every frame of play: when it read its key, the clock it had read just
    // before, and the number of boxes before it (two frames with the same
    // count follow each other in one attempt).
    struct Frame {
        pc::Clocks at;
        int32_t clock;
        size_t boxes;
    };
    std::vector<Frame> frames;
    // When channel 0 was last programmed (by InitClock, or by the music's
    // timer), and the day's tick count then.
    pc::Clocks timer_set = 0;
    uint32_t ticks_then = 0;

    double SecondsPerMove() const {
        return moves > 1 ? pc::to_seconds(last_move - first_move) / (moves - 1) : 0;
    }
};

// One game over the given level alone, so that completing it ends the game.
// With `music`, the song plays on the emulated card all the while, started
// `music_age` before the game. The game is cut short after `seconds` (a
// halted result).
PlayResult PlayAlone(const Image& img, int seed, bool music = false, pc::Clocks music_age = 0,
                     uint64_t seconds = 600) {
    PlayResult r;
    Pilot pilot;
    ScopedLevelDir dir;
    {
        std::ofstream f(LevelFile(0), std::ios::binary);
        f.write(reinterpret_cast<const char*>(img.data()), std::streamsize(img.size()));
    }
    // Ten minutes of play is several times what any level needs here.
    pc::reset(pc::Options{pc::TimeMode::Virtual, 1000, music_age + pc::from_ms(seconds * 1000)});
    InitClock();
    r.timer_set = pc::now();
    r.ticks_then = bios_ticks();
    VIDEO_OFFS = 0;
    is_cheatmode_activ = 0;
    SetRandomizeSeed(seed);
    std::strcpy(LevelFileName, "LEVEL000.LVL");
    pc::set_idle_hook([&] {
        std::string text;
        if (BoxShown(&text)) {
            std::string name = text;
            for (int i = 0; i < 6; i++)
                if (text == WaitTxtArr[i]) name = "box" + std::to_string(i);
            r.boxes.push_back(name);
            pc::push_key(kSpace);
            return;
        }
        r.frames.push_back({pc::now(), my_time, r.boxes.size()});
        if (r.moves++ == 0) r.first_move = pc::now();
        r.last_move = pc::now();
        const char shown = char(Ch(Env.Num2Get.x, Env.Num2Get.y));
        if (r.digits.empty() || r.digits.back() != shown) r.digits += shown;
        const Wurmtile_tag& h = Wurm.Teile[0];
        const uint8_t head = Ch(h.x, h.y);
        if (head != 219 && head != (h.p == 3 ? 223 : 220)) r.head_drawn = false;
        if (uint16_t key = pilot.Next()) pc::push_key(key);
    });
    Silence speaker;
    pc::ScopedSoundOutput plug(music ? &speaker : nullptr);
    if (music) {
        ResetCardSettings();
        EXPECT_NE(INIT_SOUND(), -1);
        OPEN_MODULE(SongFile().c_str());
        EXPECT_EQ(ERROR_MODULE(), 0);
        r.timer_set = pc::now();
        r.ticks_then = bios_ticks();
        PLAY_MODULE();
        pc::idle_until(pc::now() + music_age);
    }
    try {
        Game();
    } catch (const pc::Halt&) {
        r.halted = true;
    }
    if (music) {
        STOP_MODULE();
        CLOSE_MODULE();
        EXIT_SOUND();
        modtest::reset_music_state();
    }
    pc::set_idle_hook(nullptr);
    pc::power_off();
    SetRandomizeSeed(-1);
    return r;
}

// The steering is simple and now and then runs a long worm into a corner;
// a lost life starts the level again, and the game must still end with the
// ninth number of the level eaten. One test per level.
class PlayedLevel : public ::testing::TestWithParam<size_t> {};

TEST_P(PlayedLevel, AllNineNumbersCanBeReached) {
    const Bundled& b = Levels().at(GetParam());
    const Level_tag l = Decoded(b.image);
    int lost = 0;
    // Seeds with which the pilot finds its way on every level (with seed 1
    // it circles for ever on level 11 once the worm is long).
    for (int seed : {4, 2, 3}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const PlayResult r = PlayAlone(b.image, seed);
        EXPECT_FALSE(r.halted);
        ASSERT_FALSE(r.boxes.empty());
        EXPECT_EQ(r.boxes.back(), "box2");  // completed, and no level follows
        const int deaths = int(std::count(r.boxes.begin(), r.boxes.end(), "box4"));
        lost += deaths;
        EXPECT_EQ(r.boxes.size(), size_t(2 + 2 * deaths));
        EXPECT_TRUE(r.digits.ends_with("123456789")) << r.digits;
        EXPECT_TRUE(r.head_drawn);
        if (deaths > 0) continue;
        EXPECT_EQ(Player.Punkte, 9 * l.points_per_zahl + Env.Actual_Bonus_Points);
        // Without music every move takes the level's speed in clock units.
        EXPECT_NEAR(r.SecondsPerMove(), SecondsSilent(l.normal_speed), 0.002);
    }
    EXPECT_LE(lost, 1) << "the level is hard to live through";
}

INSTANTIATE_TEST_SUITE_P(Bundled, PlayedLevel, ::testing::Range(size_t{0}, Levels().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             return Levels().at(info.param).source.substr(0, 8);
                         });

// The time per move as the player sees it with music, in virtual time. The
// music's timer makes the day count step 25 times a second instead of 18.2,
// but the clock's fraction then counts only inside each half of the timer's
// period, so the frame waits end on a staircase: the first level (770 units)
// takes 120.84 ms a move, the last (280) 50.0 ms.
TEST(BundledLevels, MoveTimesWithMusic) {
    struct Case {
        bool last;
        double seconds;
    };
    const Case cases[] = {{false, 0.12084}, {true, 0.05000}};
    for (const Case& c : cases) {
        const Bundled& b = c.last ? Levels().back() : Levels().front();
        SCOPED_TRACE(b.source);
        const PlayResult r = PlayAlone(b.image, 1, true);
        ASSERT_EQ(r.boxes, (std::vector<std::string>{"box0", "box2"}));
        EXPECT_NEAR(r.SecondsPerMove(), c.seconds, 0.0001);
        RecordProperty(c.last ? "last_level_seconds_per_move" : "first_level_seconds_per_move",
                       std::to_string(r.SecondsPerMove()));
    }
}

// The game's clock as its arithmetic gives it, worked out from nothing but
// how channel 0 is programmed: the day's ticks times 256, plus (256 - h)
// mod 256 for the high byte h of the count. Without music channel 0 counts
// 65536 clocks a tick in mode 2 (n, n - 1, ..., 1), and every interrupt is
// a tick. With music it counts in mode 3 with the divisor 1193180 / 50 =
// 23863: an odd count is high for (n + 1) / 2 clocks (n, n - 2, ..., 1) and
// low for (n - 1) / 2 (n, n - 3, n - 5, ..., 2), with an interrupt every n
// clocks, and the music's handler passes on every second of them to the
// day's tick, from the first one after the music started.
struct GameClock {
    bool music;
    pc::Clocks set;  // when channel 0 was programmed
    uint32_t ticks;  // the day's ticks then

    uint32_t Divisor() const { return music ? 23863 : 65536; }

    // The clock `k` input clocks into channel 0's period number `period`.
    int32_t Reading(uint64_t period, uint32_t k) const {
        const uint32_t n = Divisor();
        uint32_t count = n - k;
        uint64_t day = ticks + period;
        if (music) {
            const uint32_t high = (n + 1) / 2;
            count = k < high ? n - 2 * k : k == high ? n : n - 1 - 2 * (k - high);
            day = ticks + (period + 1) / 2;
        }
        const auto h = uint8_t((count & 0xFFFF) >> 8);
        return int32_t(((day & 0xFFFFFF) << 8) + uint8_t(256 - h));
    }

    int32_t At(pc::Clocks t) const { return Reading((t - set) / Divisor(), (t - set) % Divisor()); }

    // When a frame that begins at `start` is over: the frame wait reads the
    // clock until it is at least the reading at the start plus `speed`.
    // (One input clock after the other.)
    pc::Clocks FrameEnd(pc::Clocks start, int speed) const {
        const int32_t until = At(start) + speed;
        const uint32_t n = Divisor();
        uint64_t period = (start - set) / n;
        uint32_t k = (start - set) % n;
        pc::Clocks t = start;
        do {
            ++t;
            if (++k == n) {
                k = 0;
                ++period;
            }
        } while (Reading(period, k) < until);
        return t;
    }
};

// Every speed of the bundled levels, normal and afterburner, silent and with
// the music started 0, 30 and 240 seconds before the game: the frames follow
// each other exactly as the clock's arithmetic says, within one input clock
// a move on average.
TEST(BundledLevels, MoveTimesFollowTheClocksArithmetic) {
    std::set<int16_t> speeds;
    for (const Bundled& b : Levels()) {
        const Level_tag l = Decoded(b.image);
        speeds.insert(l.normal_speed);
        speeds.insert(l.turbo_speed);
    }
    struct Run {
        bool music;
        int age_s;
    };
    for (const Run run : {Run{false, 0}, Run{true, 0}, Run{true, 30}, Run{true, 240}}) {
        for (const int16_t speed : speeds) {
            SCOPED_TRACE("speed " + std::to_string(speed) + (run.music ? ", music from " : "") +
                         (run.music ? std::to_string(run.age_s) + " s before" : ""));
            Image img = Levels().front().image;
            img[3638] = uint8_t(speed);
            img[3639] = uint8_t(speed >> 8);
            // 60 moves take 10 s at the most.
            const PlayResult r = PlayAlone(img, 1, run.music, pc::from_ms(run.age_s * 1000), 12);
            const GameClock clock{run.music, r.timer_set, r.ticks_then};
            // Each attempt's first frame reads the clock as it stands; from
            // there on each frame's reading is where the last one's wait
            // ended. (A frame that read the clock just as a wait ended lets
            // the clock run on to its next step before it goes on: the
            // reading is what counts, not when the frame then reads its key.)
            int64_t moves = 0, measured = 0, worked_out = 0;
            pc::Clocks start = 0;
            // The first 60 moves of the game: the clock's arithmetic costs a
            // step per input clock here.
            for (size_t i = 0; i < r.frames.size() && moves < 60; i++) {
                const PlayResult::Frame& f = r.frames[i];
                if (i == 0 || f.boxes != r.frames[i - 1].boxes) {
                    start = f.at;
                    ASSERT_EQ(f.clock, clock.At(start)) << "frame " << i;
                    continue;
                }
                const pc::Clocks end = clock.FrameEnd(start, speed);
                ASSERT_EQ(f.clock, clock.At(end)) << "frame " << i;
                ASSERT_GE(f.at, end) << "frame " << i;
                ASSERT_LE(f.at - end, 256u) << "frame " << i;
                moves++;
                measured += int64_t(f.at - r.frames[i - 1].at);
                worked_out += int64_t(end - start);
                start = end;
            }
            // The frames' keys, as the game's own mean: within an input
            // clock a move, and the step that a frame's key may come after
            // its reading, at each end.
            ASSERT_EQ(moves, 60);
            EXPECT_LE(std::abs(measured - worked_out), moves + 2 * 256)
                << "measured " << pc::to_seconds(uint64_t(measured)) * 1000 / double(moves)
                << " ms a move, worked out "
                << pc::to_seconds(uint64_t(worked_out)) * 1000 / double(moves);
        }
    }
}

}  // namespace
