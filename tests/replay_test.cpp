// Replays: whole games played by a random key source, recorded, written,
// read back and played again in virtual time; what a damaged or altered
// replay is told; and the replays a game directory keeps.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "frontend/highscor.h"
#include "frontend/settings.h"
#include "game/play.h"
#include "game/records.h"
#include "platform/machine.h"
#include "replay/format.h"
#include "replay/keep.h"
#include "replay/recorder.h"
#include "replay/state.h"
#include "replay/verify.h"
#include "screen/kv_uti.h"
#include "support/bundled_levels.h"
#include "support/steer.h"
#include "support/level_builder.h"

namespace {

using Levels = std::vector<std::vector<uint8_t>>;

// Each word has the scan code in the high byte and the ASCII code in the low byte: Space is 0x39
// and 0x20. Arrows, F1 and the Alt keys have no ASCII code, so their low byte is 0.
constexpr uint16_t kUp = 0x4800, kDown = 0x5000, kLeft = 0x4B00, kRight = 0x4D00;
constexpr uint16_t kSpace = 0x3920, kEsc = 0x011B, kA = 0x1E61, kP = 0x1970, kF1 = 0x3B00;
constexpr uint16_t kJ = 0x246A, kN = 0x316E, kX = 0x2D78, kEnter = 0x1C0D;
constexpr uint16_t kAltL = 0x2600, kAltP = 0x1900, kAltN = 0x3100, kAltV = 0x2F00;

const Levels& Bundled() {
    return BundledLevelFiles();
}

// Writes into the current directory, so a ScopedLevelDir has to be in place first, as it is in
// each caller. A level's index becomes its file number.
void WriteLevels(const Levels& levels) {
    for (size_t i = 0; i < levels.size(); ++i)
        std::ofstream(replay::level_file_name(int(i)), std::ios::binary)
            .write(reinterpret_cast<const char*>(levels[i].data()),
                   std::streamsize(levels[i].size()));
}

// A player that hits keys at random, and steers for the number more often
// than not. Its frame keys come from one generator and its keys in boxes
// from another, so that extra empty polls in the boxes (`box_idles`) change
// nothing of the game.
class Monkey {
  public:
    // The second seed is derived from the first (the product may wrap, which is harmless for
    // unsigned), so one number fixes both streams while they still differ.
    Monkey(uint32_t seed, bool cheat, int box_idles = 0)
        : frame_rng_(seed), box_rng_(seed * 7919u + 1), cheat_(cheat), box_idles_(box_idles) {}

    // Called once per frame through MonkeyFrame(). It only marks the next poll as the frame's own;
    // the key itself is pushed from Idle().
    void Frame() {
        ++frames_;
        frame_poll_ = true;
    }
    // The first poll after a frame draws that frame's key, or none; further polls before the next
    // frame are taken to come from a box that waits. With box_idles_ at 37, a box gets 37 empty
    // polls and its key on the 38th.
    void Idle() {
        if (frame_poll_) {
            // Cleared even when FrameKey() gives 0. Otherwise one frame would draw more than once,
            // and the frame keys would depend on how often the keyboard is polled.
            frame_poll_ = false;
            if (uint16_t k = FrameKey()) pc::push_key(k);
            return;
        }
        if (idled_++ < box_idles_) return;
        idled_ = 0;
        pc::push_key(BoxKey());
    }
    // From frame 2501 on, frames get nothing but Esc and boxes nothing but J, so that a game which
    // does not end by itself is still brought to its end.
    bool quitting() const { return frames_ > 2500; }

  private:
    uint16_t FrameKey() {
        if (quitting()) return kEsc;
        // Out of 100 draws, 0 to 44 press nothing, 45 to 84 steer, and 85 to 99 take a key from a
        // table. In a cheat game 98 and 99 go to the cheat keys instead. The table index is a
        // second draw, so changing a threshold shifts the rest of the stream for every seed.
        const uint32_t r = frame_rng_() % 100;
        if (r < 45) return 0;
        if (r < 85) return Toward();
        static const uint16_t some[] = {kA, kP, kEsc, kF1, kX, kSpace, kUp, kLeft};
        static const uint16_t cheats[] = {kAltL, kAltP, kAltN, kAltV};
        if (cheat_ && r >= 98) return cheats[frame_rng_() % 4];
        return some[frame_rng_() % 8];
    }
    // A box waits: mostly Space, sometimes another key; the quit question
    // gets its answers too.
    uint16_t BoxKey() {
        if (quitting()) return kJ;
        // Half the keys are Space and a fifth are N. J needs r to be 7 and then a one in twenty
        // draw, so about one box key in 200 ends a game early; the second draw is made only when r
        // is 7.
        const uint32_t r = box_rng_() % 10;
        if (r < 5) return kSpace;
        if (r < 7) return kN;
        if (r < 8 && box_rng_() % 20 == 0) return kJ;
        return kX;
    }
    static uint16_t Toward() { return SteerTowardTheNumber(); }

    std::mt19937 frame_rng_, box_rng_;
    bool cheat_;
    int box_idles_, idled_ = 0;
    bool frame_poll_ = false;
    int frames_ = 0;
};

// play_frame_hook is a plain function pointer and cannot capture anything, so the current player
// and the hook it displaced are reached through these two globals.
Monkey* monkey = nullptr;
void (*recorder_frame)() = nullptr;
// Passes the frame on to the hook that was installed before, so that the recorder still sees it,
// and then marks the monkey's poll. Both globals must be set before the first frame, since neither
// is checked for null.
void MonkeyFrame() {
    recorder_frame();
    monkey->Frame();
}

// One whole game in virtual time with the bundled levels, recorded.
replay::Replay RecordGame(uint32_t seed, bool cheat, int box_idles = 0, uint32_t ticks = 1000) {
    // Only reports the missing levels; the function still runs on.
    EXPECT_FALSE(Bundled().empty()) << "the bundled levels are not built (target levels)";
    ScopedLevelDir dir;
    WriteLevels(Bundled());
    // `ticks` sets the start time, from which the game's random seed comes. Virtual time makes the
    // run independent of the speed of the machine.
    pc::reset(pc::Options{pc::TimeMode::Virtual, ticks, pc::from_ms(6 * 3600 * 1000)});
    InitClock();
    VIDEO_OFFS = 0;
    nomusic = 1;
    is_cheatmode_activ = cheat ? 1 : 0;
    std::strcpy(LevelFileName, "LEVEL000.LVL");
    replay::Replay got;
    // Stays "no game" if the recorder never calls back, so the check at the end fails in that case
    // as well.
    std::string failure = "no game";
    {
        // The recorder must exist before play_frame_hook is saved below, because the saved hook is
        // the one MonkeyFrame() calls for it. The inner block ends the recorder's life before the
        // result is checked.
        replay::Recorder recorder(replay::RecordingSetup{replay::Mode::Virtual, replay::Host::None},
                                  [&](const replay::Replay* r, const std::string& f) {
                                      // The replay may be null when there is only a failure to
                                      // tell. It is copied, so `got` does not depend on the
                                      // recorder's own object.
                                      failure = f;
                                      if (r) got = *r;
                                  });
        Monkey m(seed, cheat, box_idles);
        monkey = &m;
        recorder_frame = play_frame_hook;
        play_frame_hook = &MonkeyFrame;
        pc::set_idle_hook([&] { m.Idle(); });
        Game();
        // The hook holds a reference to `m`, so it is taken away before `m` goes out of scope.
        pc::set_idle_hook(nullptr);
        monkey = nullptr;
    }
    // The cheat flag is a global and would otherwise carry over into the next test.
    is_cheatmode_activ = 0;
    pc::power_off();
    EXPECT_EQ(failure, "");
    return got;
}

// A decode that fails is reported here but does not stop the caller, which then goes on with
// whatever `back` holds.
replay::Replay RoundTrip(const replay::Replay& r) {
    const std::vector<uint8_t> bytes = replay::encode(r);
    replay::Replay back;
    std::string why;
    EXPECT_TRUE(replay::decode(bytes.data(), bytes.size(), &back, &why)) << why;
    return back;
}

// A replay carries one hash for each level file it was recorded with, so the list is cut to that
// many: with 3 hashes, only the first 3 files are handed over. The min() also covers a list
// shorter than the hashes.
replay::Verdict Verify(const replay::Replay& r, const Levels& levels = Bundled()) {
    Levels used(levels.begin(), levels.begin() + std::min(levels.size(), r.levels.size()));
    return replay::verify(r, used);
}

// Every fourth seed is a cheat game, which makes 6 of the 24. The flags gather what happened over
// all games and are checked after the loop, so that the comparison is known to have covered those
// events. A change to the monkey's odds or to the seeds can fail these last checks although
// replaying still works.
TEST(Replay, RandomGamesPlayAgainExactly) {
    bool level_change = false, death = false, quit_no = false, pause = false, burner = false,
         cheat_key = false;
    for (uint32_t seed = 1; seed <= 24; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        const bool cheat = seed % 4 == 0;
        const replay::Replay r = RecordGame(seed, cheat);
        ASSERT_GT(r.recorded.frames, 0u);
        EXPECT_EQ(r.cheat, cheat);
        EXPECT_EQ(r.seed, 1000u);  // randomize() seeds with the day count
        const replay::Replay back = RoundTrip(r);
        EXPECT_EQ(back.keys, r.keys);
        EXPECT_EQ(back.checkpoints, r.checkpoints);
        EXPECT_EQ(back.levels, r.levels);
        // Verifies the decoded replay, not the recorded one, so anything lost in the file would
        // show up in the play. A cheat game is played through and gives the same result, but its
        // reason says that it was a cheat game.
        const replay::Verdict v = Verify(back);
        EXPECT_TRUE(v.played) << v.reason;
        EXPECT_EQ(v.found, r.recorded);
        if (cheat)
            EXPECT_EQ(v.reason, "played in cheat mode");
        else
            EXPECT_TRUE(v.ok) << v.reason;
        level_change |= r.recorded.level > 1;
        death |= r.recorded.lives < 3;
        // `own` tells a key taken by a frame's own poll from one taken in a box. A refused quit is
        // therefore an own Esc directly followed by an N that is not own; the size check comes
        // first because Esc may be the last key.
        for (size_t i = 0; i < r.keys.size(); ++i) {
            const replay::Key& k = r.keys[i];
            pause |= k.own && k.word == kP;
            burner |= k.own && k.word == kA;
            cheat_key |= cheat && k.own && (k.word == kAltN || k.word == kAltL);
            quit_no |= k.own && k.word == kEsc && i + 1 < r.keys.size() &&
                       r.keys[i + 1].word == kN && !r.keys[i + 1].own;
        }
        // A game of a few thousand frames is a few kilobytes at most.
        EXPECT_LT(replay::encode(r).size(),
                  96 + 32 * r.levels.size() + 3 * r.keys.size() + 4 * r.checkpoints.size() + 4 + 1);
    }
    EXPECT_TRUE(level_change);
    EXPECT_TRUE(death);
    EXPECT_TRUE(quit_no);
    EXPECT_TRUE(pause);
    EXPECT_TRUE(burner);
    EXPECT_TRUE(cheat_key);
}

// The keys are placed by frame: boxes that poll the keyboard many more
// times, and another start time, record the same game.
TEST(Replay, KeysArePlacedByFrameNotByPolling) {
    // The two runs share the monkey's seed and differ in the empty box polls (0 and 37) and in the
    // start ticks (1000 and 90000).
    const replay::Replay a = RecordGame(5, false, 0, 1000);
    SetRandomizeSeed(1000);  // the same seed, whatever the day count
    const replay::Replay b = RecordGame(5, false, 37, 90000);
    // The set seed is global too; left in place, it would decide the later games in this process.
    SetRandomizeSeed(-1);
    EXPECT_EQ(a.keys, b.keys);
    EXPECT_EQ(a.checkpoints, b.checkpoints);
    EXPECT_EQ(a.recorded, b.recorded);
}

TEST(Replay, AlteredReplaysAreToldWhy) {
    // Looks for a game of more than two checkpoint intervals, so that checkpoints[0] and the end
    // checkpoint are different entries and both can be altered on their own.
    replay::Replay good;
    for (uint32_t seed = 1; seed < 100 && good.recorded.frames <= 2 * replay::kCheckpointInterval;
         ++seed)
        good = RecordGame(seed, false);
    ASSERT_GT(good.recorded.frames, replay::kCheckpointInterval);
    ASSERT_GE(good.keys.size(), 4u);
    ASSERT_TRUE(Verify(good).ok);

    struct Case {
        const char* what;
        void (*alter)(replay::Replay*);
        // A '|' separates two texts of which either will do, for changes that may be noticed in
        // more than one way.
        const char* reason;
    };
    const Case cases[] = {
        {"another seed", [](replay::Replay* r) { r->seed += 1; }, "differs|cannot arrive"},
        {"the last key gone", [](replay::Replay* r) { r->keys.pop_back(); },
         "the replay ends while the game waits for a key"},
        {"a key more at the end",
         [](replay::Replay* r) {
             // Put at the last frame and not as an own key, so the file still decodes; a later
             // frame would be refused by decode() before any play.
             r->keys.push_back({r->recorded.frames, false, kX});
         },
         "keys are left after the game ended"},
        {"a frame's key moved into a box",
         [](replay::Replay* r) {
             // Changes just the first fitting key and keeps its frame and word, so only the kind
             // of poll is wrong.
             for (replay::Key& k : r->keys)
                 if (k.own && k.word != kEsc && k.word != kP && k.word != kF1) {
                     k.own = false;
                     break;
                 }
         },
         "cannot arrive"},
        {"a checkpoint changed", [](replay::Replay* r) { r->checkpoints[0] ^= 1; },
         "checkpoint at frame 256 differs"},
        {"the end checkpoint changed", [](replay::Replay* r) { r->checkpoints.back() ^= 1; },
         "the end checkpoint"},
        {"a better score written", [](replay::Replay* r) { r->recorded.score += 1000; },
         "the result written in the replay is not the game's"},
        {"cheat mode", [](replay::Replay* r) { r->cheat = true; }, "played in cheat mode"},
        {"another rules version", [](replay::Replay* r) { r->rules = 2; }, "rules of version 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        replay::Replay r = good;
        c.alter(&r);
        // encode() runs after the change and writes a matching checksum, so the altered replay
        // decodes and it is verify() that has to refuse it.
        const replay::Verdict v = Verify(RoundTrip(r));
        EXPECT_FALSE(v.ok);
        // The game that goes another way shows it at the first checkpoint
        // or at the first key that it cannot take.
        const std::string want = c.reason;
        // For "differs|cannot arrive" the bar is at 7, giving "differs" and "cannot arrive".
        // Without a bar, find() gives npos and substr(0, npos) is the whole text.
        const size_t bar = want.find('|');
        EXPECT_TRUE(
            v.reason.find(want.substr(0, bar)) != std::string::npos ||
            (bar != std::string::npos && v.reason.find(want.substr(bar + 1)) != std::string::npos))
            << v.reason;
    }

    // The level files: one byte changed, one missing.
    ScopedLevelDir dir;
    Levels levels = Bundled();
    // One bit changes and the size stays the same, so the difference can only be found in the
    // contents.
    levels[0][100] ^= 1;
    WriteLevels(levels);
    Levels loaded;
    std::string why;
    EXPECT_FALSE(replay::load_levels(good, ".", &loaded, &why));
    EXPECT_NE(why.find("levels differ: LEVEL000.LVL was SHA-256 " + replay::hex(good.levels[0], 8)),
              std::string::npos)
        << why;
    // Hands the altered levels over directly, past load_levels(), to show that verify() refuses
    // them as well.
    EXPECT_FALSE(Verify(good, levels).ok);
    std::filesystem::remove("LEVEL000.LVL");
    EXPECT_FALSE(replay::load_levels(good, ".", &loaded, &why));
    EXPECT_NE(why.find("LEVEL000.LVL"), std::string::npos) << why;
}

TEST(Replay, DamagedFilesAreRefused) {
    replay::Replay r;
    // decode() opens no level files, so made-up hashes are enough here.
    r.levels.assign(2, replay::Sha256{});
    // 300 frames need two checkpoints: one at frame 256 and one for the end.
    r.recorded.frames = 300;
    // Covers the legal edges: a box key before the first frame, an own key followed by a box key
    // in the same frame, both kinds in the last frame, and words whose low byte is 0. Some of the
    // bad cases below alter these keys by index, so their order matters.
    r.keys = {{0, false, kSpace},
              {1, true, kUp},
              {1, false, kX},
              {300, true, kAltL},
              {300, false, 0x1234}};
    r.checkpoints = {1, 2};
    const std::vector<uint8_t> good = replay::encode(r);
    replay::Replay back;
    std::string why;
    ASSERT_TRUE(replay::decode(good.data(), good.size(), &back, &why)) << why;
    EXPECT_EQ(back.keys, r.keys);

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* reason;
    };
    // Changes one byte of a copy and leaves the stored checksum as it was. The expected reasons
    // therefore also fix an order: magic, version and flags have to be judged before the checksum.
    auto with = [&](size_t at, uint8_t v) {
        std::vector<uint8_t> b = good;
        b[at] = v;
        return b;
    };
    std::vector<Case> cases = {
        {"empty", {}, "not a replay"},
        {"no magic", with(1, 'X'), "not a replay"},
        {"truncated header", std::vector<uint8_t>(good.begin(), good.begin() + 50), "truncated"},
        {"truncated body", std::vector<uint8_t>(good.begin(), good.end() - 3), "truncated"},
        {"a byte flipped", with(good.size() - 10, uint8_t(good[good.size() - 10] ^ 0x40)),
         "checksum"},
        {"another format version", with(8, 2), "format version 2"},
        {"unknown flags", with(12, 0x80), "unknown flags"},
    };
    std::vector<uint8_t> longer = good;
    longer.push_back(0);
    cases.push_back({"a byte more", longer, "bytes after the end"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The empty case passes size 0, and data() of an empty vector may be null.
        EXPECT_FALSE(replay::decode(c.bytes.data(), c.bytes.size(), &back, &why));
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    }

    // Keys in places where no key can arrive, and the bounds.
    struct Bad {
        const char* what;
        void (*alter)(replay::Replay*);
        const char* reason;
    };
    const Bad bad[] = {
        {"a frame's own key before the first frame",
         [](replay::Replay* x) { x->keys[0].own = true; }, "before the first frame"},
        {"a frame's own key after another", [](replay::Replay* x) { x->keys[2].own = true; },
         "after others"},
        {"a key after the last frame", [](replay::Replay* x) { x->keys.back().frame = 301; },
         "after the game's last frame"},
        {"a key word 0", [](replay::Replay* x) { x->keys[1].word = 0; }, "its word is 0"},
        {"frames past the bound",
         [](replay::Replay* x) {
             x->recorded.frames = replay::kMaxFrames + 1;
             // The checkpoints are resized to suit the new frame count, so that the bound is the
             // only rule broken.
             x->checkpoints.assign(x->recorded.frames / replay::kCheckpointInterval + 1, 0);
         },
         "past the bound"},
        {"game time past the bound",
         [](replay::Replay* x) { x->recorded.game_units = replay::kMaxGameUnits + 1; },
         "past the bound of 48 hours"},
        {"checkpoints that do not fit the frames",
         [](replay::Replay* x) { x->checkpoints.push_back(3); }, "checkpoints for 300 frames"},
        {"no levels", [](replay::Replay* x) { x->levels.clear(); }, "0 levels"},
    };
    for (const Bad& c : bad) {
        SCOPED_TRACE(c.what);
        replay::Replay x = r;
        c.alter(&x);
        // encode() writes the broken replay without objection and with a valid checksum, so the
        // refusal has to come from decode()'s checks of the contents.
        const std::vector<uint8_t> bytes = replay::encode(x);
        EXPECT_FALSE(replay::decode(bytes.data(), bytes.size(), &back, &why));
        EXPECT_NE(why.find(c.reason), std::string::npos) << why;
    }
}

// Hours of play fit well under 64 KB: a key every other second for three
// hours, at 60 ms a frame.
TEST(Replay, HoursOfPlayAreSmall) {
    replay::Replay r;
    r.levels.assign(12, replay::Sha256{});
    std::mt19937 rng(1);
    const uint16_t words[] = {kUp, kDown, kLeft, kRight, kA, kSpace, kAltL, kEsc};
    uint32_t frame = 0;
    // 3 * 3600 / 2 gives 5400 keys. The limit of 16384 bytes below is about 3 bytes per key, with
    // hashes and checkpoints to be paid from the same sum.
    for (int i = 0; i < 3 * 3600 / 2; ++i) {
        // Steps of 1 to 60 frames, 30.5 on average. The step is never 0, because a frame may have
        // only one own key and the first can come no earlier than frame 1.
        frame += 1 + rng() % 60;
        r.keys.push_back({frame, true, words[rng() % 8]});
    }
    r.recorded.frames = frame;
    r.checkpoints.assign(frame / replay::kCheckpointInterval + 1, 7);
    const std::vector<uint8_t> bytes = replay::encode(r);
    EXPECT_LT(bytes.size(), 16u * 1024) << frame << " frames";
    replay::Replay back;
    std::string why;
    ASSERT_TRUE(replay::decode(bytes.data(), bytes.size(), &back, &why)) << why;
    EXPECT_EQ(back.keys, r.keys);
}

// One game from Game() to the high-score entry, as the menu runs them,
// recorded by a keeper in the current directory.
void PlayToTheTable(replay::Keeper* keeper, uint32_t seed) {
    (void)keeper;
    // The start ticks move with the seed, so games played under one keeper also get different
    // random seeds.
    pc::reset(pc::Options{pc::TimeMode::Virtual, 1000 + seed, pc::from_ms(6 * 3600 * 1000)});
    InitClock();
    VIDEO_OFFS = 0;
    std::strcpy(LevelFileName, "LEVEL000.LVL");
    Monkey m(seed, false);
    monkey = &m;
    recorder_frame = play_frame_hook;
    play_frame_hook = &MonkeyFrame;
    pc::set_idle_hook([&] { m.Idle(); });
    Game();
    // The keeper outlives this game, so its hook is put back. Otherwise the next call would save
    // MonkeyFrame() as recorder_frame, and MonkeyFrame() would call itself without end.
    play_frame_hook = recorder_frame;
    monkey = nullptr;
    // The sign, the name, Enter, and a key to leave the table.
    std::vector<uint16_t> keys = {0x1E41, 0x1E42, 0x1E43, 0x1E62, 0x1E6F, 0x1E62, kEnter, kSpace};
    pc::set_idle_hook([&] {
        // Without this, a table that asks for more keys than planned would keep waiting; the
        // exception ends the test instead.
        if (keys.empty()) throw std::runtime_error("no more keys");
        pc::push_key(keys.front());
        keys.erase(keys.begin());
    });
    ShowHighScore(1);
    // The hook refers to the local `keys`, so it must be gone before the function returns.
    pc::set_idle_hook(nullptr);
    pc::power_off();
}

// The result of read_file() is not looked at here; a file that cannot be read shows in the
// caller's decode or comparison.
std::vector<uint8_t> FileBytes(const std::string& name) {
    std::vector<uint8_t> b;
    replay::read_file(name, &b, 1 << 20);
    return b;
}

// rfind(text, 0) can match only at the start, so it works as a prefix test. The names are sorted
// because a directory is listed in no fixed order.
std::vector<std::string> ScoreReplays() {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator("."))
        if (e.path().filename().string().rfind("SCORE-", 0) == 0)
            names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// One keeper sees three games in turn, and each stage builds on the files and the table left by
// the one before, so the stages cannot be reordered.
TEST(Replay, TheGameDirectoryKeepsTheReplaysOfTheTable) {
    ScopedLevelDir dir;
    WriteLevels(Bundled());
    {
        std::ofstream f("HIGHSCOR.DAT", std::ios::binary);  // an empty table
    }
    nomusic = 1;
    is_cheatmode_activ = 0;
    // The table and its loaded flag are globals that an earlier test may have filled, so both are
    // cleared before loading.
    highscor_load = 0;
    std::memset(HighScore, 0, sizeof HighScore);
    LoadHighScore();
    ASSERT_EQ(highscor_load, 1);
    {
        replay::Keeper keeper(replay::RecordingSetup{replay::Mode::Virtual, replay::Host::None});
        PlayToTheTable(&keeper, 2);
        EXPECT_TRUE(keeper.notes().empty());
        const std::vector<uint8_t> last = FileBytes(replay::kLastGameFile);
        replay::Replay r;
        std::string why;
        ASSERT_TRUE(replay::decode(last.data(), last.size(), &r, &why)) << why;
        EXPECT_TRUE(Verify(r).ok);
        // The entry's replay is the last game's, under the entry's name.
        const std::string mine = replay::entry_replay_name(HighScore[0]);
        EXPECT_EQ(std::string(HighScore[0].Name), "bob");
        EXPECT_EQ(ScoreReplays(), std::vector<std::string>{mine});
        EXPECT_EQ(FileBytes(mine), last);

        // A second game: both entries keep their replays, LASTGAME.TSR is
        // the second game's.
        PlayToTheTable(&keeper, 3);
        EXPECT_EQ(ScoreReplays().size(), 2u);
        EXPECT_NE(FileBytes(replay::kLastGameFile), last);
        EXPECT_TRUE(std::filesystem::exists(mine));

        // Eight better games elsewhere push both out of the table: their
        // replays go with the next save.
        for (Highscoretile_tag& e : HighScore) {
            // The new entries have no replay files here, so after saving no SCORE- file belongs to
            // the table any more. LASTGAME.TSR is not tied to an entry and stays.
            e = Highscoretile_tag{};
            std::strcpy(e.Name, "elsewhere");
            e.Punkte = 999999;
            e.LevelNr = 12;
        }
        SaveHighScore();
        EXPECT_TRUE(ScoreReplays().empty());
        EXPECT_TRUE(std::filesystem::exists(replay::kLastGameFile));

        // A replay that cannot be written costs one line at the end.
        std::filesystem::remove(replay::kLastGameFile);
        // A directory with something in it takes the file's name: it can neither be opened for
        // writing nor be replaced by a plain remove or rename.
        std::filesystem::create_directory(replay::kLastGameFile);
        std::filesystem::create_directory(std::string(replay::kLastGameFile) + "/x");
        PlayToTheTable(&keeper, 4);
        // An ASSERT, because the next line reads notes()[0].
        ASSERT_EQ(keeper.notes().size(), 1u);
        EXPECT_NE(keeper.notes()[0].find("LASTGAME.TSR"), std::string::npos) << keeper.notes()[0];
    }
    // Leaves the globals empty for whichever test runs next.
    highscor_load = 0;
    std::memset(HighScore, 0, sizeof HighScore);
}

TEST(Replay, Sha256OfKnownTexts) {
    EXPECT_EQ(replay::hex(replay::sha256("", 0)),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(replay::hex(replay::sha256("abc", 3)),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // A million bytes are exactly 15625 blocks of 64, so the padding needs a block of its own, and
    // the length in bits takes more than two bytes.
    const std::string million(1000000, 'a');
    EXPECT_EQ(replay::hex(replay::sha256(million.data(), million.size())),
              "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

}  // namespace
