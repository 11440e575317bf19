// The leaderboard's request handling, without the network: requests made
// here go through the service's own routes and handlers (a SQLite database
// in the scratch directory, the verification workers as serpent-server
// runs them). The first byte picks the request:
//  - 0..3: a submission. A flags byte, the client's address, the name and
//    sign, then the replay: with flag 1 a game made of the rest's keys (a
//    seed, then 3 bytes a key as the replay harness reads them), played
//    here first so that its replay is whole and true, and then with flag 2
//    a claimed score that is off by one; without flag 1 the rest is the
//    replay's bytes. Flag 4 sends the level files along, 8 sends the
//    replay as the body with name and sign in the query, 16 names a board.
//  - else: a request of another method and path with a query string and
//    an Authorization header, each made of the rest.
// What must hold: every answer is a status of the API's, with a JSON body
// that names the error of a refusal; a refused submission stores nothing;
// a whole and true game by a valid name is accepted, at the score found
// here; a claimed result that is not the game's is never accepted.
#include <httplib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "fuzz_levels.h"
#include "fuzz_support.h"
#include "replay/format.h"
#include "replay/state.h"
#include "replay/verify.h"
#include "server/names.h"
#include "server/service.h"
#include "server/store.h"

namespace {

using json = nlohmann::json;
constexpr uint32_t kFrameCap = 20000;
constexpr const char* kToken = "fuzz-admin-token-0123456789";

std::unique_ptr<server::RequestHandler> handler;
std::unique_ptr<server::Store> store;

// The bytes of the input, taken from the front.
struct Reader {
    const uint8_t* p;
    size_t n;
    uint8_t byte() {
        if (!n) return 0;
        --n;
        return *p++;
    }
    std::string text(size_t max) {
        const size_t len = std::min<size_t>(byte() % (max + 1), n);
        std::string s(reinterpret_cast<const char*>(p), len);
        p += len, n -= len;
        return s;
    }
    std::string rest() {
        std::string s(reinterpret_cast<const char*>(p), n);
        p += n, n = 0;
        return s;
    }
};

// What the database holds: the entries on every board and the level sets.
std::pair<int64_t, size_t> Stored() {
    int64_t entries = 0;
    const std::vector<server::LevelSet> sets = store->level_sets();
    for (const server::LevelSet& s : sets) entries += s.entries;
    return {entries, sets.size()};
}

void CheckAnswer(const httplib::Request& req, const httplib::Response& res) {
    static const int kStatuses[] = {200, 400, 401, 403, 404, 405, 413, 422, 429, 503};
    const bool known =
        std::find(std::begin(kStatuses), std::end(kStatuses), res.status) != std::end(kStatuses);
    if (!known) std::fprintf(stderr, "answered %d: %s\n", res.status, res.body.c_str());
    FUZZ_CHECK(known);
    const bool bytes =
        res.status == 200 && res.get_header_value("Content-Type") == "application/octet-stream";
    if (bytes) return;  // a replay or a level file
    // The leaderboard page's own files.
    if (res.status == 200 && req.path.rfind("/api/", 0) != 0) return;
    const json body = json::parse(res.body, nullptr, false);
    FUZZ_CHECK(body.is_object());
    if (res.status >= 400) FUZZ_CHECK(body.contains("error") && body["error"].is_string());
    if (res.status == 405) FUZZ_CHECK(!res.get_header_value("Allow").empty());
    if (res.status == 429 || res.status == 503)
        FUZZ_CHECK(!res.get_header_value("Retry-After").empty());
}

// A game of the harness's levels from keys, played here; the replay of how
// it went, or false when the keys make no whole game.
bool MakeGame(Reader* in, bool cheat, replay::Replay* r, replay::Result* found) {
    r->cheat = cheat;
    r->recorded_at = 1798761600;
    for (int i = 0; i < 4; ++i) r->seed = r->seed << 8 | in->byte();
    r->levels = fuzz::LevelHashes(fuzz::Levels().size());
    uint32_t frame = 0;
    while (in->n >= 3) {
        replay::Key k;
        const uint8_t a = in->byte();
        frame += a & 0x7F;
        k.frame = frame;
        k.own = a & 0x80;
        k.word = uint16_t(in->byte() | in->byte() << 8);
        if (k.frame > kFrameCap) break;
        r->keys.push_back(k);
    }
    r->recorded.frames = kFrameCap;
    std::vector<uint32_t> learned;
    const replay::Verdict v = replay::verify(*r, fuzz::Levels(), &learned);
    if (!v.ok && !(cheat && v.reason == "played in cheat mode")) return false;
    r->checkpoints = learned;
    r->recorded = v.found;
    *found = v.found;
    // Only the levels the game loaded are named in its replay.
    std::vector<uint8_t> bytes = replay::encode(*r);
    replay::Replay back;
    std::string why;
    return replay::decode(bytes.data(), bytes.size(), &back, &why);
}

void Submit(Reader in) {
    const uint8_t flags = in.byte();
    httplib::Request req;
    httplib::Response res;
    req.method = "POST";
    req.path = "/api/submissions";
    req.remote_addr = "10.0.0." + std::to_string(in.byte() & 3);
    const std::string name = in.text(24), sign = in.text(6);

    replay::Replay r;
    replay::Result found;
    bool whole = false, tampered = false;
    std::string bytes;
    if (flags & 1) {
        whole = MakeGame(&in, flags & 0x40, &r, &found);
        if (!whole) return;
        if (flags & 2) {
            r.recorded.score += 1;
            tampered = true;
        }
        const std::vector<uint8_t> b = replay::encode(r);
        bytes.assign(b.begin(), b.end());
    } else {
        bytes = in.rest();
    }

    if (flags & 8) {
        req.body = bytes;
        req.params.emplace("name", name);
        req.params.emplace("sign", sign);
        if (flags & 16) req.params.emplace("board", flags & 32 ? "bundled" : name);
    } else {
        req.set_header("Content-Type", "multipart/form-data; boundary=fuzz");
        req.files.emplace("replay", httplib::MultipartFormData{"replay", bytes, "GAME.TSR",
                                                               "application/octet-stream"});
        req.files.emplace("name", httplib::MultipartFormData{"name", name, "", ""});
        req.files.emplace("sign", httplib::MultipartFormData{"sign", sign, "", ""});
        if (flags & 16)
            req.files.emplace("board", httplib::MultipartFormData{
                                           "board", flags & 32 ? "bundled" : name, "", ""});
        if (flags & 4)
            for (size_t i = 0; i < fuzz::Levels().size(); ++i) {
                const auto& l = fuzz::Levels()[i];
                req.files.emplace(
                    "level", httplib::MultipartFormData{"level", std::string(l.begin(), l.end()),
                                                        replay::level_file_name(int(i)),
                                                        "application/octet-stream"});
            }
    }

    const auto before = Stored();
    handler->handle(req, res);
    CheckAnswer(req, res);
    const json body = json::parse(res.body, nullptr, false);
    if (res.status != 200) {
        FUZZ_CHECK(Stored() == before);
        if (res.status == 422) FUZZ_CHECK(body.value("status", "") == "refused");
    } else {
        const std::string status = body.value("status", "");
        FUZZ_CHECK(status == "accepted" || status == "duplicate");
        FUZZ_CHECK(!tampered);
        if (status == "accepted") FUZZ_CHECK(Stored().first == before.first + 1);
    }
    // A whole, true game by a valid name is taken at the score it came to
    // (the harness's levels are the server's bundled ones), unless the
    // client asked for another board; a game in cheat mode never is.
    std::string canonical, why;
    const bool valid_name =
        server::check_name(name, &canonical, &why) && server::check_sign(sign, &canonical, &why);
    const bool own_board = !(flags & 16) || (flags & 32);
    if (whole && !tampered && !r.cheat && valid_name && own_board) {
        FUZZ_CHECK(res.status == 200);
        FUZZ_CHECK(body.value("score", int64_t(-1)) == int64_t(found.score));
    }
    if (whole && r.cheat) FUZZ_CHECK(res.status != 200);
}

void Other(uint8_t which, Reader in) {
    static const char* const kMethods[] = {"GET", "DELETE", "PUT", "PATCH", "POST"};
    static const char* const kPaths[] = {
        "/api/health",      "/api/boards",    "/api/boards/",     "/api/boards/%/around/%",
        "/api/entries/%",   "/api/replays/%", "/api/levelsets/%", "/api/levelsets/%/%",
        "/api/submissions", "/api/%",         "/leaderboard",     "/%",
    };
    httplib::Request req;
    httplib::Response res;
    req.method = kMethods[which % 5];
    std::string path = kPaths[(which / 5) % (sizeof kPaths / sizeof *kPaths)];
    if (path == "/api/boards/") path += in.byte() & 1 ? "bundled" : "%";
    for (size_t at; (at = path.find('%')) != std::string::npos;) path.replace(at, 1, in.text(70));
    req.path = path;
    req.remote_addr = "10.0.0.9";
    const std::string auth = in.text(40);
    if (in.byte() & 1) req.set_header("Authorization", in.byte() & 1 ? "Bearer " + auth : auth);
    httplib::detail::parse_query_text(in.rest(), req.params);
    const auto before = Stored();
    handler->handle(req, res);
    CheckAnswer(req, res);
    if (req.method == "DELETE" &&
        req.get_header_value("Authorization") != std::string("Bearer ") + kToken)
        FUZZ_CHECK(res.status != 200 && Stored() == before);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz::EnterScratchDir("server");
    for (size_t i = 0; i < fuzz::Levels().size(); ++i)
        fuzz::WriteFile(replay::level_file_name(int(i)).c_str(), fuzz::Levels()[i].data(),
                        fuzz::Levels()[i].size());
    server::Config c;
    c.db = "sqlite:board.db";
    c.levels = ".";
    c.program = SERPENT_SERVER_PROGRAM;
    c.verify.workers = 1;
    c.verify.queue = 4;
    c.verify.seconds = 20;
    c.submits_per_minute = 1e9;
    c.submit_burst = 1 << 30;
    c.admin_token = kToken;
    c.quiet = true;
    handler = std::make_unique<server::RequestHandler>(c);
    std::string why;
    if (!handler->prepare(&why)) {
        std::fprintf(stderr, "server_fuzz: %s\n", why.c_str());
        std::abort();
    }
    store = server::Store::open(c.db);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    Reader in{data + 1, size - 1};
    if (data[0] < 4)
        Submit(in);
    else
        Other(data[0] - 4, in);
    return 0;
}
