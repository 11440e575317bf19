// The leaderboard server, run for real: serpent-server processes on a
// SQLite file and on a PostgreSQL server that the test starts, games
// recorded here and submitted over HTTP.
#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <glob.h>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "frontend/settings.h"
#include "game/play.h"
#include "game/records.h"
#include "platform/machine.h"
#include "replay/format.h"
#include "replay/recorder.h"
#include "replay/state.h"
#include "screen/kv_uti.h"
#include "support/bundled_levels.h"
#include "support/circling_game.h"
#include "server/store.h"

namespace {

using json = nlohmann::json;
using Levels = std::vector<std::vector<uint8_t>>;
namespace fs = std::filesystem;

// Records games by running the real game in virtual time with a scripted player, then submits
// their encoded replays to serpent-server processes over HTTP. The fixture gives each test its own
// directory and database, and every server the test starts is pointed at that database, so
// restarts and parallel processes see the same entries. Recording works through process-wide state
// (the current directory, the game's globals and hooks), so games are recorded on the test's main
// thread before other threads need them. Servers are stopped before their database goes, because a
// clean exit is itself checked.
constexpr uint16_t kUp = 0x4800, kDown = 0x5000, kLeft = 0x4B00, kRight = 0x4D00;
// Key words carry the scan code in the high byte and the character in the low one: 0x3920 is scan
// code 0x39 with 0x20, a space. The arrows have a low byte of 0.
constexpr uint16_t kSpace = 0x3920, kEsc = 0x011B, kJ = 0x246A;

// ---- Games ---------------------------------------------------------------

const Levels& Bundled() {
    return BundledLevelFiles();
}

// A level of its own: an open field and a worm of ten (the replay figures'
// level).
Levels OpenLevels() {
    return {circling::OpenLevel()};
}

// The player: `circle` goes round the open field, else it steers at random
// (from `seed`); Space for every box; Esc and J after `frames` frames.
struct Player {
    // Record seeds rng from this, so the same seed, frames and levels ask for the same steering.
    // The initial rng{1} alone would ignore it.
    uint32_t seed = 1;
    uint32_t frames = 600;
    bool circle = false;
    uint32_t frame = 0;
    // Set at each frame and cleared by the first Key call after it, which tells the steering
    // question of a frame from further questions within the same frame.
    bool poll = false;
    std::mt19937 rng{1};

    // Gives the next key word, or 0 for none. The first call after a frame steers; a call with
    // poll clear is taken as a box waiting for an answer. With frames at 600, frame 601 first
    // gives Esc and the next call J, which confirms the end.
    uint16_t Key() {
        if (!poll) return frame > frames ? kJ : kSpace;
        poll = false;
        if (frame > frames) return kEsc;
        if (circle) {
            static const uint16_t turns[4] = {kDown, kLeft, kUp, kRight};
            // One lap takes 60 frames: right from 0, down from 20, left from 30, up from 50. That
            // is 20 right, 10 down, 20 left and 10 up, so the path closes on itself.
            const uint32_t t = frame % 60;
            return t == 20   ? turns[0]
                   : t == 30 ? turns[1]
                   : t == 50 ? turns[2]
                   : t == 0  ? turns[3]
                             : 0;
        }
        // About one frame in five gets a direction. The second draw happens just on those frames,
        // so the sequence depends on the seed alone.
        static const uint16_t dirs[4] = {kUp, kDown, kLeft, kRight};
        return rng() % 100 < 20 ? dirs[rng() % 4] : 0;
    }
};
// The frame hook is a bare function pointer without arguments, so the current player is reached
// through this global. It is set while Record runs the game and null otherwise.
Player* player = nullptr;
void (*recorder_frame)() = nullptr;
// Calls the hook it replaced first, so that one still sees each frame, and then opens the next
// frame's steering question.
void PlayerFrame() {
    recorder_frame();
    ++player->frame;
    player->poll = true;
}

// Plays one whole game and returns its replay. The player is taken by value, so each recording
// starts at frame 0 with its own generator. It changes the current directory and the game's
// globals, so two recordings must not overlap.
replay::Replay Record(const Levels& levels, Player p, bool cheat = false) {
    char dir[] = "/tmp/serpent-server-test-XXXXXX";
    if (!mkdtemp(dir)) std::abort();
    const fs::path here = fs::current_path();
    // The level is named without a directory, so the game has to run where the files were just
    // written.
    fs::current_path(dir);
    for (size_t i = 0; i < levels.size(); ++i)
        std::ofstream(replay::level_file_name(int(i)), std::ios::binary)
            .write(reinterpret_cast<const char*>(levels[i].data()),
                   std::streamsize(levels[i].size()));
    // Virtual time and the same options in each call keep a recording independent of how fast the
    // test machine runs.
    pc::reset(pc::Options{pc::TimeMode::Virtual, 1000, pc::from_ms(6 * 3600 * 1000)});
    InitClock();
    VIDEO_OFFS = 0;
    nomusic = 1;
    is_cheatmode_activ = cheat ? 1 : 0;
    std::strcpy(LevelFileName, "LEVEL000.LVL");
    replay::Replay got;
    p.rng.seed(p.seed);
    {
        // The callback may come with a null replay; the result then stays a default one. The
        // recorder lives in its own block, so it is finished before the machine is powered off
        // below.
        replay::Recorder rec(replay::RecordingSetup{replay::Mode::Virtual, replay::Host::None},
                             [&](const replay::Replay* r, const std::string&) {
                                 if (r) got = *r;
                             });
        player = &p;
        // Must follow the recorder's construction: the hook found here is the one PlayerFrame
        // passes each frame on to.
        recorder_frame = play_frame_hook;
        play_frame_hook = &PlayerFrame;
        // Runs while the game idles and pushes at most one key a call; 0 pushes nothing.
        pc::set_idle_hook([] {
            if (uint16_t k = player->Key()) pc::push_key(k);
        });
        Game();
        // Cleared before player becomes null, since the hook dereferences it.
        pc::set_idle_hook(nullptr);
        player = nullptr;
    }
    is_cheatmode_activ = 0;
    pc::power_off();
    // Leaves the temporary directory before it is removed, or the process would stand in a
    // directory that no longer exists.
    fs::current_path(here);
    fs::remove_all(dir);
    return got;
}

std::string Bytes(const replay::Replay& r) {
    const auto b = replay::encode(r);
    return std::string(b.begin(), b.end());
}

// Games on the bundled levels, each of its own, recorded once.
const replay::Replay& Game(int n) {
    // A std::map keeps its elements in place when others are added, so references handed out
    // earlier stay valid. There is no lock, so call it from one thread. Seed and length both
    // follow n: game 1 runs for 340 frames, game 3 for 420.
    static std::map<int, replay::Replay> games;
    auto it = games.find(n);
    if (it == games.end())
        it = games.emplace(n, Record(Bundled(), Player{uint32_t(n), uint32_t(300 + 40 * n)})).first;
    return it->second;
}

// ---- Processes -------------------------------------------------------------

int FreePort() {
    // The port is left at 0 for bind, which makes the kernel choose a free one; getsockname then
    // tells which.
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
    close(s);
    return ntohs(a.sin_port);
}

// Gives the command's exit status, or -1 if the shell did not exit normally. Going through the
// shell is what makes the redirections in the callers' commands work.
int Shell(const std::string& command) {
    const int rc = std::system(command.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// Owns one server child. A pid_ of -1 means there is nothing left to stop or wait for, and ready_
// tells whether the server ever answered its health check.
class ServerProcess {
  public:
    ServerProcess(const std::string& db, std::vector<std::string> extra, const std::string& log)
        : port_(FreePort()), log_(log) {
        std::vector<std::string> args = {std::string(SERPENT_BINARY_DIR) + "/serpent-server",
                                         "--listen",
                                         "127.0.0.1:" + std::to_string(port_),
                                         "--db",
                                         db,
                                         "--workers",
                                         "2"};
        // A test's options come after the defaults, so it can give one of them again, as
        // AFullQueueIsBusyNotBroken does with --workers 1.
        args.insert(args.end(), extra.begin(), extra.end());
        pid_ = fork();
        if (pid_ == 0) {
            // Appending keeps both streams whole in one file: standard output and standard error
            // share this descriptor's offset.
            const int fd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
            dup2(fd, 2);
            dup2(fd, 1);
            std::vector<char*> argv;
            // These pointers lead into args, which is not changed again, so they hold until execv
            // replaces the process. The list must end with a null pointer.
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            // Reached when execv fails. _exit skips the exit handlers and buffered output that the
            // child copied from the test program; 127 is the shell's status for a command not
            // found.
            _exit(127);
        }
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < until) {
            // A server that dies at once, say on a bad option, ends the wait early instead of
            // using up the 30 seconds. It has been reaped here, so pid_ is dropped to keep Stop
            // from signalling a number that may belong to another process.
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = -1;
                break;
            }
            httplib::Client c("127.0.0.1", port_);
            if (auto r = c.Get("/api/health"); r && r->status == 200) {
                ready_ = true;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    // Stopped as a service manager stops it, the server ends with status 0:
    // a sanitizer's report in it (its threads, its pool of verification
    // workers) makes that status another, and fails the test.
    ~ServerProcess() { Stop(SIGTERM); }
    void Stop(int sig) {
        // Makes a second Stop, and the destructor after an explicit one, do nothing. It also keeps
        // kill from getting -1, which would signal every process the user may signal.
        if (pid_ <= 0) return;
        kill(pid_, sig);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        // Only a SIGTERM is expected to give a clean exit; after SIGKILL the wait status is not
        // judged.
        if (sig == SIGTERM) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
                << "serpent-server ended with wait status " << status << "; its log:\n"
                << LogTail();
        }
    }
    std::string LogTail() const {
        std::ifstream f(log_);
        const std::string all{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
        return all.size() > 6000 ? all.substr(all.size() - 6000) : all;
    }
    bool ready() const { return ready_; }
    int port() const { return port_; }
    // A new client, and so a new connection, for each call: threads can submit at the same time
    // without sharing one. The long read timeout leaves room for a submission that is answered
    // after its game was played again.
    httplib::Client Client() const {
        httplib::Client c("127.0.0.1", port_);
        c.set_read_timeout(60, 0);
        return c;
    }

  private:
    int port_;
    std::string log_;
    pid_t pid_ = -1;
    bool ready_ = false;
};

// A PostgreSQL server of its own in a temporary directory, on a loopback
// port, run as an ordinary user (it refuses root).
class TempPostgres {
  public:
    // glob sorts its matches and the last is taken: with directories 15 and 16 installed, that is
    // 16. The result is empty when nothing matches.
    static std::string BinDir() {
        glob_t g{};
        std::string dir;
        if (glob("/usr/lib/postgresql/*/bin/initdb", 0, nullptr, &g) == 0 && g.gl_pathc > 0)
            dir = fs::path(g.gl_pathv[g.gl_pathc - 1]).parent_path();
        globfree(&g);
        return dir;
    }
    // Each step that fails returns early with ok_ still false. The fixture then skips the test and
    // why() gives the reason.
    TempPostgres() : bin_(BinDir()), port_(FreePort()) {
        if (bin_.empty()) return;
        char dir[] = "/tmp/serpent-pg-XXXXXX";
        if (!mkdtemp(dir)) return;
        dir_ = dir;
        as_ = getuid() == 0 ? "runuser -u nobody -- " : "";
        // mkdtemp makes the directory for its owner alone, so under root it must be handed to the
        // user that will run initdb.
        if (getuid() == 0 && Shell("chown nobody " + dir_) != 0) return;
        // Trust authentication and the role serpent are what let Url() connect without a password.
        if (Shell(as_ + bin_ + "/initdb -D " + dir_ + "/data -A trust -U serpent --no-sync >" +
                  dir_ + "/initdb.log 2>&1") != 0)
            return;
        ok_ = Start();
    }
    ~TempPostgres() {
        Stop();
        if (!dir_.empty()) fs::remove_all(dir_);
    }
    // With -w, pg_ctl returns once the server takes connections, so true means it can be used at
    // once. The Unix socket goes into the test's own directory. A restart uses the same port and
    // data, so Url() stays valid.
    bool Start() {
        return Shell(as_ + bin_ + "/pg_ctl -D " + dir_ + "/data -l " + dir_ + "/log -w -o \"-p " +
                     std::to_string(port_) + " -k " + dir_ +
                     " -c listen_addresses=127.0.0.1 -c fsync=off\" start >/dev/null 2>&1") == 0;
    }
    void Stop() {
        // The pid file is there while the server runs, so stopping twice is harmless. Fast mode
        // cuts sessions that are still open instead of waiting for serpent-server to close them.
        if (!dir_.empty() && fs::exists(dir_ + "/data/postmaster.pid"))
            Shell(as_ + bin_ + "/pg_ctl -D " + dir_ + "/data -m fast -w stop >/dev/null 2>&1");
    }
    bool ok() const { return ok_; }
    std::string Url() const {
        return "postgresql://serpent@127.0.0.1:" + std::to_string(port_) + "/postgres";
    }
    std::string why() const {
        return bin_.empty() ? "no PostgreSQL (Debian's postgresql package) is installed"
                            : "PostgreSQL did not start (see " + dir_ + ")";
    }

  private:
    std::string bin_, dir_, as_;
    int port_;
    bool ok_ = false;
};

// ---- The fixture -----------------------------------------------------------

enum class Back { SQLite, PostgreSQL };

// The fixture behind the tests, run once for each kind of database. Tests reach the database
// through db_, which stays the same for the whole test.
class Server : public testing::TestWithParam<Back> {
  protected:
    void SetUp() override {
        char dir[] = "/tmp/serpent-board-XXXXXX";
        ASSERT_TRUE(mkdtemp(dir));
        dir_ = dir;
        if (GetParam() == Back::PostgreSQL) {
            pg_ = std::make_unique<TempPostgres>();
            // Skipping here skips the test body too, but TearDown still runs and clears up what
            // was made.
            if (!pg_->ok()) GTEST_SKIP() << pg_->why();
            db_ = pg_->Url();
        } else {
            db_ = "sqlite:" + dir_ + "/board.db";
        }
    }
    void TearDown() override {
        // The servers go first, while their database still runs, and their exit statuses are
        // checked as they go. A failure found there is seen by HasFailure below, so the directory
        // with the logs is kept.
        servers_.clear();
        pg_.reset();
        if (!HasFailure()) fs::remove_all(dir_);
    }
    // The list holds pointers, so a reference returned here outlives later Start calls. Logs are
    // numbered by order of start: the second server of a test writes server1.log.
    ServerProcess& Start(std::vector<std::string> extra = {}) {
        servers_.push_back(std::make_unique<ServerProcess>(
            db_, extra, dir_ + "/server" + std::to_string(servers_.size()) + ".log"));
        EXPECT_TRUE(servers_.back()->ready()) << "see " << dir_;
        return *servers_.back();
    }

    std::string dir_, db_;
    std::unique_ptr<TempPostgres> pg_;
    std::vector<std::unique_ptr<ServerProcess>> servers_;
};

// What a test needs of a response. A status of 0 means that no response came at all, for example
// because the server was killed.
struct Answer {
    int status = 0;
    json body;
    std::string retry_after;
};

Answer Read(const httplib::Result& r) {
    Answer a;
    if (!r) return a;
    a.status = r->status;
    // Parsing without exceptions turns a body that is not JSON into a discarded value, so a test
    // fails on its expectations and not on a throw.
    a.body = json::parse(r->body, nullptr, false);
    a.retry_after = r->get_header_value("Retry-After");
    return a;
}

// Sends the same multipart form as a client would. Level files are added just when given, each
// under the file name of its index, so leaving them out shows what the server already knows.
Answer Submit(const ServerProcess& s, const std::string& replay, const std::string& name = "Ada",
              const std::string& sign = "ADA", const Levels& levels = {}) {
    httplib::MultipartFormDataItems items = {
        {"replay", replay, "GAME.TSR", "application/octet-stream"},
        {"name", name, "", ""},
        {"sign", sign, "", ""}};
    for (size_t i = 0; i < levels.size(); ++i)
        items.push_back({"level", std::string(levels[i].begin(), levels[i].end()),
                         replay::level_file_name(int(i)), "application/octet-stream"});
    return Read(s.Client().Post("/api/submissions", items));
}

Answer Get(const ServerProcess& s, const std::string& path) {
    return Read(s.Client().Get(path));
}

// ---- Tests -----------------------------------------------------------------

TEST_P(Server, SubmitPlaysAgainRanksAndCountsAGameOnce) {
    ServerProcess& s = Start();
    std::vector<std::pair<int64_t, int64_t>> accepted;  // score, id
    for (int n = 1; n <= 4; ++n) {
        const replay::Replay& r = Game(n);
        const Answer a = Submit(s, Bytes(r), "Player " + std::to_string(n));
        ASSERT_EQ(a.status, 200) << a.body.dump();
        EXPECT_EQ(a.body["status"], "accepted");
        EXPECT_EQ(a.body["score"], r.recorded.score);
        EXPECT_EQ(a.body["level"], r.recorded.level);
        accepted.push_back({a.body["score"], a.body["id"]});
    }
    // Once more: the same entry, not another.
    const Answer again = Submit(s, Bytes(Game(2)), "Someone else");
    EXPECT_EQ(again.status, 200);
    EXPECT_EQ(again.body["status"], "duplicate");
    // Read before the list is sorted below, so index 1 is still game 2. The name stays that of the
    // first submission.
    EXPECT_EQ(again.body["id"], accepted[1].second);
    EXPECT_EQ(again.body["name"], "Player 2");

    const Answer board = Get(s, "/api/boards/bundled");
    ASSERT_EQ(board.status, 200);
    ASSERT_EQ(board.body["entries"].size(), 4u);
    // The order the board must have: higher score first, and on equal scores the smaller id, which
    // was entered earlier.
    std::sort(accepted.begin(), accepted.end(), [](auto a, auto b) {
        return a.first > b.first || (a.first == b.first && a.second < b.second);
    });
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(board.body["entries"][i]["id"], accepted[i].second);
        EXPECT_EQ(board.body["entries"][i]["rank"], int(i + 1));
        EXPECT_EQ(Get(s, "/api/entries/" + std::to_string(accepted[i].second)).body["rank"],
                  int(i + 1));
    }
    // The replay comes back as the server keeps it, and it is the game.
    auto rep = s.Client().Get("/api/replays/" + std::to_string(accepted[0].second));
    ASSERT_TRUE(rep);
    ASSERT_EQ(rep->status, 200);
    replay::Replay back;
    std::string why;
    ASSERT_TRUE(replay::decode(reinterpret_cast<const uint8_t*>(rep->body.data()), rep->body.size(),
                               &back, &why))
        << why;
    EXPECT_EQ(back.recorded.score, accepted[0].first);
    EXPECT_EQ(Get(s, "/api/boards").body["boards"][0]["entries"], 4);
}

TEST_P(Server, RefusesWhatPlayingAgainFinds) {
    // The high limit keeps the many submissions from being answered 429 instead of with the reason
    // under test.
    ServerProcess& s = Start({"--submits-per-minute", "100000"});
    const replay::Replay good = Game(3);
    // The game must outlast one interval, or there would be no checkpoint 0 for a case below to
    // change.
    ASSERT_GT(good.recorded.frames, replay::kCheckpointInterval);
    struct Case {
        const char* what;
        std::function<std::string()> bytes;
        int status;
        const char* reason;
    };
    // Builds a case from one change to the good game. The result is encoded anew, so the server
    // meets a readable replay with one wrong thing in it. The change is captured by value because
    // the lambda passed in is gone by the time the case runs; good outlives them both.
    auto altered = [&](std::function<void(replay::Replay*)> f) {
        return [&good, f] {
            replay::Replay r = good;
            f(&r);
            return Bytes(r);
        };
    };
    const Case cases[] = {
        {"empty", [] { return std::string(); }, 422, "damaged"},
        {"not a replay", [] { return std::string(500, 'x'); }, 422, "damaged"},
        {"cut short",
         [&] {
             const std::string b = Bytes(good);
             return b.substr(0, b.size() / 2);
         },
         422, "damaged"},
        {"a key changed", altered([](replay::Replay* r) {
             // Turns the first key marked own, other than Esc: Up becomes Down, and anything else
             // becomes Up, so the word always differs.
             for (auto& k : r->keys)
                 if (k.own && k.word != kEsc) {
                     k.word = k.word == kUp ? kDown : kUp;
                     break;
                 }
         }),
         422, "key"},
        {"a checkpoint changed", altered([](replay::Replay* r) { r->checkpoints[0] ^= 1; }), 422,
         "checkpoint at frame 256 differs"},
        {"a better score claimed", altered([](replay::Replay* r) { r->recorded.score += 1000; }),
         422, "the result written in the replay is not the game's"},
        {"cheat mode", altered([](replay::Replay* r) { r->cheat = true; }), 422,
         "played in cheat mode"},
        {"another level", altered([](replay::Replay* r) { r->levels.back()[0] ^= 1; }), 422,
         "unknown level set"},
        {"other rules", altered([](replay::Replay* r) { r->rules = 2; }), 422,
         "rules of version 2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Answer a = Submit(s, c.bytes());
        EXPECT_EQ(a.status, c.status);
        EXPECT_EQ(a.body["status"], "refused");
        EXPECT_NE(a.body.value("error", "").find(c.reason), std::string::npos) << a.body.dump();
    }
    // A game played with the cheat mode on from the start.
    const Answer cheat = Submit(s, Bytes(Record(Bundled(), Player{9, 300}, true)));
    EXPECT_EQ(cheat.status, 422);
    EXPECT_EQ(cheat.body.value("error", ""), "played in cheat mode");
    // Nothing of it was stored.
    EXPECT_EQ(Get(s, "/api/boards/bundled").body["entries"].size(), 0u);
    // The bundled board is listed even while it has no entries.
    EXPECT_EQ(Get(s, "/api/boards").body["boards"].size(), 1u);
}

TEST_P(Server, RefusesBadRequestsClearly) {
    // The body limit lies below the 3000000 bytes sent further down, and far above a normal game.
    ServerProcess& s = Start({"--max-body", "2000000", "--submits-per-minute", "100000"});
    const std::string game = Bytes(Game(1));
    struct Case {
        const char* what;
        std::string name, sign;
        const char* reason;
    };
    const Case names[] = {
        {"21 characters", std::string(21, 'a'), "ABC", "longer than 20"},
        {"Enter in the name", "Ad\u266Aa", "ABC", "Enter"},
        {"a control character", "Ad\x01", "ABC", "cannot type"},
        {"not UTF-8", "Ad\xff", "ABC", "not UTF-8"},
        {"a sign of two", "Ada", "AB", "three"},
        {"a sign of four", "Ada", "ABCD", "three"},
    };
    for (const Case& c : names) {
        SCOPED_TRACE(c.what);
        // The same good game goes with each bad name, so the refusal can come from the name or
        // sign alone. None of these attempts may use the game up: it is accepted right after.
        const Answer a = Submit(s, game, c.name, c.sign);
        EXPECT_EQ(a.status, 400);
        EXPECT_NE(a.body.value("error", "").find(c.reason), std::string::npos) << a.body.dump();
    }
    // The game's own characters are fine: the name as its glyphs.
    const Answer fine = Submit(s, game, "\u263A \u00FC\u266B", "\u2665\u266A!");
    EXPECT_EQ(fine.status, 200) << fine.body.dump();
    EXPECT_EQ(fine.body["name"], "\u263A \u00FC\u266B");

    httplib::Client c = s.Client();
    auto big = c.Post("/api/submissions", std::string(3000000, 'x'), "application/octet-stream");
    ASSERT_TRUE(big);
    EXPECT_EQ(big->status, 413);
    EXPECT_NE(big->body.find("too large"), std::string::npos);
    auto no_replay =
        c.Post("/api/submissions", httplib::MultipartFormDataItems{{"name", "x", "", ""}});
    ASSERT_TRUE(no_replay);
    EXPECT_EQ(no_replay->status, 400);
    EXPECT_EQ(Read(c.Get("/api/no/such/thing")).body["error"], "no such path");
    EXPECT_EQ(Read(c.Get("/api/no/such/thing")).status, 404);
    auto wrong = c.Post("/api/boards", "{}", "application/json");
    ASSERT_TRUE(wrong);
    EXPECT_EQ(wrong->status, 405);
    EXPECT_EQ(wrong->get_header_value("Allow"), "GET");
    EXPECT_EQ(Read(c.Get("/api/boards/bundled?period=month")).status, 400);
    EXPECT_EQ(Read(c.Get("/api/boards/bundled?limit=100000")).status, 400);
    EXPECT_EQ(Read(c.Get("/api/boards/0123")).status, 404);
    EXPECT_EQ(Read(c.Get("/api/replays/999")).status, 404);
    // A header beyond the bound.
    httplib::Headers huge = {{"X-Filler", std::string(20000, 'h')}};
    auto header = c.Get("/api/boards", huge);
    // Closing the connection without an answer is as good here as an error status.
    EXPECT_TRUE(!header || header->status >= 400);
    // Cross-origin reads are not granted.
    auto cross = c.Get("/api/boards", httplib::Headers{{"Origin", "http://elsewhere.example"}});
    ASSERT_TRUE(cross);
    EXPECT_FALSE(cross->has_header("Access-Control-Allow-Origin"));
    // One entry in the end: the good game, and nothing from the refused requests.
    EXPECT_EQ(Get(s, "/api/boards/bundled").body["entries"].size(), 1u);
}

TEST_P(Server, ALevelSetComesAlongOnceAndCanBeDownloaded) {
    ServerProcess& s = Start();
    const Levels open = OpenLevels();
    // The true inside the braces is the player's circle, not Record's cheat argument, so these are
    // ordinary games. The two differ in length, which makes them separate games on one level set.
    const replay::Replay a = Record(open, Player{1, 900, true});
    const replay::Replay b = Record(open, Player{1, 1400, true});
    const Answer first = Submit(s, Bytes(a));
    EXPECT_EQ(first.status, 422);
    // The flag tells a client to send the same game again with its level files.
    EXPECT_EQ(first.body["need_levels"], true);
    Levels wrong = open;
    // One flipped bit is enough: the files must be the very ones the replay was played on.
    wrong[0][200] ^= 1;
    EXPECT_NE(
        Submit(s, Bytes(a), "Ada", "ADA", wrong).body.value("error", "").find("levels differ"),
        std::string::npos);
    Levels junk = {std::vector<uint8_t>(100, 7)};
    EXPECT_EQ(Submit(s, Bytes(a), "Ada", "ADA", junk).status, 422);

    const Answer with = Submit(s, Bytes(a), "Ada", "ADA", open);
    ASSERT_EQ(with.status, 200) << with.body.dump();
    const std::string board = with.body["board"];
    EXPECT_EQ(board, replay::hex(replay::level_set_hash(a.levels)));  // all of its levels
    // Its levels are known now.
    const Answer second = Submit(s, Bytes(b), "Bob", "BOB");
    ASSERT_EQ(second.status, 200) << second.body.dump();
    EXPECT_EQ(second.body["board"], board);

    const Answer boards = Get(s, "/api/boards");
    ASSERT_EQ(boards.body["boards"].size(), 2u);
    const Answer set = Get(s, "/api/levelsets/" + board);
    ASSERT_EQ(set.status, 200);
    ASSERT_EQ(set.body["levels"].size(), 1u);
    auto file = s.Client().Get(set.body["levels"][0]["url"].get<std::string>());
    ASSERT_TRUE(file);
    EXPECT_EQ(file->body, std::string(open[0].begin(), open[0].end()));
    EXPECT_EQ(Get(s, "/api/boards/" + board).body["entries"].size(), 2u);
    EXPECT_EQ(Get(s, "/api/boards/bundled").body["entries"].size(), 0u);
}

TEST_P(Server, TheWeekAndTheEntriesAroundOne) {
    ServerProcess& s = Start();
    const std::string bundled = Get(s, "/api/boards").body["bundled"];
    // Entries of other times, put in the database as the server would.
    auto store = server::Store::open(db_);
    const int64_t now = int64_t(std::time(nullptr));
    std::vector<int64_t> ids;
    for (int i = 0; i < 12; ++i) {
        server::Entry e;
        e.board = bundled;
        e.name = "E" + std::to_string(i);
        e.sign = "AAA";
        // Scores fall from 1000 to 890 in steps of 10, so entry i has rank i + 1 of all time.
        e.score = 1000 - 10 * i;
        e.level = 1;
        // Entries 0, 3, 6 and 9 are ten days old and fall outside the week; the other eight are an
        // hour old.
        e.submitted_at = i % 3 == 0 ? now - 10 * 24 * 3600 : now - 3600;
        bool dup = false;
        ids.push_back(store->add_entry(e, "hash" + std::to_string(i), {1, 2, 3}, &dup).id);
    }
    const Answer all = Get(s, "/api/boards/bundled?limit=5&offset=2");
    ASSERT_EQ(all.body["entries"].size(), 5u);
    EXPECT_EQ(all.body["entries"][0]["name"], "E2");
    // The rank counts from the top of the board, not of the page: with two entries skipped, the
    // first one shown is third.
    EXPECT_EQ(all.body["entries"][0]["rank"], 3);
    const Answer week = Get(s, "/api/boards/bundled?period=week");
    ASSERT_EQ(week.body["entries"].size(), 8u);
    EXPECT_EQ(week.body["entries"][0]["name"], "E1");
    EXPECT_EQ(week.body["entries"][2]["name"], "E4");

    const Answer around = Get(s, "/api/boards/bundled/around/" + std::to_string(ids[7]) + "?n=2");
    ASSERT_EQ(around.status, 200);
    EXPECT_EQ(around.body["rank"], 8);
    // Two neighbours on each side of rank 8 give ranks 6 to 10, with the entry itself in the
    // middle.
    ASSERT_EQ(around.body["entries"].size(), 5u);
    EXPECT_EQ(around.body["entries"][2]["id"], ids[7]);
    EXPECT_EQ(around.body["entries"][0]["rank"], 6);
    const Answer top = Get(s, "/api/boards/bundled/around/" + std::to_string(ids[0]) + "?n=2");
    // Nothing stands above the first entry, so the window is cut to itself and two below.
    ASSERT_EQ(top.body["entries"].size(), 3u);
    EXPECT_EQ(top.body["entries"][0]["id"], ids[0]);
    const Answer week_around =
        Get(s, "/api/boards/bundled/around/" + std::to_string(ids[7]) + "?n=1&period=week");
    // Within the week E1, E2, E4 and E5 stand above E7, which makes it fifth there against eighth
    // of all time.
    EXPECT_EQ(week_around.body["rank"], 5);
    // An entry of long ago is on no board of this week.
    EXPECT_EQ(
        Get(s, "/api/boards/bundled/around/" + std::to_string(ids[3]) + "?period=week").status,
        404);
}

TEST_P(Server, AdminNeedsItsToken) {
    const std::string token = "0123456789abcdef-the-admin-token";
    {
        ServerProcess& plain = Start();
        const Answer a = Submit(plain, Bytes(Game(1)));
        ASSERT_EQ(a.status, 200);
        auto del = plain.Client().Delete("/api/entries/" + std::to_string(int64_t(a.body["id"])),
                                         httplib::Headers{{"Authorization", "Bearer " + token}});
        ASSERT_TRUE(del);
        // Without a token file the server has no admin at all, so even a well-formed token gets
        // 403. A wrong token on a server that has one gets 401.
        EXPECT_EQ(del->status, 403);
        plain.Stop(SIGTERM);
    }
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before the server reads it. Its line end is not part of the token: the header below carries
    // none and is accepted.
    std::ofstream(dir_ + "/token") << token << "\n";
    ServerProcess& s = Start({"--admin-token-file", dir_ + "/token"});
    const Answer b = Submit(s, Bytes(Game(2)));
    const std::string path = "/api/entries/" + std::to_string(int64_t(b.body["id"]));
    // Nothing, something else, and the right token with one character more: a match of the
    // beginning must not do.
    for (const std::string& given : {std::string(), std::string("wrong"), token + "x"}) {
        auto del = s.Client().Delete(path, httplib::Headers{{"Authorization", "Bearer " + given}});
        ASSERT_TRUE(del);
        EXPECT_EQ(del->status, 401);
    }
    auto del = s.Client().Delete(path, httplib::Headers{{"Authorization", "Bearer " + token}});
    ASSERT_TRUE(del);
    EXPECT_EQ(del->status, 200);
    EXPECT_EQ(Get(s, path).status, 404);
    // Game 1, stored by the first server, is still there because both servers use one database.
    EXPECT_EQ(Get(s, "/api/boards/bundled").body["entries"].size(), 1u);
    // A level set and its board.
    const Levels open = OpenLevels();
    const Answer c = Submit(s, Bytes(Record(open, Player{1, 500, true})), "Ada", "ADA", open);
    ASSERT_EQ(c.status, 200);
    const std::string set = "/api/levelsets/" + c.body["board"].get<std::string>();
    auto gone = s.Client().Delete(set, httplib::Headers{{"Authorization", "Bearer " + token}});
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->status, 200);
    EXPECT_EQ(Get(s, set).status, 404);
    // Deleting the level set takes the entries on its board with it.
    EXPECT_EQ(Get(s, "/api/entries/" + std::to_string(int64_t(c.body["id"]))).status, 404);
    // The token is never in the log.
    std::ifstream log(dir_ + "/server1.log");
    const std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text.find(token), std::string::npos);
    // Shows that the log does record these requests, so the missing token above is not just the
    // sign of an empty log.
    EXPECT_NE(text.find("DELETE /api/entries/"), std::string::npos);
}

TEST_P(Server, SubmissionsOfOneAddressAreLimited) {
    ServerProcess& s = Start({"--submits-per-minute", "2"});
    EXPECT_EQ(Submit(s, Bytes(Game(1))).status, 200);
    const Answer limited = Submit(s, Bytes(Game(2)));
    EXPECT_EQ(limited.status, 429);
    // Clients wait this many seconds, so 0 would have them come back at once. An absent header
    // would make stoi throw and fail the test.
    EXPECT_GE(std::stoi(limited.retry_after), 1);
    // Reading is not limited.
    EXPECT_EQ(Get(s, "/api/boards/bundled").status, 200);
}

TEST_P(Server, AFullQueueIsBusyNotBroken) {
    // With one worker and no queue, a submission that arrives while another is being played has
    // nowhere to wait.
    ServerProcess& s = Start({"--workers", "1", "--queue", "0", "--submits-per-minute", "100000"});
    const Levels open = OpenLevels();
    // A long game keeps the one worker busy for a while.
    const replay::Replay long_game = Record(open, Player{1, 40000, true});
    // A copy, so the cached game stays good. With its checkpoint altered it is refused each time
    // and never stored, so sending it again and again cannot turn it into a duplicate.
    replay::Replay refused = Game(1);
    refused.checkpoints[0] ^= 1;
    std::atomic<bool> done{false};
    Answer first;
    std::thread t([&] {
        // It may come just after a short one took the worker.
        do first = Submit(s, Bytes(long_game), "Long", "LNG", open);
        while (first.status == 503);
        // Set after first has its final value. The main thread still reads first after the join
        // alone, when the writing is over.
        done = true;
    });
    bool busy = false;
    // Probes until one is turned away or the long game is over. A probe that gets the worker must
    // be refused as usual with 422; a 503 must say when to try again.
    while (!done && !busy) {
        const Answer a = Submit(s, Bytes(refused));
        if (a.status == 503) {
            busy = true;
            EXPECT_FALSE(a.retry_after.empty());
        } else {
            EXPECT_EQ(a.status, 422);
        }
    }
    t.join();
    EXPECT_TRUE(busy);
    EXPECT_EQ(first.status, 200) << first.body.dump();
}

TEST_P(Server, KillNineLosesNoAnsweredEntry) {
    std::vector<std::string> games;
    const Levels open = OpenLevels();
    // Recorded before the threads start, since Record works on process-wide state. The lengths run
    // from 200 to 613 frames, which makes sixty different games.
    for (uint32_t i = 0; i < 60; ++i)
        games.push_back(Bytes(Record(open, Player{1, 200 + 7 * i, true})));
    {
        ServerProcess& seed = Start();
        // Brings the level set into the database, so the games below can be sent without levels.
        ASSERT_EQ(Submit(seed, games[0], "Ada", "ADA", open).status, 200);
        seed.Stop(SIGTERM);
    }
    ServerProcess& s = Start({"--submits-per-minute", "100000"});
    std::vector<int64_t> answered;
    std::mutex m;
    // Starts at 1 because game 0 is already in. Each thread takes the next number atomically, so
    // no game is sent twice.
    std::atomic<size_t> next{1};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (size_t i; (i = next++) < games.size();) {
                const Answer a = Submit(s, games[i]);
                // A submission cut off by the kill gives status 0 and is left out: the promise
                // covers answered entries.
                if (a.status != 200) continue;
                std::lock_guard lock(m);
                answered.push_back(a.body["id"]);
            }
        });
    while (next < games.size() / 2) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    s.Stop(SIGKILL);
    for (auto& t : threads) t.join();
    // Without a few answered games the check below would pass with nothing to look at.
    ASSERT_GT(answered.size(), 5u);
    ServerProcess& again = Start();
    for (int64_t id : answered)
        EXPECT_EQ(Get(again, "/api/entries/" + std::to_string(id)).status, 200);
    // And it goes on.
    EXPECT_EQ(Submit(again, games.back()).status, 200);
}

// serpent-tools replay submit: a game of a level set the server does not
// know, without its levels and with them, then a refused one.
TEST_P(Server, TheToolsSubmitAGame) {
    ServerProcess& s = Start();
    const Levels open = OpenLevels();
    const std::string game = dir_ + "/GAME.TSR";
    std::ofstream(game, std::ios::binary) << Bytes(Record(open, Player{1, 700, true}));
    const std::string levels = dir_ + "/levels";
    fs::create_directory(levels);
    std::ofstream(levels + "/LEVEL000.LVL", std::ios::binary)
        .write(reinterpret_cast<const char*>(open[0].data()), std::streamsize(open[0].size()));
    // The slash at the end is there on purpose: the tool has to take an address written that way.
    const std::string url = "http://127.0.0.1:" + std::to_string(s.port()) + "/";
    const std::string tools = std::string(SERPENT_BINARY_DIR) + "/serpent-tools replay submit ";
    const std::string out = dir_ + "/out";
    EXPECT_EQ(Shell(tools + game + " " + url + " --name Ada >" + out + " 2>&1"), 1);
    // Reads the file anew on each call, so it gives the output of the latest command, which
    // overwrote the one before.
    auto text = [&] {
        std::ifstream f(out);
        return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    };
    EXPECT_NE(text().find("unknown level set"), std::string::npos) << text();
    EXPECT_NE(text().find("--levels DIR"), std::string::npos) << text();
    EXPECT_EQ(
        Shell(tools + game + " " + url + " --name Ada --levels " + levels + " >" + out + " 2>&1"),
        0);
    EXPECT_NE(text().find("accepted: score"), std::string::npos) << text();
    EXPECT_NE(text().find("rank 1 of all time"), std::string::npos) << text();
    const Answer board = Get(s, "/api/boards");
    ASSERT_EQ(board.body["boards"].size(), 2u);
    // The refused attempt left nothing behind: the bundled board is empty and the new one has a
    // single entry.
    for (const auto& b : board.body["boards"]) EXPECT_EQ(b["entries"], b["bundled"] ? 0 : 1);
    // No sign was given on the command line; for the name Ada it comes out as Ada. The id is 1
    // because this is the first entry in a new database.
    EXPECT_EQ(Get(s, "/api/entries/1").body["sign"], "Ada");
    // The same again counts once; a damaged one is refused with its reason.
    EXPECT_EQ(Shell(tools + game + " " + url + " --name Bob >" + out + " 2>&1"), 0);
    EXPECT_NE(text().find("duplicate"), std::string::npos) << text();
    std::ofstream(game, std::ios::binary) << "not a replay";
    EXPECT_EQ(Shell(tools + game + " " + url + " --name Ada >" + out + " 2>&1"), 1);
    EXPECT_NE(text().find("refused: damaged"), std::string::npos) << text();
}

INSTANTIATE_TEST_SUITE_P(Back, Server, testing::Values(Back::SQLite, Back::PostgreSQL),
                         [](const auto& info) {
                             return info.param == Back::SQLite ? "SQLite" : "PostgreSQL";
                         });

// Several processes on one PostgreSQL are one service.
class OnePostgres : public Server {};

TEST_P(OnePostgres, TwoProcessesAreOneService) {
    // Both processes get the same database address from the fixture but have ports and logs of
    // their own.
    ServerProcess& a = Start();
    ServerProcess& b = Start();
    const Answer on_a = Submit(a, Bytes(Game(1)));
    ASSERT_EQ(on_a.status, 200);
    EXPECT_EQ(Get(b, "/api/boards/bundled").body["entries"].size(), 1u);
    EXPECT_EQ(Submit(b, Bytes(Game(1))).body["status"], "duplicate");
    // The same new game to both at once: one entry.
    const std::string game = Bytes(Game(2));
    Answer x, y;
    // Either process may store the game first, so the test does not ask which name won. Both must
    // answer 200 with the same id.
    std::thread t([&] { x = Submit(a, game, "Xa"); });
    y = Submit(b, game, "Yb");
    t.join();
    EXPECT_EQ(x.status, 200);
    EXPECT_EQ(y.status, 200);
    EXPECT_EQ(x.body["id"], y.body["id"]);
    EXPECT_EQ(Get(a, "/api/boards/bundled").body, Get(b, "/api/boards/bundled").body);
    EXPECT_EQ(Get(a, "/api/boards/bundled").body["entries"].size(), 2u);
    // A level set sent to one is known to the other.
    const Levels open = OpenLevels();
    // Process a gets the level files; b accepts a longer game on the same set without them, so it
    // must find them in the database.
    ASSERT_EQ(Submit(a, Bytes(Record(open, Player{1, 500, true})), "Ada", "ADA", open).status, 200);
    EXPECT_EQ(Submit(b, Bytes(Record(open, Player{1, 700, true}))).status, 200);
}

TEST_P(OnePostgres, TheDatabaseStoppedAndBack) {
    ServerProcess& s = Start();
    ASSERT_EQ(Submit(s, Bytes(Game(1))).status, 200);
    pg_->Stop();
    // The server stays up without its database: it answers that it is unavailable for now and says
    // when to try again.
    const Answer down = Get(s, "/api/boards/bundled");
    EXPECT_EQ(down.status, 503);
    EXPECT_FALSE(down.retry_after.empty());
    const Answer submit_down = Submit(s, Bytes(Game(2)));
    EXPECT_EQ(submit_down.status, 503);
    ASSERT_TRUE(pg_->Start());
    Answer up;
    // The same server process must find its way back by itself. It gets up to 100 tries with 50 ms
    // between them, about five seconds.
    for (int i = 0; i < 100 && up.status != 200; ++i) {
        up = Get(s, "/api/boards/bundled");
        if (up.status != 200) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(up.status, 200);
    EXPECT_EQ(up.body["entries"].size(), 1u);
    // The game turned away during the outage is accepted now, so that failure left nothing in its
    // way.
    EXPECT_EQ(Submit(s, Bytes(Game(2))).status, 200);
}

// Sharing between processes is tested on PostgreSQL alone, and pg_, which the restart test uses,
// is set for that database only.
INSTANTIATE_TEST_SUITE_P(Back, OnePostgres, testing::Values(Back::PostgreSQL),
                         [](const auto&) { return std::string("PostgreSQL"); });

}  // namespace
