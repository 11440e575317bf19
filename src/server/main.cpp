// serpent-server: the leaderboard that plays every submitted game again
// before it ranks it.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "server/service.h"
#include "server/submit.h"
#include "server/verifier.h"

namespace {

constexpr const char* kHelp = R"(usage: serpent-server [OPTION]...
       serpent-server submit FILE URL --name NAME [--sign SIGN] [--levels DIR]
Serves the game's page, the leaderboard page (/leaderboard) and the
leaderboard's API (/api/), and ranks a submitted game only by what playing
its replay again finds.

  --listen ADDRESS:PORT   where to listen (default 127.0.0.1:8080; port 0 takes
                          a free one)
  --port-file FILE        write the port to FILE once listening
  --db sqlite:PATH        the embedded database, a SQLite file (default
                          sqlite:serpent-board.db)
  --db postgresql://USER@HOST:PORT/NAME
                          a PostgreSQL database; several servers on one
                          database are one service
  --site DIR              the game's page to serve at / (build-web/site)
  --levels DIR            the bundled level files (LEVEL000.LVL on), whose
                          board is there from the start
  --workers N             verification worker processes (default: the cores)
  --queue N               submissions that may wait for a worker (default 16)
  --verify-seconds N      wall-clock bound on verifying one game (default 30)
  --threads N             connections served at once (default 16)
  --max-body BYTES        bound on a request's body (default 4194304)
  --submits-per-minute N  submissions of one client address, per process
                          (default 12, bursts of 6)
  --cors-origin ORIGIN    let pages from ORIGIN read the API (repeatable;
                          default none)
  --admin-token-file FILE the admin token (also SERPENT_ADMIN_TOKEN); without
                          one there is no admin access
  --quiet                 no request log
)";

// The running program's own path, or "" if the link cannot be read. readlink writes no terminating
// zero, so one byte of the buffer is kept back for it.
std::string self_path() {
    char buf[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return "";
    buf[n] = 0;
    return buf;
}

// Takes a decimal number only if it fills the whole string: "80x" and "" fail. strtol stops at the
// limits of long on overflow, which lie outside the ranges asked for here. *out is written only on
// success.
bool number(const char* s, long lo, long hi, long* out) {
    char* end = nullptr;
    const long v = std::strtol(s, &end, 10);
    if (!*s || *end || v < lo || v > hi) return false;
    *out = v;
    return true;
}

}  // namespace

// The first argument picks one of three roles: verification worker, submitting client or server.
// The worker test comes first and needs exactly that one argument. Returns 2 for a bad command
// line, 0 for --help, else what the chosen role returns.
int main(int argc, char** argv) {
    if (argc == 2 && !std::strcmp(argv[1], "--verify-worker")) return server::verify_worker_main();
    if (argc >= 2 && !std::strcmp(argv[1], "submit"))
        return server::submit_main(argc - 1, argv + 1);

    server::Config c;
    c.program = self_path();
    // hardware_concurrency may answer 0 when it does not know, and at least one worker is needed.
    c.verify.workers = int(std::max(1u, std::thread::hardware_concurrency()));
    // Copied into the string before unsetenv, after which the pointer may no longer hold.
    if (const char* t = std::getenv("SERPENT_ADMIN_TOKEN")) c.admin_token = t;
    unsetenv("SERPENT_ADMIN_TOKEN");  // the workers need not see it
    auto bad = [](const std::string& why) {
        std::fprintf(stderr, "serpent-server: %s (try --help)\n", why.c_str());
        return 2;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Options with a value look at argv[i + 1], so they are tested only after the !more branch
        // has caught a last argument that has none.
        const bool more = i + 1 < argc;
        long n = 0;
        if (a == "--help" || a == "-h") {
            std::fputs(kHelp, stdout);
            return 0;
        } else if (a == "--quiet") {
            c.quiet = true;
        } else if (!more) {
            return bad("unknown option or missing value: " + a);
        } else if (a == "--listen") {
            const std::string v = argv[++i];
            // The last colon splits address and port, so "[::1]:8080" gives "[::1]" and 8080.
            const size_t colon = v.rfind(':');
            if (colon == std::string::npos || !number(v.c_str() + colon + 1, 0, 65535, &n))
                return bad("--listen takes ADDRESS:PORT");
            c.host = v.substr(0, colon);
            // The brackets belong to the written form of an IPv6 address, not to the address that
            // is bound; serve() puts them back for its message.
            if (c.host.size() > 2 && c.host.front() == '[' && c.host.back() == ']')
                c.host = c.host.substr(1, c.host.size() - 2);
            c.port = int(n);
        } else if (a == "--port-file") {
            c.port_file = argv[++i];
        } else if (a == "--db") {
            c.db = argv[++i];
        } else if (a == "--site") {
            c.site = argv[++i];
        } else if (a == "--levels") {
            c.levels = argv[++i];
        } else if (a == "--workers" && number(argv[i + 1], 1, 256, &n)) {
            // number() only peeked at the next argument, so i moves on here. A value out of range
            // fails the condition, matches no later branch and ends in the last else.
            c.verify.workers = int(n), ++i;
        } else if (a == "--queue" && number(argv[i + 1], 0, 10000, &n)) {
            c.verify.queue = int(n), ++i;
        } else if (a == "--verify-seconds" && number(argv[i + 1], 1, 3600, &n)) {
            c.verify.seconds = int(n), ++i;
        } else if (a == "--threads" && number(argv[i + 1], 1, 1024, &n)) {
            c.threads = int(n), ++i;
        } else if (a == "--max-body" && number(argv[i + 1], 1024, 1 << 30, &n)) {
            c.max_body = size_t(n), ++i;
        } else if (a == "--submits-per-minute" && number(argv[i + 1], 0, 1000000, &n)) {
            c.submits_per_minute = double(n), ++i;
            // The burst follows the rate: 12 a minute allow 6 at once, and 1 a minute still allows
            // 1.
            c.submit_burst = std::max(1, int(n / 2));
        } else if (a == "--cors-origin") {
            c.cors_origins.push_back(argv[++i]);
        } else if (a == "--admin-token-file") {
            std::ifstream f(argv[++i]);
            std::string token;
            // Only the file's first line counts. A token from the file replaces one from the
            // environment.
            if (!f || !std::getline(f, token)) return bad("cannot read the admin token file");
            while (!token.empty() && (token.back() == '\r' || token.back() == ' '))
                token.pop_back();
            // Checked here so that an empty file is an error; the test after the loop lets an
            // empty token through, since that means no admin access.
            if (token.size() < 16) return bad("the admin token is shorter than 16 characters");
            c.admin_token = token;
        } else {
            return bad("unknown option or bad value: " + a + " " + argv[i + 1]);
        }
    }
    if (c.levels.empty()) {
        // Beside a build: the build's game data.
        const std::string dir = c.program.substr(0, c.program.rfind('/'));
        c.levels = dir + "/gamedata";
        // Without a readable LEVEL000.LVL beside the program, the directory fixed when the server
        // was built is taken.
        if (access((c.levels + "/LEVEL000.LVL").c_str(), R_OK) != 0) c.levels = SERPENT_DATA_DIR;
    }
    if (!c.admin_token.empty() && c.admin_token.size() < 16)
        return bad("the admin token is shorter than 16 characters");
    return server::serve(c);
}
