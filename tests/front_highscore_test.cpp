// The high-score table: its scrambled file, the placing of a result, the
// sign and name entry, the screen, and saves that must never lose a table.
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "front_script.h"
#include "frontend/highscor.h"
#include "game/records.h"
#include "screen/kv_uti.h"
#include "support/level_builder.h"

using namespace front_test;
namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;
const std::string kKey = "purple-widget";

struct Entry {
    std::string sign, name;
    int16_t level;
    int32_t points;
};

// The 256-byte memory image of a table, field by field.
Bytes Plain(const std::vector<Entry>& entries) {
    Bytes b(256, 0);
    for (size_t k = 0; k < entries.size(); ++k) {
        uint8_t* e = &b[32 * k];
        std::memcpy(e, entries[k].name.data(), std::min<size_t>(entries[k].name.size(), 21));
        std::memcpy(e + 21, entries[k].sign.data(), std::min<size_t>(entries[k].sign.size(), 4));
        const uint32_t p = static_cast<uint32_t>(entries[k].points);
        for (int i = 0; i < 4; ++i) e[26 + i] = static_cast<uint8_t>(p >> (8 * i));
        const uint16_t l = static_cast<uint16_t>(entries[k].level);
        e[30] = static_cast<uint8_t>(l);
        e[31] = static_cast<uint8_t>(l >> 8);
    }
    return b;
}

Bytes Scramble(Bytes b) {
    for (size_t i = 0; i < b.size(); ++i) b[i] ^= static_cast<uint8_t>(kKey[i % kKey.size()]);
    return b;
}

void WriteFile(const std::string& path, const Bytes& b) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}
Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}
Bytes TableMemory() {
    const uint8_t* p = reinterpret_cast<const uint8_t*>(HighScore);
    return Bytes(p, p + 256);
}

// A table in order: 1000 points at level 5 down to 100 at level 1.
std::vector<Entry> Ladder() {
    return {{"AAA", "Anna", 5, 1000}, {"BBB", "Bert", 4, 800}, {"CCC", "Cleo", 3, 600},
            {"DDD", "Dora", 2, 500},  {"EEE", "Emil", 2, 400}, {"FFF", "Fritz", 1, 300},
            {"GGG", "Gus", 1, 200},   {"HHH", "Hanna", 1, 100}};
}

class HighScoreTest : public ::testing::Test {
  protected:
    void SetUp() override {
        pc::reset(pc::Options{pc::TimeMode::Virtual, 0, pc::from_ms(600000)});
        script.Install();
        VIDEO_OFFS = 0;
        std::memset(HighScore, 0, sizeof HighScore);
        highscor_load = 0;
        Player = Player_tag{};
        ClearScreen('.', 0x55);
    }
    void TearDown() override { pc::power_off(); }
    void LoadTable(const std::vector<Entry>& entries) {
        WriteFile("HIGHSCOR.DAT", Scramble(Plain(entries)));
        LoadHighScore();
        ASSERT_EQ(highscor_load, 1);
    }
    ScopedLevelDir dir;
    KeyScript script;
};

// The table screen as it must look with `entries` in it.
Page TablePage(const std::vector<Entry>& entries) {
    Page p;
    p.Clear(' ', 0x0E);
    for (int x = 0; x < 80; ++x) {
        p.Put(x, 0, "\xC4", 0x0F);
        p.Put(x, 24, "\xC4", 0x0F);
    }
    for (int y = 0; y < 25; ++y) {
        p.Put(0, y, "\xB3", 0x0F);
        p.Put(79, y, "\xB3", 0x0F);
    }
    p.Put(0, 0, "\xDA", 0x0F);
    p.Put(79, 0, "\xBF", 0x0F);
    p.Put(79, 24, "\xD9", 0x0F);
    p.Put(0, 24, "\xC0", 0x0F);
    p.PutKeepAttr(35, 2, "HIGHsCore");
    for (size_t k = 0; k < entries.size(); ++k) {
        const int y = 2 * static_cast<int>(k) + 6;
        const std::string level = std::to_string(entries[k].level);
        const std::string points = std::to_string(entries[k].points);
        p.PutKeepAttr(8, y, entries[k].sign);
        p.PutKeepAttr(35 - static_cast<int>(entries[k].name.size()), y, entries[k].name);
        p.PutKeepAttr(53 - static_cast<int>(level.size()), y, level);
        p.PutKeepAttr(70 - static_cast<int>(points.size()), y, points);
    }
    return p;
}

TEST_F(HighScoreTest, LoadUnscramblesTheFile) {
    LoadTable(Ladder());
    EXPECT_EQ(TableMemory(), Plain(Ladder()));
    EXPECT_STREQ(HighScore[5].Name, "Fritz");
    EXPECT_STREQ(HighScore[0].Sign, "AAA");
    EXPECT_EQ(+HighScore[2].Punkte, 600);
    EXPECT_EQ(+HighScore[3].LevelNr, 2);
}

TEST_F(HighScoreTest, ChiffreKeyStartsAfreshOnEveryCall) {
    const Bytes plain = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    FILE* f = std::fopen("x", "w+b");
    fwrite_chiffre(plain.data(), 10, f, "abc");
    fwrite_chiffre(plain.data() + 10, 6, f, "abc");
    std::fclose(f);
    const Bytes file = ReadFile("x");
    ASSERT_EQ(file.size(), 16u);
    for (size_t i = 0; i < 16; ++i) {
        const size_t pos = i < 10 ? i : i - 10;
        EXPECT_EQ(file[i], plain[i] ^ "abc"[pos % 3]) << i;
    }
    f = std::fopen("x", "rb");
    uint8_t back[16];
    fread_chiffre(back, 10, f, "abc");
    fread_chiffre(back + 10, 6, f, "abc");
    std::fclose(f);
    EXPECT_EQ(Bytes(back, back + 16), plain);
}

TEST_F(HighScoreTest, ShortFileCountsFFhPastItsEnd) {
    const Bytes whole = Scramble(Plain(Ladder()));
    WriteFile("HIGHSCOR.DAT", Bytes(whole.begin(), whole.begin() + 100));
    LoadHighScore();
    EXPECT_EQ(highscor_load, 1);
    const Bytes mem = TableMemory();
    for (size_t i = 0; i < 256; ++i) {
        const uint8_t want = i < 100 ? Plain(Ladder())[i] : 0xFF ^ kKey[i % kKey.size()];
        ASSERT_EQ(mem[i], want) << i;
    }
}

TEST_F(HighScoreTest, LongFileUsesItsFirst256BytesAndTheNextSaveCutsIt) {
    Bytes file = Scramble(Plain(Ladder()));
    file.resize(300, 0x42);
    WriteFile("HIGHSCOR.DAT", file);
    LoadHighScore();
    EXPECT_EQ(TableMemory(), Plain(Ladder()));
    SaveHighScore();
    EXPECT_EQ(ReadFile("HIGHSCOR.DAT"), Scramble(Plain(Ladder())));
}

TEST_F(HighScoreTest, MissingFileTurnsTheTableOff) {
    LoadHighScore();
    EXPECT_EQ(highscor_load, 0);
    Player = Player_tag{5000, 3, 0};
    ShowHighScore(0);  // would throw ScriptEnd if it waited for a key
    ShowHighScore(1);
    EXPECT_EQ(CharAt(0, 0), '.');
    SaveHighScore();
    EXPECT_FALSE(fs::exists("HIGHSCOR.DAT")) << "the program never creates it";
}

// A read-only file is off for everyone, the superuser included, who could
// open it for writing all the same.
TEST_F(HighScoreTest, FileThatCannotBeOpenedForWritingTurnsTheTableOff) {
    WriteFile("HIGHSCOR.DAT", Scramble(Plain(Ladder())));
    chmod("HIGHSCOR.DAT", 0444);
    LoadHighScore();
    EXPECT_EQ(highscor_load, 0);
    EXPECT_EQ(highscor_load_error, EACCES);
    EXPECT_EQ(TableMemory(), Bytes(256, 0));
    Player = Player_tag{5000, 3, 0};
    ShowHighScore(1);  // would throw ScriptEnd if it waited for a key
    EXPECT_EQ(ReadFile("HIGHSCOR.DAT"), Scramble(Plain(Ladder())));
}

TEST_F(HighScoreTest, ScreenLayout) {
    const std::vector<Entry> entries = {{"ZZZ", "Twenty characters ok", 12, 123456},
                                        {"AB", "x", 0, 0},
                                        {"", "", -3, -42},
                                        {"\x81"
                                         "b\xE1",
                                         "M\x81ller", 32767, 2147483647},
                                        {"q", "Ann", 1, 1},
                                        {"r", "Bo", 1, 1},
                                        {"s", "Cy", 1, 1},
                                        {"t", "Di", 1, 1}};
    LoadTable(entries);
    script.Then([&] { EXPECT_EQ(FirstDifference(TablePage(entries)), ""); }).Type("x");
    ShowHighScore(0);
    EXPECT_TRUE(script.Done());
}

TEST_F(HighScoreTest, TextsFromTheFileStopAtTheirFields) {
    Bytes plain = Plain(Ladder());
    std::memset(&plain[0], 'N', 21);  // a name with no zero in its field
    std::memset(&plain[21], 'S', 4);  // nor in the sign
    plain[25] = 'P';                  // and the alignment byte used too
    WriteFile("HIGHSCOR.DAT", Scramble(plain));
    LoadHighScore();
    script
        .Then([] {
            EXPECT_EQ(TextAt(8, 6, 4), "SSS ");
            EXPECT_EQ(TextAt(14, 6, 22), " NNNNNNNNNNNNNNNNNNNN ");
        })
        .Type("x");
    ShowHighScore(0);
}

TEST_F(HighScoreTest, PlacingAResult) {
    const struct {
        const char* name;
        std::vector<Entry> table;
        int32_t points;
        int16_t level;
        int16_t place;
    } cases[] = {
        {"best of all", Ladder(), 5000, 1, 0},
        {"same points as the best, higher level", Ladder(), 1000, 6, 0},
        {"same points as the best, same level", Ladder(), 1000, 5, 1},
        {"tie with entry 3 ranks below it", Ladder(), 500, 2, 4},
        {"same points as entry 3, lower level", Ladder(), 500, 1, 4},
        {"just above the last", Ladder(), 101, 1, 7},
        {"tie with the last", Ladder(), 100, 1, -1},
        {"below the full table", Ladder(), 50, 9, -1},
        {"empty table, 0 points at level 1", {}, 0, 1, 0},
        {"empty table, 0 points at level 0", {}, 0, 0, -1},
        {"negative points are compared signed", {{"a", "a", 1, -5}}, -1, 0, 0},
    };
    for (const auto& c : cases) {
        std::memset(HighScore, 0, sizeof HighScore);
        const Bytes plain = Plain(c.table);
        std::memcpy(HighScore, plain.data(), 256);
        EXPECT_EQ(HighScorePlace(c.points, c.level), c.place) << c.name;
    }
}

TEST_F(HighScoreTest, NewEntryMovesTheRestDownAndIsSaved) {
    LoadTable(Ladder());
    Player = Player_tag{500, 2, 0};  // ties with entry 3: place 4
    std::vector<Entry> want = Ladder();
    want.insert(want.begin() + 4, Entry{"A\rZ", "Bob", 2, 500});
    want.pop_back();
    script
        .Then([] {
            // Row 14 is cleared in red for the entry; level and points are
            // already there; the cursor waits on the sign's first place.
            EXPECT_EQ(TextAt(8, 14, 62), std::string(44, ' ') + "2" + std::string(14, ' ') + "500");
            for (int x = 8; x < 70; ++x) EXPECT_EQ(AttrAt(x, 14), 0x04) << x;
            EXPECT_EQ(AttrAt(7, 14), 0x0E);
            EXPECT_EQ(AttrAt(70, 14), 0x0E);
            EXPECT_EQ(TextAt(8, 16, 4), "EEE ") << "entry 4 moved down to row 16";
            EXPECT_EQ(RowText(20), std::string("\xB3")
                                       .append(7, ' ')
                                       .append("GGG")
                                       .append(21, ' ')
                                       .append("Gus")
                                       .append(17, ' ')
                                       .append("1")
                                       .append(14, ' ')
                                       .append("200")
                                       .append(9, ' ')
                                       .append("\xB3"));
            EXPECT_EQ(CURSORFLAG, 1);
            const pc::Frame f = pc::snapshot();
            EXPECT_EQ(f.cursor_col, 8);
            EXPECT_EQ(f.cursor_row, 14);
        })
        .Type("A")
        .Key(kKeyEnter)  // a sign character like any other
        .Type("Z")
        .Then([] {
            EXPECT_EQ(TextAt(8, 14, 3), "A\rZ");
            EXPECT_EQ(pc::snapshot().cursor_col, 15);
        })
        .Type("Bob")
        .Then([] { EXPECT_EQ(TextAt(15, 14, 4), "Bob "); })
        .Key(kKeyEnter)
        .Then([&] {
            EXPECT_EQ(FirstDifference(TablePage(want)), "");
            EXPECT_EQ(CURSORFLAG, 0);
            EXPECT_EQ(ReadFile("HIGHSCOR.DAT"), Scramble(TableMemory()));
        })
        .Type(" ");
    ShowHighScore(1);
    EXPECT_TRUE(script.Done());
    EXPECT_STREQ(HighScore[4].Name, "Bob");
    EXPECT_EQ(std::string(HighScore[4].Sign, 4), std::string("A\rZ\0", 4));
    EXPECT_EQ(+HighScore[4].Punkte, 500);
    EXPECT_EQ(+HighScore[4].LevelNr, 2);
    EXPECT_STREQ(HighScore[7].Name, "Gus") << "the old last entry is gone";
    EXPECT_FALSE(fs::exists("HIGHSCOR.DAT.tmp"));
}

TEST_F(HighScoreTest, NameEntryLimits) {
    const struct {
        const char* name;
        std::string typed;  // after the three sign keys
        std::string stored;
    } cases[] = {
        {"Enter ends the name", "Al\r", "Al"},
        {"Enter first gives an empty name", "\r", ""},
        {"twenty characters end it without Enter", "abcdefghijklmnopqrst", "abcdefghijklmnopqrst"},
        {"Backspace is stored, not obeyed", "ab\bc\r", "ab\bc"},
    };
    for (const auto& c : cases) {
        TearDown();
        SetUp();
        LoadTable({});
        Player = Player_tag{10, 1, 0};
        script.Type("XYZ").Type(c.typed).Then([] { EXPECT_EQ(CURSORFLAG, 0); }).Type("!");
        ShowHighScore(1);
        EXPECT_TRUE(script.Done()) << c.name;
        EXPECT_STREQ(HighScore[0].Name, c.stored.c_str()) << c.name;
        EXPECT_STREQ(HighScore[0].Sign, "XYZ") << c.name;
        Bytes saved = ReadFile("HIGHSCOR.DAT");
        ASSERT_EQ(saved.size(), 256u);
        EXPECT_EQ(Scramble(saved), TableMemory()) << c.name;
    }
}

TEST_F(HighScoreTest, ResultWithoutAPlaceAsksForNothingAndWritesNothing) {
    LoadTable(Ladder());
    const Bytes before = ReadFile("HIGHSCOR.DAT");
    fs::last_write_time("HIGHSCOR.DAT", fs::file_time_type::clock::now() - std::chrono::hours(1));
    const auto stamp = fs::last_write_time("HIGHSCOR.DAT");
    Player = Player_tag{100, 1, 0};
    script.Then([] { EXPECT_EQ(FirstDifference(TablePage(Ladder())), ""); }).Type("x");
    ShowHighScore(1);
    EXPECT_TRUE(script.Done());
    EXPECT_EQ(ReadFile("HIGHSCOR.DAT"), before);
    EXPECT_EQ(fs::last_write_time("HIGHSCOR.DAT"), stamp);
}

// Lets files grow to `bytes` at most while it lives, as a full disk would:
// a write beyond fails instead of raising its signal.
class FileSizeLimit {
  public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old_);
        old_handler_ = signal(SIGXFSZ, SIG_IGN);
        rlimit lim = old_;
        lim.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lim);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old_);
        signal(SIGXFSZ, old_handler_);
    }

  private:
    rlimit old_{};
    sighandler_t old_handler_;
};

// A save whose new file cannot be made, or cannot be written completely,
// keeps the old file as it was, the new entry in memory, and says why.
// The names a save's new file may have had: the old fixed one and the
// unique ones made from it.
std::vector<std::string> NewFilesLeft(const std::string& dir = ".") {
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if (name.rfind("HIGHSCOR.DAT.tmp", 0) == 0 || name.rfind("scores.tmp", 0) == 0)
            left.push_back(name);
    }
    return left;
}

// A save that cannot write keeps the old table, leaves no new file behind,
// and says why. A table made read-only after start-up is not written, by
// its mode bits, so that this holds for the superuser too.
TEST_F(HighScoreTest, FailedSavesKeepTheOldFile) {
    const struct {
        const char* name;
        rlim_t limit;
        void (*block)();
        void (*unblock)();
        int error;
    } cases[] = {
        {"disk full", 100, [] {}, [] {}, EFBIG},
        {"ulimit -f 0", 0, [] {}, [] {}, EFBIG},
        {"made read-only after start-up", RLIM_INFINITY, [] { chmod("HIGHSCOR.DAT", 0444); },
         [] { chmod("HIGHSCOR.DAT", 0644); }, EACCES},
    };
    for (const auto& c : cases) {
        TearDown();
        SetUp();
        LoadTable(Ladder());
        const Bytes before = ReadFile("HIGHSCOR.DAT");
        struct stat was;
        ASSERT_EQ(stat("HIGHSCOR.DAT", &was), 0);
        c.block();
        Player = Player_tag{9999, 9, 0};
        script.Type("abc").Type("Winner\r").Type("x");
        {
            FileSizeLimit limit(c.limit);
            ShowHighScore(1);
        }
        EXPECT_EQ(ReadFile("HIGHSCOR.DAT"), before) << c.name;
        struct stat now;
        ASSERT_EQ(stat("HIGHSCOR.DAT", &now), 0);
        EXPECT_EQ(now.st_ino, was.st_ino) << c.name << ": the table was replaced";
        EXPECT_STREQ(HighScore[0].Name, "Winner") << c.name;
        EXPECT_EQ(highscor_save_error, c.error) << c.name;
        EXPECT_EQ(NewFilesLeft(), std::vector<std::string>{}) << c.name << ": half file left";
        c.unblock();
        SaveHighScore();
        EXPECT_EQ(highscor_save_error, 0) << c.name << ": the next save works again";
        EXPECT_EQ(ReadFile("HIGHSCOR.DAT"), Scramble(TableMemory())) << c.name;
    }
}

// Two games share one table (in one directory, or through a link as the
// README shows): B started before A saved, and saves after A. Both entries
// are kept, B's placed into the table as A left it, and B shows that table.
TEST_F(HighScoreTest, TwoGamesSavingToOneTableKeepBothEntries) {
    const struct {
        const char* name;
        bool linked;
        int32_t b_points;
        int b_place;  // -1: A's entry pushed B's result out of the table
    } cases[] = {
        {"same directory", false, 5000, 1},
        {"through a link", true, 5000, 1},
        {"B's result no longer placed", false, 150, -1},
    };
    for (const auto& c : cases) {
        TearDown();
        SetUp();
        std::error_code ec;
        fs::remove_all("shared", ec);
        fs::remove("HIGHSCOR.DAT", ec);
        if (c.linked) {
            fs::create_directory("shared");
            WriteFile("shared/scores", Scramble(Plain(Ladder())));
            fs::create_symlink("shared/scores", "HIGHSCOR.DAT");
        } else {
            WriteFile("HIGHSCOR.DAT", Scramble(Plain(Ladder())));
        }
        LoadHighScore();
        ASSERT_EQ(highscor_load, 1);
        const Bytes at_start = TableMemory();  // what game B loaded

        Player = Player_tag{9000, 7, 0};  // game A
        script.Type("AAA").Type("alpha\r").Type("x");
        ShowHighScore(1);
        ASSERT_EQ(highscor_save_error, 0) << c.name;

        std::memcpy(HighScore, at_start.data(), at_start.size());  // game B
        Player = Player_tag{c.b_points, 6, 0};
        script.Type("BBB").Type("beta\r").Type("x");
        const Bytes file_before_b = ReadFile("HIGHSCOR.DAT");
        ShowHighScore(1);
        EXPECT_TRUE(script.Done()) << c.name;
        EXPECT_EQ(highscor_save_error, 0) << c.name;

        std::vector<Entry> want = Ladder();
        want.insert(want.begin(), Entry{"AAA", "alpha", 7, 9000});
        if (c.b_place >= 0) want.insert(want.begin() + c.b_place, Entry{"BBB", "beta", 6, 5000});
        want.resize(8);
        const std::string table = c.linked ? "shared/scores" : "HIGHSCOR.DAT";
        EXPECT_EQ(ReadFile(table), Scramble(Plain(want))) << c.name;
        EXPECT_EQ(TableMemory(), Plain(want)) << c.name << ": B shows the table as saved";
        if (c.b_place < 0) {
            EXPECT_EQ(ReadFile(table), file_before_b) << c.name;
        }
        if (c.linked) {
            EXPECT_TRUE(fs::is_symlink("HIGHSCOR.DAT")) << c.name;
        }
    }
}

// A save reads the table under the lock: what another program wrote while
// it held the lock is in the saved table. The other program lets go 200 ms
// into the save's wait, on the PC's clock.
TEST_F(HighScoreTest, ASaveWaitsForTheLockAndReadsTheTableUnderIt) {
    LoadTable(Ladder());
    int ready[2], go[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(go), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = open("HIGHSCOR.DAT", O_RDWR);
        if (fd < 0 || flock(fd, LOCK_EX) != 0) _exit(1);
        if (write(ready[1], "x", 1) != 1) _exit(1);
        char c;
        if (read(go[0], &c, 1) != 1) _exit(1);
        std::vector<Entry> other = Ladder();
        other.insert(other.begin(), Entry{"CCC", "other", 9, 20000});
        other.resize(8);
        const Bytes b = Scramble(Plain(other));
        if (pwrite(fd, b.data(), b.size(), 0) != static_cast<ssize_t>(b.size())) _exit(1);
        _exit(0);  // the lock goes with the process
    }
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    int status = -1;
    pc::schedule_at(pc::now() + pc::from_ms(200), [&] {
        if (write(go[1], "x", 1) == 1) waitpid(pid, &status, 0);
    });
    Player = Player_tag{9000, 7, 0};
    script.Type("AAA").Type("alpha\r").Type("x");
    ShowHighScore(1);
    if (status == -1) kill(pid, SIGKILL), waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (int fd : {ready[0], ready[1], go[0], go[1]}) close(fd);
    EXPECT_EQ(highscor_save_error, 0);
    std::vector<Entry> want = Ladder();
    want.insert(want.begin(), Entry{"AAA", "alpha", 7, 9000});
    want.insert(want.begin(), Entry{"CCC", "other", 9, 20000});
    want.resize(8);
    EXPECT_EQ(ReadFile("HIGHSCOR.DAT"), Scramble(Plain(want)));
}

// A save waits 5 s of the PC's clock for a table that another program keeps
// locked, and no longer. It looks every 10 ms: a lock let go 5 ms before the
// end still lets the save through, one let go 5 ms after it, or kept, gives
// up after 5000 ms, the file as it was.
TEST_F(HighScoreTest, ASaveWaitsFiveSecondsForALockedTable) {
    const struct {
        int release_ms;  // -1: kept throughout
        int error;
        int waited_ms;
    } cases[] = {
        {5, 0, 10},
        {4995, 0, 5000},
        {5005, EWOULDBLOCK, 5000},
        {-1, EWOULDBLOCK, 5000},
    };
    for (const auto& c : cases) {
        TearDown();
        SetUp();
        LoadTable(Ladder());
        const Bytes before = ReadFile("HIGHSCOR.DAT");
        // Another open file of the table: its lock holds against the save's
        // as another program's would.
        int holder = open("HIGHSCOR.DAT", O_RDONLY);
        ASSERT_GE(holder, 0);
        ASSERT_EQ(flock(holder, LOCK_EX), 0);
        const pc::Clocks t0 = pc::now();
        pc::EventId release = 0;
        if (c.release_ms >= 0)
            release =
                pc::schedule_at(t0 + pc::from_ms(static_cast<uint64_t>(c.release_ms)), [&holder] {
                    close(holder);
                    holder = -1;
                });
        HighScore[0].Punkte = 2000;
        SaveHighScore();
        // In whole milliseconds: a step of the wait is a whole number of the
        // PIT's clocks, a few short of 10 ms.
        EXPECT_EQ(std::lround(pc::to_seconds(pc::now() - t0) * 1000), c.waited_ms)
            << "released at " << c.release_ms << " ms";
        EXPECT_EQ(highscor_save_error, c.error) << "released at " << c.release_ms << " ms";
        if (c.error == 0)
            EXPECT_EQ(ReadFile("HIGHSCOR.DAT"), Scramble(TableMemory())) << c.release_ms;
        else
            EXPECT_EQ(ReadFile("HIGHSCOR.DAT"), before) << c.release_ms;
        if (holder >= 0) {
            pc::cancel(release);
            close(holder);
        }
    }
}

// A table with a second name is written in place: both names keep showing
// the same, saved table.
TEST_F(HighScoreTest, AHardLinkedTableIsRewrittenInPlace) {
    LoadTable(Ladder());
    ASSERT_EQ(link("HIGHSCOR.DAT", "shared.dat"), 0);
    struct stat was;
    ASSERT_EQ(stat("HIGHSCOR.DAT", &was), 0);
    HighScore[2].Punkte = 777;
    SaveHighScore();
    EXPECT_EQ(highscor_save_error, 0);
    struct stat now;
    ASSERT_EQ(stat("HIGHSCOR.DAT", &now), 0);
    EXPECT_EQ(now.st_ino, was.st_ino);
    EXPECT_EQ(now.st_nlink, 2u);
    EXPECT_EQ(ReadFile("shared.dat"), Scramble(TableMemory()));
    EXPECT_EQ(ReadFile("HIGHSCOR.DAT"), Scramble(TableMemory()));
    EXPECT_EQ(NewFilesLeft(), std::vector<std::string>{});
}

// `touch HIGHSCOR.DAT` makes an empty table; a short file that is not empty
// keeps its reading (FFh past its end).
TEST_F(HighScoreTest, AFileOfNoBytesIsAnEmptyTable) {
    WriteFile("HIGHSCOR.DAT", {});
    std::memset(HighScore, 0x5A, sizeof HighScore);
    LoadHighScore();
    ASSERT_EQ(highscor_load, 1);
    EXPECT_EQ(TableMemory(), Bytes(256, 0));
    Player = Player_tag{0, 1, 0};
    script.Type("ZZZ").Type("first\r").Type("x");
    ShowHighScore(1);
    EXPECT_EQ(highscor_save_error, 0);
    EXPECT_EQ(ReadFile("HIGHSCOR.DAT"), Scramble(Plain({{"ZZZ", "first", 1, 0}})));
}

// Whatever an earlier save that was killed, or anything else, left at the
// new file's name is replaced; a link there is never written through.
TEST_F(HighScoreTest, LeftoversAtTheNewFilesNameDoNotStopTheSave) {
    const struct {
        const char* name;
        void (*leave)();
        bool stays = false;  // not a save's leftover: left alone
    } cases[] = {
        {"half a table", [] { WriteFile("HIGHSCOR.DAT.tmp", Bytes(100, 0x33)); }},
        {"a killed save's unique file", [] { WriteFile("HIGHSCOR.DAT.tmp.Ab3dE9", Bytes(9, 1)); }},
        {"a directory", [] { fs::create_directory("HIGHSCOR.DAT.tmp"); }, true},
        {"a FIFO", [] { mkfifo("HIGHSCOR.DAT.tmp", 0600); }, true},
        {"a longer, read-only file",
         [] {
             WriteFile("HIGHSCOR.DAT.tmp", Bytes(5000, 0x33));
             chmod("HIGHSCOR.DAT.tmp", 0444);
         }},
        {"a link to another file", [] { fs::create_symlink("other", "HIGHSCOR.DAT.tmp"); }},
        {"a link to a full device", [] { fs::create_symlink("/dev/full", "HIGHSCOR.DAT.tmp"); }},
        {"a dangling link", [] { fs::create_symlink("nowhere/x", "HIGHSCOR.DAT.tmp"); }},
    };
    for (const auto& c : cases) {
        TearDown();
        SetUp();
        LoadTable(Ladder());
        WriteFile("other", Bytes(10, 0x44));
        c.leave();
        HighScore[3].Punkte = 12345;
        SaveHighScore();
        EXPECT_EQ(highscor_save_error, 0) << c.name;
        EXPECT_EQ(ReadFile("HIGHSCOR.DAT"), Scramble(TableMemory())) << c.name;
        EXPECT_EQ(NewFilesLeft(), c.stays ? std::vector<std::string>{"HIGHSCOR.DAT.tmp"}
                                          : std::vector<std::string>{})
            << c.name;
        EXPECT_EQ(ReadFile("other"), Bytes(10, 0x44)) << c.name;
        std::error_code ec;
        fs::remove("HIGHSCOR.DAT.tmp", ec);
    }
}

// A table kept elsewhere behind a link is saved there, and the link stays,
// also when the save has to replace a leftover beside the table.
TEST_F(HighScoreTest, LinkedTableIsSavedWhereTheLinkPoints) {
    fs::create_directory("shared");
    WriteFile("shared/scores", Scramble(Plain(Ladder())));
    WriteFile("shared/scores.tmp", Bytes(7, 0x11));
    fs::create_symlink("shared/scores", "HIGHSCOR.DAT");
    LoadHighScore();
    ASSERT_EQ(highscor_load, 1);
    HighScore[1].Punkte = 900;
    SaveHighScore();
    EXPECT_EQ(highscor_save_error, 0);
    EXPECT_TRUE(fs::is_symlink("HIGHSCOR.DAT"));
    std::vector<Entry> want = Ladder();
    want[1].points = 900;
    EXPECT_EQ(ReadFile("shared/scores"), Scramble(Plain(want)));
    EXPECT_FALSE(fs::exists("shared/scores.tmp"));
    EXPECT_FALSE(fs::exists("HIGHSCOR.DAT.tmp"));
}

// A game run once by the superuser leaves the table to its player.
TEST_F(HighScoreTest, SaveKeepsTheFilesOwner) {
    if (geteuid() != 0) GTEST_SKIP() << "only the superuser can give a file away";
    LoadTable(Ladder());
    ASSERT_EQ(chown("HIGHSCOR.DAT", 65534, 65534), 0);
    SaveHighScore();
    struct stat st;
    ASSERT_EQ(stat("HIGHSCOR.DAT", &st), 0);
    EXPECT_EQ(st.st_uid, 65534u);
    EXPECT_EQ(st.st_gid, 65534u);
}

// Runs `body` in a child process as a player who may not create files in
// the current directory (the superuser's child becomes nobody for it; the
// directory and HIGHSCOR.DAT must then be set up for that user). Returns
// the child's exit status, or -1 when the child could not become the player.
int AsPlayerInReadOnlyDirectory(int (*body)()) {
    const bool root = geteuid() == 0;
    constexpr uid_t kNobody = 65534;
    if (root && (chown("HIGHSCOR.DAT", kNobody, kNobody) != 0)) return -1;
    if (chmod(".", 0555) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        if (root && (setgroups(0, nullptr) != 0 || setresgid(kNobody, kNobody, kNobody) != 0 ||
                     setresuid(kNobody, kNobody, kNobody) != 0))
            _exit(100);
        _exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    chmod(".", 0755);
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 100) return -1;
    return WEXITSTATUS(status);
}

// A directory that takes no new file still lets the table file itself be
// rewritten, in place, as the file always allowed.
TEST_F(HighScoreTest, ReadOnlyDirectorySavesInPlace) {
    WriteFile("HIGHSCOR.DAT", Scramble(Plain(Ladder())));
    const int status = AsPlayerInReadOnlyDirectory([] {
        LoadHighScore();
        if (highscor_load != 1) return 1;
        HighScore[0].Punkte = 4242;
        SaveHighScore();
        return highscor_save_error == 0 ? 0 : 2;
    });
    if (status < 0) GTEST_SKIP() << "cannot run as a user without write access to a directory";
    ASSERT_EQ(status, 0) << "1: not loaded, 2: not saved";
    std::vector<Entry> want = Ladder();
    want[0].points = 4242;
    EXPECT_EQ(ReadFile("HIGHSCOR.DAT"), Scramble(Plain(want)));
    EXPECT_FALSE(fs::exists("HIGHSCOR.DAT.tmp"));
}

// Runs `body` in a child process, in the folder "small" of the current
// directory with a tmpfs of `options` of its own mounted there (in a mount
// namespace of the child's own, so that nothing is left mounted). Returns
// the child's exit status, or -1 when no such file system could be mounted.
int OnSmallFileSystem(const char* options, const std::function<int()>& body) {
    fs::create_directory("small");
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    const pid_t pid = fork();
    if (pid == 0) {
        // The superuser mounts in a namespace of its own; anyone else in a
        // user namespace of their own as well, where the kernel allows it.
        if (uid == 0 ? unshare(CLONE_NEWNS) != 0 : unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            _exit(100);
        if (uid != 0) {
            std::ofstream("/proc/self/setgroups") << "deny";
            std::ofstream("/proc/self/uid_map") << uid << ' ' << uid << " 1";
            std::ofstream("/proc/self/gid_map") << gid << ' ' << gid << " 1";
        }
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", "small", "tmpfs", 0, options) != 0 || chdir("small") != 0)
            _exit(100);
        _exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) == 100) return -1;
    return WEXITSTATUS(status);
}

// Files of `bytes` each until the file system takes no more (no free inode
// when `bytes` is 0, no free block else).
void FillUp(size_t bytes) {
    const std::string chunk(bytes, 'x');
    for (int i = 0;; ++i) {
        const std::string name = "fill" + std::to_string(i);
        const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
        if (fd < 0) return;
        const bool full = bytes > 0 && write(fd, chunk.data(), chunk.size()) !=
                                           static_cast<ssize_t>(chunk.size());
        close(fd);
        if (full) return;
    }
}

// A file system that takes no new file, or no new byte, still lets the
// table's own file take the new table, in place; where even that fails (a
// table of no bytes, which needs a new block), the old bytes stay. Checked
// in the child, which alone sees its file system: the status names the
// check that failed.
TEST_F(HighScoreTest, AFullFileSystemSavesInPlaceOrKeepsTheOldBytes) {
    const struct {
        const char* name;
        const char* options;
        bool empty_table;  // a file of no bytes, as `touch` makes it
        size_t fill;       // the bytes of each file that fills it up
        int error;         // what the save says
    } cases[] = {
        {"no free inode", "size=1m,nr_inodes=24", false, 0, 0},
        {"no free block, the table whole", "size=64k", false, 4096, 0},
        {"no free block, a table of no bytes", "size=64k", true, 4096, ENOSPC},
    };
    for (const auto& c : cases) {
        const int status = OnSmallFileSystem(c.options, [&c] {
            const Bytes before = c.empty_table ? Bytes{} : Scramble(Plain(Ladder()));
            WriteFile("HIGHSCOR.DAT", before);
            LoadHighScore();
            if (highscor_load != 1) return 1;
            FillUp(c.fill);
            struct stat was;
            stat("HIGHSCOR.DAT", &was);
            HighScore[0].Punkte = 4242;
            SaveHighScore();
            if (highscor_save_error != c.error) return 2;
            if (ReadFile("HIGHSCOR.DAT") != (c.error ? before : Scramble(TableMemory()))) return 3;
            if (!NewFilesLeft().empty()) return 4;
            struct stat now;
            if (stat("HIGHSCOR.DAT", &now) != 0 || now.st_ino != was.st_ino) return 5;
            return 0;
        });
        if (status < 0)
            GTEST_SKIP() << "cannot mount a small tmpfs here (needs the superuser "
                            "or user namespaces)";
        EXPECT_EQ(status, 0) << c.name
                             << ": 1 not loaded, 2 wrong error, 3 wrong bytes in the table, 4 a "
                                "new file left, 5 the table replaced";
    }
}

TEST_F(HighScoreTest, SaveKeepsTheFilesPermissions) {
    LoadTable(Ladder());
    chmod("HIGHSCOR.DAT", 0640);
    SaveHighScore();
    EXPECT_EQ(fs::status("HIGHSCOR.DAT").permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

}  // namespace
