/*
 * Answers the leaderboard's HTTP requests and ranks a game only after a worker has played it
 * again. Service holds what the requests share; Routes lists its handlers, which serve() installs
 * in an HTTP server and RequestHandler calls directly. A submission passes through form checks,
 * the rate limit, the search for its board and the Verifier before it reaches the Store. prepare()
 * must succeed before requests are served, as it sets up the database and the bundled board.
 * Handlers may run on several threads: each thread has its own Store, while RateLimit and Rendered
 * lock themselves.
 */
#include "server/service.h"

#include <httplib.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <thread>

#include "replay/format.h"
#include "replay/state.h"
#include "server/board_page.h"
#include "server/names.h"
#include "server/store.h"
#include "tools/level_check.h"

namespace server {
namespace {

using json = nlohmann::json;
using Clock = std::chrono::steady_clock;

int64_t now_seconds() {
    return int64_t(std::time(nullptr));
}

// A time of 0 or less counts as unknown and gives "". gmtime_r fills a local struct, so threads do
// not share a buffer.
std::string iso_date(int64_t t) {
    if (t <= 0) return "";
    const std::time_t tt = std::time_t(t);
    std::tm utc{};
    gmtime_r(&tt, &utc);
    char s[32];
    std::strftime(s, sizeof s, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return s;
}

// A refusal: the status, the message, and for 429/503 when to try again.
struct Refusal {
    int status;
    std::string message;
    int retry_after = 0;
    // Further fields of the JSON answer, such as "status" or "need_levels", which the client reads
    // to tell a refused game from a failed request.
    json extra = json::object();
};

void send_json(httplib::Response& res, int status, const json& body) {
    res.status = status;
    res.set_content(body.dump(), "application/json");
}

// The message is set after extra is copied, so it wins over an "error" field in there. Retry-After
// is sent only for a waiting time above 0.
void refuse(httplib::Response& res, const Refusal& r) {
    json body = r.extra;
    body["error"] = r.message;
    if (r.retry_after > 0) res.set_header("Retry-After", std::to_string(r.retry_after));
    send_json(res, r.status, body);
}

// The submission limit of one client address: a bucket of `burst` that
// fills at `per_minute`. Per process: behind a load balancer each server
// process counts its own share.
class RateLimit {
  public:
    // Kept as tokens per second: 12 a minute become 0.2.
    RateLimit(double per_minute, int burst) : rate_(per_minute / 60.0), burst_(burst) {}
    // 0 when the address may submit now, else the seconds until it may.
    int take(const std::string& address) {
        std::lock_guard lock(mutex_);
        const auto now = Clock::now();
        // The map is searched for idle addresses only once it has grown large, so an ordinary call
        // costs one lookup.
        if (buckets_.size() > 100000) prune(now);
        // An address seen for the first time starts with a full bucket and skips the refill below.
        auto [it, fresh] = buckets_.try_emplace(address, Bucket{double(burst_), now});
        Bucket& b = it->second;
        if (!fresh) {
            const double dt = std::chrono::duration<double>(now - b.at).count();
            // Refilled on demand from the time since the last call, so no timer is needed; the cap
            // keeps a long pause from saving up more than one burst.
            b.tokens = std::min(double(burst_), b.tokens + dt * rate_);
            b.at = now;
        }
        if (b.tokens >= 1.0) {
            b.tokens -= 1.0;
            return 0;
        }
        // Rounded up by adding one: an empty bucket at 0.2 tokens a second needs 5 seconds and
        // answers 6, so a client that waits that long gets its token. With a rate of 0 no token
        // ever comes back, and dividing by it is avoided.
        return rate_ > 0 ? int((1.0 - b.tokens) / rate_) + 1 : 3600;
    }

  private:
    struct Bucket {
        double tokens;
        Clock::time_point at;
    };
    // Drops a bucket once its idle time alone would fill it, for example 30 seconds for a burst of
    // 6 at 0.2 a second. A new bucket starts full too, so forgetting it changes no answer. The
    // caller holds the mutex.
    void prune(Clock::time_point now) {
        for (auto it = buckets_.begin(); it != buckets_.end();)
            if (std::chrono::duration<double>(now - it->second.at).count() * rate_ >= burst_)
                it = buckets_.erase(it);
            else
                ++it;
    }
    std::mutex mutex_;
    std::map<std::string, Bucket> buckets_;
    double rate_;
    int burst_;
};

// Board answers rendered before, each with the board's version it was read
// at: only a check of that version with the database is needed to send one
// again. A bounded cache of what the database holds, never the only copy
// of anything.
class Rendered {
  public:
    std::optional<std::string> find(const std::string& key, int64_t version) {
        std::lock_guard lock(mutex_);
        auto it = bodies_.find(key);
        // A body of another version counts as absent; it stays in the map until keep() writes over
        // it or clears the map.
        if (it == bodies_.end() || it->second.first != version) return std::nullopt;
        return it->second.second;
    }
    void keep(const std::string& key, int64_t version, const std::string& body) {
        std::lock_guard lock(mutex_);
        // A full cache is emptied as a whole, with no record of use. That costs only new
        // renderings.
        if (bodies_.size() >= 256) bodies_.clear();
        bodies_[key] = {version, body};
    }

  private:
    std::mutex mutex_;
    // The key is board/offset/limit; the value is the board's version and the JSON text.
    std::map<std::string, std::pair<int64_t, std::string>> bodies_;
};

// The service's routes, in order, as the server matches them: the first
// whose method and whole pattern fit the path answers. Given to the HTTP
// server, or answered here without one (a harness that makes the requests
// itself).
class Routes {
  public:
    using Handler = httplib::Server::Handler;
    void Get(const std::string& p, Handler h) { add("GET", p, std::move(h)); }
    void Post(const std::string& p, Handler h) { add("POST", p, std::move(h)); }
    void Put(const std::string& p, Handler h) { add("PUT", p, std::move(h)); }
    void Delete(const std::string& p, Handler h) { add("DELETE", p, std::move(h)); }
    void Patch(const std::string& p, Handler h) { add("PATCH", p, std::move(h)); }

    // Handlers are copied over in the order they were added, because the first match wins there as
    // in dispatch().
    void install(httplib::Server& http) const {
        for (const Route& r : routes_) {
            if (r.method == "GET") http.Get(r.pattern, r.handler);
            if (r.method == "POST") http.Post(r.pattern, r.handler);
            if (r.method == "PUT") http.Put(r.pattern, r.handler);
            if (r.method == "DELETE") http.Delete(r.pattern, r.handler);
            if (r.method == "PATCH") http.Patch(r.pattern, r.handler);
        }
    }
    // False when no route takes the request (the server's 404).
    bool dispatch(httplib::Request& req, httplib::Response& res) const {
        for (const Route& r : routes_) {
            // regex_match must cover the whole path and leaves its groups in req.matches, where
            // the handlers read ids and board names, just as under the HTTP server.
            if (r.method != req.method || !std::regex_match(req.path, req.matches, r.regex))
                continue;
            r.handler(req, res);
            return true;
        }
        return false;
    }

  private:
    struct Route {
        std::string method, pattern;
        std::regex regex;
        Handler handler;
    };
    void add(const char* method, const std::string& pattern, Handler h) {
        // The pattern is compiled once here, so a malformed one throws while the routes are set up
        // and not during a request.
        routes_.push_back({method, pattern, std::regex(pattern), std::move(h)});
    }
    std::vector<Route> routes_;
};

// One object serves all threads. config_ and bundled_ are not changed after prepare(), so handlers
// read them without a lock. The handlers keep a pointer to the object, which therefore must
// outlive them.
class Service {
  public:
    explicit Service(const Config& c)
        : config_(c),
          verifier_(c.program, c.verify),
          limit_(c.submits_per_minute, c.submit_burst) {}

    bool prepare(std::string* why);
    void routes(Routes& http);

  private:
    // The calling thread's own connection to the database, opened when
    // first needed and dropped when the database went away.
    Store& store() {
        thread_local std::unique_ptr<Store> mine;
        thread_local const Service* owner = nullptr;
        // The thread-local variables belong to the function, not to one Service: without this test
        // a second Service on the same thread would go on with the first one's database.
        if (owner != this) mine.reset();
        owner = this;
        // If opening throws, mine stays empty and the next call tries again.
        if (!mine) mine = Store::open(config_.db);
        // Lets guarded() drop this thread's connection without knowing the variable inside this
        // function.
        current_ = &mine;
        return *mine;
    }
    static thread_local std::unique_ptr<Store>* current_;

    template <typename F>
    void guarded(httplib::Response& res, F&& f) {
        try {
            f();
        } catch (const StoreError& e) {
            // The connection is dropped only when the database is away, so this thread's next
            // request opens a new one. f has been left by then, and with it the references to the
            // Store that it held.
            if (e.unavailable() && current_) current_->reset();
            std::fprintf(stderr, "serpent-server: %s\n", e.what());
            if (e.unavailable())
                refuse(res, {503, "the database is not available; try again later", 5});
            else
                refuse(res, {500, "the database failed"});
        } catch (const std::exception& e) {
            std::fprintf(stderr, "serpent-server: %s\n", e.what());
            refuse(res, {500, "internal error"});
        }
    }

    // Checks the form of a name only: the alias "bundled", or 64 lower-case hex digits as
    // replay::hex writes a hash. Whether such a board exists is for the Store to say.
    std::optional<std::string> board_of(const std::string& name) {
        if (name == "bundled") return bundled_;
        if (name.size() != 64 || name.find_first_not_of("0123456789abcdef") != std::string::npos)
            return std::nullopt;
        return name;
    }
    json entry_json(const Entry& e, std::optional<int64_t> rank);
    void submit(const httplib::Request& req, httplib::Response& res);
    bool admin(const httplib::Request& req, httplib::Response& res);
    int64_t since_of(const httplib::Request& req, Refusal* bad);

    Config config_;
    Verifier verifier_;
    RateLimit limit_;
    Rendered rendered_;
    std::string bundled_;  // the bundled levels' set hash
};

thread_local std::unique_ptr<Store>* Service::current_ = nullptr;

// One hex hash for each file, in the same order, for the Store to keep beside the files.
std::vector<std::string> level_shas(const std::vector<Bytes>& files) {
    std::vector<std::string> out;
    for (const auto& f : files) out.push_back(replay::hex(replay::sha256(f.data(), f.size())));
    return out;
}

// A board's identity is made from the hashes of its files, taken in level order, so changing one
// file gives another board.
replay::Sha256 set_hash_of(const std::vector<Bytes>& files) {
    std::vector<replay::Sha256> h;
    for (const auto& f : files) h.push_back(replay::sha256(f.data(), f.size()));
    return replay::level_set_hash(h);
}

// Sets bundled_ and the database schema that the handlers rely on, so it runs before the first
// request. Returns false with the reason when there are no levels or the database fails.
bool Service::prepare(std::string* why) {
    std::vector<Bytes> files;
    for (int i = 0; i < int(replay::kMaxLevels); ++i) {
        Bytes b;
        // The first file that cannot be read ends the set: with LEVEL000 to LEVEL004 and LEVEL006
        // present, five levels are taken.
        if (!replay::read_file(config_.levels + "/" + replay::level_file_name(i), &b,
                               kMaxLevelFileBytes))
            break;
        files.push_back(std::move(b));
    }
    if (files.empty()) {
        *why = "no level files (LEVEL000.LVL on) in " + config_.levels + " (--levels DIR)";
        return false;
    }
    bundled_ = replay::hex(set_hash_of(files));
    try {
        Store& s = store();
        s.migrate();
        // A database that has the set from an earlier start keeps its row, name and date.
        if (!s.has_level_set(bundled_))
            s.put_level_set(bundled_, "bundled levels", files, level_shas(files), now_seconds());
    } catch (const StoreError& e) {
        *why = e.what();
        return false;
    }
    return true;
}

// The one form in which entries leave the server. rank is left out when it is not given, as in
// answers to a submission, which carry "ranks" instead.
json Service::entry_json(const Entry& e, std::optional<int64_t> rank) {
    json j = {{"id", e.id},
              {"board", e.board},
              {"name", e.name},
              {"sign", e.sign},
              {"score", e.score},
              {"level", e.level},
              {"frames", e.frames},
              {"date", iso_date(e.submitted_at)},
              {"recorded", iso_date(e.recorded_at)},
              {"replay", "/api/replays/" + std::to_string(e.id)}};
    if (rank) j["rank"] = *rank;
    return j;
}

// The earliest submission time that counts: 0 for all time, seven days back for the week, or -1
// with *bad filled. Callers test for a negative value first and later take 0 to mean "all".
int64_t Service::since_of(const httplib::Request& req, Refusal* bad) {
    const std::string period = req.has_param("period") ? req.get_param_value("period") : "all";
    if (period == "all") return 0;
    if (period == "week") return now_seconds() - 7 * 24 * 3600;
    *bad = {400, "period is all or week"};
    return -1;
}

// Digits only, so no sign and no blanks. 18 digits always fit in 64 bits, which keeps stoll from
// throwing. *out is untouched on failure.
bool parse_int(const std::string& s, int64_t lo, int64_t hi, int64_t* out) {
    if (s.empty() || s.size() > 18 || s.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const int64_t v = std::stoll(s);
    if (v < lo || v > hi) return false;
    *out = v;
    return true;
}

// True if the request carries the admin token. On false the answer is already written, and the
// caller just returns.
bool Service::admin(const httplib::Request& req, httplib::Response& res) {
    // Must come before the comparison: with no token set, an empty one would otherwise have the
    // same hash.
    if (config_.admin_token.empty()) {
        refuse(res, {403, "there is no admin access on this server"});
        return false;
    }
    const std::string auth = req.get_header_value("Authorization");
    const std::string prefix = "Bearer ";
    // rfind from position 0 tests only the start of the string. Any other scheme leaves given
    // empty, which is refused below.
    const std::string given = auth.rfind(prefix, 0) == 0 ? auth.substr(prefix.size()) : "";
    // Compared in constant time: the hashes of both, whatever their lengths.
    const replay::Sha256 a =
        replay::sha256(reinterpret_cast<const uint8_t*>(given.data()), given.size());
    const replay::Sha256 b = replay::sha256(
        reinterpret_cast<const uint8_t*>(config_.admin_token.data()), config_.admin_token.size());
    uint8_t differ = 0;
    // All bytes are gone through and their differences collected, with no early exit at the first
    // one that differs.
    for (size_t i = 0; i < a.size(); ++i) differ |= uint8_t(a[i] ^ b[i]);
    if (given.empty() || differ != 0) {
        res.set_header("WWW-Authenticate", "Bearer");
        refuse(res, {401, "the admin token is missing or wrong"});
        return false;
    }
    return true;
}

// Takes one game from request to ranked entry. The cheap checks come first and the worker last;
// nothing is stored until the worker has found the game good. Refusals of the game itself carry
// "status": "refused", while a busy server or a rate limit does not, and the client tells them
// apart by that.
void Service::submit(const httplib::Request& req, httplib::Response& res) {
    // What the request carries: a multipart form (replay, name, sign, the
    // level files as "level" in order, set_name), or the replay as the body
    // with name and sign in the query.
    std::string bytes, name, sign, set_name, wanted_board;
    std::vector<Bytes> sent_levels;
    if (req.is_multipart_form_data()) {
        if (!req.has_file("replay")) return refuse(res, {400, "the form has no replay"});
        bytes = req.get_file_value("replay").content;
        name = req.has_file("name") ? req.get_file_value("name").content : "";
        sign = req.has_file("sign") ? req.get_file_value("sign").content : "";
        set_name = req.has_file("set_name") ? req.get_file_value("set_name").content : "";
        wanted_board = req.has_file("board") ? req.get_file_value("board").content : "";
        // Form parts are kept by name, and parts of the same name stay in the order in which they
        // were sent, which here is the level order.
        auto [from, to] = req.files.equal_range("level");
        for (auto it = from; it != to; ++it) {
            // Tested before each copy, so the list never grows past the bound.
            if (sent_levels.size() >= kMaxSubmittedLevels)
                return refuse(res, {413, "more level files than a level set may have (" +
                                             std::to_string(kMaxSubmittedLevels) + ")"});
            if (it->second.content.size() > kMaxLevelFileBytes)
                return refuse(res, {413, "a level file is larger than " +
                                             std::to_string(kMaxLevelFileBytes) + " bytes"});
            sent_levels.emplace_back(it->second.content.begin(), it->second.content.end());
        }
    } else {
        bytes = req.body;
        name = req.get_param_value("name");
        sign = req.get_param_value("sign");
        wanted_board = req.get_param_value("board");
    }
    std::string why;
    // Both texts are replaced by their canonical form in place. why is still empty when check_sign
    // runs, which check_sign relies on.
    if (!check_name(name, &name, &why) || !check_sign(sign, &sign, &why))
        return refuse(res, {400, why});
    if (set_name.size() > kMaxSetName) return refuse(res, {400, "set_name is too long"});
    if (bytes.size() > replay::kMaxFileBytes)
        return refuse(res, {413, "the replay is larger than any replay (" +
                                     std::to_string(replay::kMaxFileBytes) + " bytes)"});
    replay::Replay r;
    const Bytes file(bytes.begin(), bytes.end());
    // Decoding comes before the rate limit, so a damaged file uses up none of the address's
    // tokens.
    if (!replay::decode(file.data(), file.size(), &r, &why))
        return refuse(res, {422, "damaged: " + why, 0, {{"status", "refused"}}});
    // Takes a token for every replay that decodes, even if it turns out to be a duplicate or is
    // refused below.
    if (const int wait = limit_.take(req.remote_addr))
        return refuse(res, {429, "too many submissions from this address; try again later", wait});

    // The same game counts once, however its file was sent: the hash of
    // the replay as this server writes it.
    const Bytes canonical = replay::encode(r);
    const std::string replay_hash = replay::hex(replay::sha256(canonical.data(), canonical.size()));

    guarded(res, [&] {
        Store& s = store();
        // Shared by new entries and duplicates. A duplicate may be older than a week, and its
        // weekly rank is then null.
        auto answer = [&](const Entry& e, const char* status) {
            json j = entry_json(e, std::nullopt);
            j["status"] = status;
            j["ranks"] = {{"all", s.rank(e, 0)},
                          {"week", e.submitted_at >= now_seconds() - 7 * 24 * 3600
                                       ? json(s.rank(e, now_seconds() - 7 * 24 * 3600))
                                       : json(nullptr)}};
            send_json(res, 200, j);
        };
        // Looked up before any board or worker is involved, so sending a game again costs no
        // verification. The stored entry is answered, with its own name and board, whatever this
        // request gave.
        if (auto there = s.entry_of_replay(replay_hash)) return answer(*there, "duplicate");

        // The board: a level set whose first files are the ones the game
        // loaded (a replay names the levels as far as it played them). The
        // one asked for, else the oldest that fits (the bundled levels'
        // board first), else the level files that came along.
        auto fits = [&](const std::vector<Bytes>& files) {
            // The size test also keeps files[i] below in range. A replay that names two levels
            // fits a set of ten if the first two files match; a replay that names none fits no
            // set.
            if (files.size() < r.levels.size() || r.levels.empty()) return false;
            for (size_t i = 0; i < r.levels.size(); ++i)
                if (replay::sha256(files[i].data(), files[i].size()) != r.levels[i]) return false;
            return true;
        };
        std::string board;
        std::vector<Bytes> files;
        bool new_set = false;
        if (!wanted_board.empty()) {
            const auto b = board_of(wanted_board);
            auto known = b ? s.level_files(*b) : std::nullopt;
            // A name of the wrong form and a board that does not exist get the same answer.
            if (!known) return refuse(res, {404, "no such board"});
            if (!fits(*known))
                return refuse(res, {422,
                                    "levels differ: the replay's levels are not that board's",
                                    0,
                                    {{"status", "refused"}}});
            board = *b;
            files = std::move(*known);
        } else if (!r.levels.empty()) {
            std::vector<std::string> candidates =
                s.level_sets_starting_with(replay::hex(r.levels[0]));
            // Puts the bundled set in front and keeps the order of the others, so the first hit in
            // the loop is the preferred board. The candidates share only the first level, hence
            // the full test on each.
            std::stable_partition(candidates.begin(), candidates.end(),
                                  [&](const std::string& h) { return h == bundled_; });
            for (const std::string& h : candidates) {
                auto known = s.level_files(h);
                if (known && fits(*known)) {
                    board = h;
                    files = std::move(*known);
                    break;
                }
            }
        }
        // Reached with an empty board only if none was asked for and no known set fits.
        if (board.empty()) {
            // need_levels tells the client that the same replay can succeed once the level files
            // come with it.
            if (sent_levels.empty())
                return refuse(res, {422,
                                    "unknown level set: send its level files with the replay",
                                    0,
                                    {{"status", "refused"}, {"need_levels", true}}});
            if (!fits(sent_levels))
                return refuse(res, {422,
                                    "levels differ: the level files sent are not the replay's",
                                    0,
                                    {{"status", "refused"}}});
            // Every file is checked, including levels that the game never reached, because the
            // whole set becomes a board. Warnings are let through.
            for (size_t i = 0; i < sent_levels.size(); ++i) {
                for (const std::string& m : level::Check(sent_levels[i]))
                    if (!level::IsWarning(m))
                        return refuse(res,
                                      {422,
                                       "not a level: " + replay::level_file_name(int(i)) + ": " + m,
                                       0,
                                       {{"status", "refused"}}});
            }
            // The hash covers all files sent, so two sets that differ only in a later level are
            // two boards.
            board = replay::hex(set_hash_of(sent_levels));
            files = sent_levels;
            // Only noted for now: the set is stored after the verification, so a refused game
            // leaves no board behind.
            new_set = true;
        }
        // The worker gets just the levels that the replay names. The range is valid because fits()
        // held for files on every way here.
        const std::vector<Bytes> levels(files.begin(), files.begin() + long(r.levels.size()));

        replay::Verdict v;
        // Busy and Failed say nothing about the game and ask for another try with a 503. TimedOut
        // counts against the game and is final, like a verdict that is not ok.
        switch (verifier_.verify(canonical, levels, &v)) {
            case Verifier::Outcome::Busy:
                return refuse(res, {503, "every verification worker is busy; try again later", 2});
            case Verifier::Outcome::Failed:
                return refuse(res, {503, "the verification failed to run; try again later", 5});
            case Verifier::Outcome::TimedOut:
                return refuse(res, {422,
                                    "too long: verifying took more than " +
                                        std::to_string(config_.verify.seconds) + " seconds",
                                    0,
                                    {{"status", "refused"}}});
            case Verifier::Outcome::Done:
                break;
        }
        if (!v.ok) return refuse(res, {422, v.reason, 0, {{"status", "refused"}}});

        // The set goes in before the entry that names it as its board. Without a set_name it is
        // called "levels " and the first 8 digits of its hash.
        if (new_set)
            s.put_level_set(board, set_name.empty() ? "levels " + board.substr(0, 8) : set_name,
                            files, level_shas(files), now_seconds());
        Entry e;
        e.board = board;
        e.name = name;
        e.sign = sign;
        // Score, level, frames and units come from the worker's replaying, not from the request.
        // Only recorded_at below is taken from the replay as it stands.
        e.score = v.found.score;
        e.level = v.found.level;
        e.frames = v.found.frames;
        e.game_units = v.found.game_units;
        e.submitted_at = now_seconds();
        e.recorded_at = r.recorded_at;
        // Another request may store the same game while this one is being verified, after the
        // first lookup found nothing. add_entry reports that here, and the answer uses the entry
        // it returns.
        bool duplicate = false;
        const Entry stored = s.add_entry(e, replay_hash, canonical, &duplicate);
        answer(stored, duplicate ? "duplicate" : "accepted");
    });
}

// Adds every route. Order matters: the patterns for all of /api/ fit every path there, so they
// come last. The handlers keep this, or call through it.
void Service::routes(Routes& http) {
    http.Get("/leaderboard", [](const httplib::Request&, httplib::Response& res) {
        // With 'self' alone the browser runs no script or style written inside the page, so both
        // come from the two routes below.
        res.set_header(
            "Content-Security-Policy",
            "default-src 'self'; style-src 'self'; script-src 'self'; img-src 'self' data:");
        res.set_content(kBoardHtml, "text/html; charset=utf-8");
    });
    http.Get("/leaderboard/board.js", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(kBoardJs, "text/javascript; charset=utf-8");
    });
    http.Get("/leaderboard/board.css", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(kBoardCss, "text/css; charset=utf-8");
    });

    http.Get("/api/health", [this](const httplib::Request&, httplib::Response& res) {
        guarded(res, [&] {
            // A real query, so the answer is ok only while this thread can reach the database;
            // otherwise guarded() answers.
            store().sql().query("SELECT 1");
            send_json(res, 200, {{"ok", true}});
        });
    });
    http.Get("/api/boards", [this](const httplib::Request&, httplib::Response& res) {
        guarded(res, [&] {
            json boards = json::array();
            // The hash is the board's public name; "bundled" marks the one that the alias also
            // reaches.
            for (const LevelSet& s : store().level_sets())
                boards.push_back({{"board", s.hash},
                                  {"name", s.name},
                                  {"levels", s.levels},
                                  {"entries", s.entries},
                                  {"bundled", s.hash == bundled_},
                                  {"created", iso_date(s.created_at)}});
            send_json(res, 200,
                      {{"bundled", bundled_}, {"site", !config_.site.empty()}, {"boards", boards}});
        });
    });
    http.Get(
        R"(/api/boards/([0-9a-z]+))", [this](const httplib::Request& req, httplib::Response& res) {
            const auto board = board_of(req.matches[1]);
            if (!board) return refuse(res, {404, "no such board"});
            Refusal bad{0, ""};
            const int64_t since = since_of(req, &bad);
            if (since < 0) return refuse(res, bad);
            // The defaults stay when a parameter is absent; one that is present but malformed is
            // refused, not ignored.
            int64_t limit = 100, offset = 0;
            if (req.has_param("limit") && !parse_int(req.get_param_value("limit"), 1, 1000, &limit))
                return refuse(res, {400, "limit is a number from 1 to 1000"});
            if (req.has_param("offset") &&
                !parse_int(req.get_param_value("offset"), 0, 1000000000, &offset))
                return refuse(res, {400, "offset is a number from 0"});
            guarded(res, [&] {
                Store& s = store();
                // Read before the rows. An entry added in between makes the body newer than its
                // version, and the next request then sees a higher version and renders again. In
                // the other order old rows could be kept under a new version.
                auto version = s.board_version(*board);
                if (!version) return refuse(res, {404, "no such board"});
                // The all-time board as this process rendered it last, while
                // the database says that it has not changed since.
                const std::string key =
                    *board + "/" + std::to_string(offset) + "/" + std::to_string(limit);
                // Only the all-time board is cached: entries leave the week as the clock moves on,
                // with no change to the board's version.
                if (!since)
                    if (auto body = rendered_.find(key, version->second))
                        return res.set_content(*body, "application/json");
                json entries = json::array();
                // Ranks are counted, not read: with offset 100 the first entry gets rank 101.
                int64_t rank = offset;
                for (const Entry& e : s.top(*board, since, offset, limit))
                    entries.push_back(entry_json(e, ++rank));
                std::string body = json{
                    {"board", *board},
                    {"name", version->first},
                    {"period", since ? "week" : "all"},
                    {"offset", offset},
                    {"entries",
                     entries}}.dump();
                if (!since) rendered_.keep(key, version->second, body);
                res.set_content(body, "application/json");
            });
        });
    http.Get(R"(/api/boards/([0-9a-z]+)/around/([0-9]+))",
             [this](const httplib::Request& req, httplib::Response& res) {
                 const auto board = board_of(req.matches[1]);
                 // Up to five neighbours on each side unless n says otherwise.
                 int64_t id = 0, n = 5;
                 if (!board || !parse_int(req.matches[2], 1, INT64_MAX / 2, &id))
                     return refuse(res, {404, "no such entry"});
                 if (req.has_param("n") && !parse_int(req.get_param_value("n"), 0, 50, &n))
                     return refuse(res, {400, "n is a number from 0 to 50"});
                 Refusal bad{0, ""};
                 const int64_t since = since_of(req, &bad);
                 if (since < 0) return refuse(res, bad);
                 guarded(res, [&] {
                     Store& s = store();
                     auto e = s.entry(id);
                     // An entry of another board, or one older than the period, has no place in
                     // this list and counts as absent.
                     if (!e || e->board != *board || e->submitted_at < since)
                         return refuse(res, {404, "no such entry on this board"});
                     const int64_t rank = s.rank(*e, since);
                     // Rank 12 with n = 5 gives offset 6 and a count of 12 - 6 + 5 = 11, so ranks
                     // 7 to 17. Near the top the offset stops at 0: rank 2 gives a count of 7,
                     // ranks 1 to 7, with the entry still inside.
                     const int64_t offset = std::max<int64_t>(0, rank - 1 - n);
                     json entries = json::array();
                     int64_t r = offset;
                     for (const Entry& x : s.top(*board, since, offset, rank - offset + n))
                         entries.push_back(entry_json(x, ++r));
                     send_json(res, 200,
                               {{"board", *board},
                                {"period", since ? "week" : "all"},
                                {"id", id},
                                {"rank", rank},
                                {"entries", entries}});
                 });
             });
    http.Get(R"(/api/entries/([0-9]+))",
             [this](const httplib::Request& req, httplib::Response& res) {
                 int64_t id = 0;
                 if (!parse_int(req.matches[1], 1, INT64_MAX / 2, &id))
                     return refuse(res, {404, "no such entry"});
                 guarded(res, [&] {
                     Store& s = store();
                     auto e = s.entry(id);
                     if (!e) return refuse(res, {404, "no such entry"});
                     // The rank here is the all-time one, as a single entry is asked for without a
                     // period.
                     json j = entry_json(*e, s.rank(*e, 0));
                     send_json(res, 200, j);
                 });
             });
    http.Get(R"(/api/replays/([0-9]+))", [this](const httplib::Request& req,
                                                httplib::Response& res) {
        int64_t id = 0;
        if (!parse_int(req.matches[1], 1, INT64_MAX / 2, &id))
            return refuse(res, {404, "no such replay"});
        guarded(res, [&] {
            auto bytes = store().replay(id);
            if (!bytes) return refuse(res, {404, "no such replay"});
            // The browser saves the file under a name with the entry's id, so several downloads do
            // not collide.
            res.set_header("Content-Disposition",
                           "attachment; filename=\"GAME-" + std::to_string(id) + ".TSR\"");
            res.set_content(std::string(bytes->begin(), bytes->end()), "application/octet-stream");
        });
    });
    http.Get(R"(/api/levelsets/([0-9a-z]+))", [this](const httplib::Request& req,
                                                     httplib::Response& res) {
        const auto board = board_of(req.matches[1]);
        if (!board) return refuse(res, {404, "no such level set"});
        guarded(res, [&] {
            Store& s = store();
            auto set = s.level_set_name(*board);
            auto files = s.level_files(*board);
            // Name and files come from two reads, and the set counts as present only if both found
            // it.
            if (!set || !files) return refuse(res, {404, "no such level set"});
            json levels = json::array();
            // The index is the level number, used both for the file name and for the address of
            // the route below. Sizes and hashes are worked out from the stored bytes for each
            // request.
            for (size_t i = 0; i < files->size(); ++i)
                levels.push_back({{"file", replay::level_file_name(int(i))},
                                  {"sha256", replay::hex(replay::sha256((*files)[i].data(),
                                                                        (*files)[i].size()))},
                                  {"bytes", (*files)[i].size()},
                                  {"url", "/api/levelsets/" + *board + "/" + std::to_string(i)}});
            send_json(res, 200, {{"board", *board}, {"name", *set}, {"levels", levels}});
        });
    });
    http.Get(R"(/api/levelsets/([0-9a-z]+)/([0-9]+))", [this](const httplib::Request& req,
                                                              httplib::Response& res) {
        const auto board = board_of(req.matches[1]);
        int64_t n = 0;
        // kMaxLevels only keeps the number small enough for the casts; the set's own size decides
        // below.
        if (!board || !parse_int(req.matches[2], 0, replay::kMaxLevels, &n))
            return refuse(res, {404, "no such level"});
        guarded(res, [&] {
            auto files = store().level_files(*board);
            if (!files || size_t(n) >= files->size()) return refuse(res, {404, "no such level"});
            const Bytes& f = (*files)[size_t(n)];
            res.set_header("Content-Disposition",
                           "attachment; filename=\"" + replay::level_file_name(int(n)) + "\"");
            res.set_content(std::string(f.begin(), f.end()), "application/octet-stream");
        });
    });
    http.Post("/api/submissions",
              [this](const httplib::Request& req, httplib::Response& res) { submit(req, res); });
    http.Delete(R"(/api/entries/([0-9]+))",
                [this](const httplib::Request& req, httplib::Response& res) {
                    // Asked before the path is looked at, so without the token the answer is the
                    // same whether or not the entry exists.
                    if (!admin(req, res)) return;
                    int64_t id = 0;
                    if (!parse_int(req.matches[1], 1, INT64_MAX / 2, &id))
                        return refuse(res, {404, "no such entry"});
                    guarded(res, [&] {
                        if (!store().remove_entry(id)) return refuse(res, {404, "no such entry"});
                        send_json(res, 200, {{"removed", id}});
                    });
                });
    http.Delete(R"(/api/levelsets/([0-9a-z]+))",
                [this](const httplib::Request& req, httplib::Response& res) {
                    if (!admin(req, res)) return;
                    const auto board = board_of(req.matches[1]);
                    if (!board) return refuse(res, {404, "no such level set"});
                    guarded(res, [&] {
                        // Accepts "bundled" too. prepare() puts that set back at the next start if
                        // it is no longer there.
                        if (!store().remove_level_set(*board))
                            return refuse(res, {404, "no such level set"});
                        send_json(res, 200, {{"removed", *board}});
                    });
                });

    // Whatever else is asked under /api/: a path that is there with another
    // method, or no such path.
    // Segments: "#" a number, "*" a board's name, else the word itself.
    static const std::vector<std::pair<std::vector<std::string>, std::string>> known = {
        {{"api", "health"}, "GET"},
        {{"api", "boards"}, "GET"},
        {{"api", "boards", "*"}, "GET"},
        {{"api", "boards", "*", "around", "#"}, "GET"},
        {{"api", "entries", "#"}, "GET, DELETE"},
        {{"api", "replays", "#"}, "GET"},
        {{"api", "levelsets", "*"}, "GET, DELETE"},
        {{"api", "levelsets", "*", "#"}, "GET"},
        {{"api", "submissions"}, "POST"},
    };
    // Splits the path at its slashes and looks for it in known, whatever the method. PUT on
    // /api/entries/7 finds the entry pattern and gets 405 with "GET, DELETE"; /api/nothing gets
    // 404.
    auto other = [](const httplib::Request& req, httplib::Response& res) {
        std::vector<std::string> segments;
        // Starts behind the leading slash. A trailing slash gives an empty last segment, which
        // fits no pattern, so /api/health/ is not found. The <= lets that last segment through,
        // and at = end + 1 ends the loop after it.
        for (size_t at = 1; at <= req.path.size();) {
            const size_t end = std::min(req.path.find('/', at), req.path.size());
            segments.push_back(req.path.substr(at, end - at));
            at = end + 1;
        }
        // Must accept the same segments as the route patterns above, or a path would get 404 where
        // 405 is due, or the reverse.
        auto fits = [](const std::string& seg, const std::string& pattern) {
            if (pattern == "#")
                return !seg.empty() && seg.find_first_not_of("0123456789") == std::string::npos;
            if (pattern == "*")
                return !seg.empty() &&
                       seg.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyz") ==
                           std::string::npos;
            return seg == pattern;
        };
        // known is static, so the lambda uses it without a capture and it outlives this call.
        for (const auto& [pattern, methods] : known) {
            bool match = pattern.size() == segments.size();
            for (size_t i = 0; match && i < pattern.size(); ++i)
                match = fits(segments[i], pattern[i]);
            if (match) {
                res.set_header("Allow", methods);
                return refuse(res, {405, req.method + " is not allowed here; " + methods + " is"});
            }
        }
        refuse(res, {404, "no such path"});
    };
    // One line for each method that Routes knows, as a route is bound to a single method.
    http.Get(R"(/api/.*)", other);
    http.Post(R"(/api/.*)", other);
    http.Put(R"(/api/.*)", other);
    http.Delete(R"(/api/.*)", other);
    http.Patch(R"(/api/.*)", other);
}

#if defined(__SANITIZE_THREAD__)
// ThreadSanitizer does not see the guard of a function-local static in an
// uninstrumented library (Debian's cpp-httplib is one): the first uses of
// the multipart parser's static strings and patterns by two pool threads
// look to it like a race, though the initialization is guarded. One
// multipart request, parsed on this thread before any pool thread exists,
// initializes them; every pool thread then starts after it.
void warm_up_http_library() {
    struct Inline : httplib::TaskQueue {  // the request on the listening thread
        void enqueue(std::function<void()> fn) override { fn(); }
        void shutdown() override {}
    };
    httplib::Server warm;
    // The server takes ownership of the queue and deletes it when listening ends.
    warm.new_task_queue = [] { return new Inline; };
    warm.Post("/", [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
    const int port = warm.bind_to_any_port("127.0.0.1");
    if (port <= 0) return;
    std::thread client([&] {
        {
            httplib::Client c("127.0.0.1", port);
            // The connection is handled on the listening thread itself, so one kept open would
            // hold up that thread and the stop below.
            c.set_keep_alive(false);
            // One part with a file name and one without, so both kinds of field pass through the
            // parser.
            c.Post("/", httplib::MultipartFormDataItems{
                            {"file", "bytes", "A.BIN", "application/octet-stream"},
                            {"field", "text", "", ""}});
        }
        warm.stop();
    });
    // Blocks until the other thread calls stop(), then the join ends that thread before warm is
    // destroyed.
    warm.listen_after_bind();
    client.join();
}
#endif

}  // namespace

// service is declared before routes, so it is destroyed after the handlers that point to it. Impl
// sits behind a pointer, which also keeps the service in place if its owner moves.
struct RequestHandler::Impl {
    explicit Impl(const Config& c) : service(c) {}
    Service service;
    Routes routes;
};

RequestHandler::RequestHandler(const Config& config) : impl_(std::make_unique<Impl>(config)) {}
// Defined here because unique_ptr needs the complete Impl to delete it.
RequestHandler::~RequestHandler() = default;

// The routes are added only on success; until then handle() answers 404 to everything.
bool RequestHandler::prepare(std::string* why) {
    if (!impl_->service.prepare(why)) return false;
    impl_->service.routes(impl_->routes);
    return true;
}

// Answers one request on the caller's thread. What serve() sets on its HTTP server, such as the
// default headers, the body bound, cross-origin headers and the log, does not apply here.
void RequestHandler::handle(httplib::Request& req, httplib::Response& res) {
    if (!impl_->routes.dispatch(req, res)) {
        res.status = 404;
        res.set_content(json{{"error", "no such path"}}.dump(), "application/json");
    } else if (res.status == -1) {
        res.status = 200;  // as the HTTP server answers a handler that set none
    }
}

// Runs until a stop signal and returns 0, or 1 if something fails before listening starts. service
// is declared before the HTTP server and so outlives the handlers in it.
int serve(const Config& config) {
    // Writing to a connection that the other side has closed would otherwise end the whole
    // process; now the write just fails.
    signal(SIGPIPE, SIG_IGN);
    // SIGINT and SIGTERM go to one thread that stops the server; every other
    // thread has them blocked (the workers are started with them open).
    sigset_t stops;
    sigemptyset(&stops);
    sigaddset(&stops, SIGINT);
    sigaddset(&stops, SIGTERM);
    // Has to happen before the first thread starts, because a new thread takes over the mask of
    // the one that makes it.
    pthread_sigmask(SIG_BLOCK, &stops, nullptr);
    Service service(config);
    std::string why;
    if (!service.prepare(&why)) {
        std::fprintf(stderr, "serpent-server: %s\n", why.c_str());
        return 1;
    }
#if defined(__SANITIZE_THREAD__)
    warm_up_http_library();
#endif
    httplib::Server http;
    // Each pool thread opens its own Store when it first needs one, so this number also bounds the
    // pool's database connections. The HTTP server deletes the pool.
    http.new_task_queue = [n = config.threads] { return new httplib::ThreadPool(size_t(n)); };
    // A larger body is turned away with 413 before a handler sees it, and the error handler below
    // words the answer.
    http.set_payload_max_length(config.max_body);
    http.set_tcp_nodelay(true);
    http.set_read_timeout(config.request_seconds, 0);
    http.set_write_timeout(config.request_seconds, 0);
    http.set_keep_alive_timeout(5);
    http.set_keep_alive_max_count(1000);
    // X-Serpent-Leaderboard tells the game's page that the API is beside it.
    http.set_default_headers({{"X-Content-Type-Options", "nosniff"},
                              {"Referrer-Policy", "same-origin"},
                              {"X-Serpent-Leaderboard", "1"}});
    if (!config.site.empty() && !http.set_mount_point("/", config.site)) {
        std::fprintf(stderr, "serpent-server: --site %s is not a directory\n", config.site.c_str());
        return 1;
    }
    // Browsers compile WebAssembly while it loads only if it comes with this type.
    http.set_file_extension_and_mimetype_mapping("wasm", "application/wasm");
    http.set_file_extension_and_mimetype_mapping("data", "application/octet-stream");

    // One request is handled on one thread from the pre-routing handler to the logger, so a start
    // time for each thread is enough and needs no lock.
    thread_local Clock::time_point started;
    http.set_pre_routing_handler([&config](const httplib::Request& req, httplib::Response& res) {
        started = Clock::now();
        // Cross-origin reads only from the origins configured.
        const std::string origin = req.get_header_value("Origin");
        if (!origin.empty())
            for (const std::string& o : config.cors_origins)
                if (o == origin) {
                    // Names the one origin that matched, and Vary keeps a cache from handing this
                    // answer to another origin. An origin that is not listed goes on without the
                    // header, and the browser then withholds the answer from that page.
                    res.set_header("Access-Control-Allow-Origin", origin);
                    res.set_header("Vary", "Origin");
                    // The browser's question before a cross-origin POST. No route takes OPTIONS,
                    // so it is answered here; the browser may keep the answer for 600 seconds.
                    // DELETE is not offered to other origins.
                    if (req.method == "OPTIONS") {
                        res.set_header("Access-Control-Allow-Methods", "GET, POST");
                        res.set_header("Access-Control-Allow-Headers", "Content-Type");
                        res.set_header("Access-Control-Max-Age", "600");
                        res.status = 204;
                        return httplib::Server::HandlerResponse::Handled;
                    }
                }
        return httplib::Server::HandlerResponse::Unhandled;
    });
    http.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        // Runs for error statuses of every kind. A refusal has its JSON body already and keeps it;
        // only the HTTP library's own errors arrive empty.
        if (!res.body.empty()) return;
        const char* what = res.status == 413   ? "the request's body is too large"
                           : res.status == 414 ? "the request's address is too long"
                           : res.status == 404 ? "no such path"
                           : res.status == 400 ? "a malformed request"
                                               : "the request failed";
        res.set_content(json{{"error", what}}.dump(), "application/json");
    });
    // Catches what a handler throws outside guarded(), for example while it reads its parameters.
    http.set_exception_handler(
        [](const httplib::Request&, httplib::Response& res, std::exception_ptr) {
            refuse(res, {500, "internal error"});
        });
    if (!config.quiet)
        http.set_logger([](const httplib::Request& req, const httplib::Response& res) {
            const double ms =
                std::chrono::duration<double, std::milli>(Clock::now() - started).count();
            std::fprintf(stderr, "%s %s %s %d %.1fms %s\n", iso_date(now_seconds()).c_str(),
                         req.method.c_str(), req.path.c_str(), res.status, ms,
                         req.remote_addr.c_str());
        });
    Routes routes;
    service.routes(routes);
    // Copies the handlers into the server before it listens, so the route list does not change
    // while requests run.
    routes.install(http);

    // Port 0 lets the system choose, and port then holds the number it chose. Both ways give a
    // value of 0 or less on failure.
    const int port = config.port == 0
                         ? http.bind_to_any_port(config.host)
                         : (http.bind_to_port(config.host, config.port) ? config.port : -1);
    if (port <= 0) {
        std::fprintf(stderr, "serpent-server: cannot listen on %s:%d\n", config.host.c_str(),
                     config.port);
        return 1;
    }
    if (!config.port_file.empty()) {
        // Written under another name and then renamed, so whoever waits for the file never reads
        // it empty or half written. fclose is checked too, as buffered bytes may fail to reach the
        // disk only there.
        const std::string tmp = config.port_file + ".new";
        std::FILE* f = std::fopen(tmp.c_str(), "w");
        if (!f || std::fprintf(f, "%d\n", port) < 0 || std::fclose(f) != 0 ||
            std::rename(tmp.c_str(), config.port_file.c_str()) != 0) {
            std::fprintf(stderr, "serpent-server: cannot write %s\n", config.port_file.c_str());
            return 1;
        }
    }
    // An address with a colon is IPv6 and needs brackets in front of the port.
    const std::string host =
        config.host.find(':') != std::string::npos ? "[" + config.host + "]" : config.host;
    // Only a sqlite: setting is printed as given. For any other just the word PostgreSQL appears,
    // so user and host stay out of the output.
    const char* db = config.db.rfind("sqlite:", 0) == 0 ? config.db.c_str() : "PostgreSQL";
    if (config.site.empty())
        std::printf("Serving the leaderboard on http://%s:%d/leaderboard (%s)\n", host.c_str(),
                    port, db);
    else
        std::printf("Serving the game on http://%s:%d/, the leaderboard at /leaderboard (%s)\n",
                    host.c_str(), port, db);
    // Output to a pipe or file is buffered, and the line would otherwise stay unseen while the
    // server runs.
    std::fflush(stdout);
    // Started after the last early return, since a thread still joinable at its destruction would
    // end the program. sigwait needs the signals blocked and also takes one that arrived before
    // this thread began.
    std::thread stopper([&] {
        int sig = 0;
        sigwait(&stops, &sig);
        http.stop();
    });
    // Blocks here for the server's whole life, until stop() is called or accepting connections
    // fails.
    http.listen_after_bind();
    // Stopped by a signal, or the listening failed: the waiting thread is
    // woken either way.
    pthread_kill(stopper.native_handle(), SIGTERM);
    // Joined before returning, because the thread refers to stops and http on this stack.
    stopper.join();
    return 0;
}

}  // namespace server
