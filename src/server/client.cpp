/*
 * Sends one replay to a leaderboard as a multipart POST and turns the reply into an Answer.
 * submit() checks the address, builds the form, runs the transfer on a curl handle of its own and
 * reads the JSON; on_body and on_header gather the reply in one Received that lives on submit's
 * stack. No step throws for a bad reply: what cannot be read ends as Kind::Failed or Kind::Refused
 * with a reason in why. describe() then makes the player's line from the Answer alone, so it can
 * run later and elsewhere.
 */
#include "server/client.h"

#include <curl/curl.h>

#include <cctype>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>

namespace server::client {
namespace {

// One deleter for three handle types; the overload is picked by the pointer that the unique_ptr
// holds.
struct CurlDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
    void operator()(curl_mime* m) const { curl_mime_free(m); }
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

// What an answer may hold: a leaderboard's answers are small JSON, so a
// larger body is no leaderboard's.
constexpr size_t kMaxAnswerBytes = 1 << 20;

struct Received {
    std::string body;
    std::string retry_after;
};

// Called once for each piece of the body, so the size test counts what earlier pieces left.
// Returning anything but the piece's size makes curl stop with a write error, which submit()
// reports as no answer.
size_t on_body(char* data, size_t size, size_t n, void* to) {
    auto* r = static_cast<Received*>(to);
    if (r->body.size() + size * n > kMaxAnswerBytes) return 0;  // ends the transfer
    r->body.append(data, size * n);
    return size * n;
}

// Called once for each header line, line end included. The name is compared without regard to
// case, as HTTP header names have none. The blank after the colon stays in the value, and atoi
// skips it later.
size_t on_header(char* data, size_t size, size_t n, void* to) {
    auto* r = static_cast<Received*>(to);
    const std::string line(data, size * n);
    const std::string key = "retry-after:";
    if (line.size() > key.size()) {
        bool match = true;
        for (size_t i = 0; i < key.size() && match; ++i)
            match = char(std::tolower(static_cast<unsigned char>(line[i]))) == key[i];
        if (match) {
            r->retry_after = line.substr(key.size());
            while (!r->retry_after.empty() &&
                   (r->retry_after.back() == '\r' || r->retry_after.back() == '\n'))
                r->retry_after.pop_back();
        }
    }
    // The full size tells curl to go on, whether or not the line was the wanted one.
    return size * n;
}

void add_part(curl_mime* form, const char* field, const std::string& data,
              const char* file = nullptr) {
    curl_mimepart* part = curl_mime_addpart(form);
    curl_mime_name(part, field);
    // curl copies the data, the name and the file name, so the temporary strings that callers pass
    // may go as soon as this returns.
    curl_mime_data(part, data.data(), data.size());
    if (file) {
        curl_mime_filename(part, file);
        curl_mime_type(part, "application/octet-stream");
    }
}

// Drops trailing slashes only, so a path stays: an address ending in /snake/ sends to
// /snake/api/submissions.
std::string origin_and_prefix(const std::string& url) {
    std::string u = url;
    while (!u.empty() && u.back() == '/') u.pop_back();
    return u;
}

}  // namespace

// Writes *why only when it returns false. The checks run from left to right through the address,
// and each relies on the one before: host_at means something only once a scheme was found.
bool valid_url(const std::string& url, std::string* why) {
    const size_t scheme_end = url.find("://");
    const std::string scheme = scheme_end == std::string::npos ? "" : url.substr(0, scheme_end);
    if (scheme != "http" && scheme != "https") {
        *why = url + " is no http:// or https:// address";
        return false;
    }
    const size_t host_at = scheme_end + 3;
    const size_t host_end = url.find_first_of("/?#", host_at);
    // Without a path host_end is npos and the count becomes huge; substr cuts it at the end of the
    // string. An @ is refused, so no user name can stand before the host.
    const std::string host = url.substr(host_at, host_end - host_at);
    if (host.empty() || host.find_first_of(" \t\r\n@") != std::string::npos) {
        *why = url + " names no host";
        return false;
    }
    if (host_end != std::string::npos && url.find_first_of("?#", host_end) != std::string::npos) {
        *why = url + " has a query or a fragment; give the leaderboard's address alone";
        return false;
    }
    if (url.find_first_of(" \t\r\n") != std::string::npos) {
        *why = "the address has spaces in it";
        return false;
    }
    return true;
}

std::string default_sign(const std::string& name) {
    size_t at = 0, chars = 0;
    // Each round takes one lead byte and the continuation bytes (10xxxxxx) after it, so no
    // character is cut in half. "Zoë!" stops after 4 bytes with 3 characters; "A" gets two blanks,
    // and an empty name gives three.
    while (at < name.size() && chars < 3) {
        ++at;
        while (at < name.size() && (uint8_t(name[at]) & 0xC0) == 0x80) ++at;
        ++chars;
    }
    return name.substr(0, at) + std::string(3 - chars, ' ');
}

// Every early return leaves kind at its default, Failed, and status at 0 unless a reply came.
Answer submit(const std::string& url, const Submission& s, const Timeouts& t) {
    static std::once_flag once;
    // curl's global setup must be done once before any handle is made; call_once makes other
    // threads wait until it has finished.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    Answer a;
    if (!valid_url(url, &a.why)) return a;
    const std::string base = origin_and_prefix(url);

    std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
    if (!curl) {
        a.why = "the HTTP library could not start";
        return a;
    }
    CURL* c = curl.get();
    // The form and the header list are declared after the handle, so they are freed before it.
    // Both must live through curl_easy_perform, as the handle only keeps pointers to them.
    std::unique_ptr<curl_mime, CurlDeleter> form(curl_mime_init(c));
    add_part(form.get(), "replay", std::string(s.replay.begin(), s.replay.end()), "GAME.TSR");
    add_part(form.get(), "name", s.name);
    add_part(form.get(), "sign", s.sign);
    if (!s.board.empty()) add_part(form.get(), "board", s.board);
    // The parts go out in the vector's order, which the server takes as the level order.
    for (const auto& [file, bytes] : s.levels)
        add_part(form.get(), "level", std::string(bytes.begin(), bytes.end()), file.c_str());
    std::unique_ptr<curl_slist, CurlDeleter> headers(
        curl_slist_append(nullptr, "Accept: application/json"));

    Received got;
    const std::string endpoint = base + "/api/submissions";
    curl_easy_setopt(c, CURLOPT_URL, endpoint.c_str());
    curl_easy_setopt(c, CURLOPT_MIMEPOST, form.get());
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);  // a POST goes where it was meant
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);        // threads: no SIGALRM for timeouts
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, t.connect_seconds);
    curl_easy_setopt(c, CURLOPT_TIMEOUT, t.total_seconds);
    curl_easy_setopt(c, CURLOPT_USERAGENT, "tangled-serpent");
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &got);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &got);
    char error[CURL_ERROR_SIZE] = "";
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, error);
    // An HTTP error status is still CURLE_OK here, so refusals reach the JSON code below; other
    // codes mean that the transfer itself broke.
    const CURLcode rc = curl_easy_perform(c);
    if (rc != CURLE_OK) {
        a.why = std::string("no answer from ") + url + ": " +
                (error[0] ? error : curl_easy_strerror(rc));
        return a;
    }
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    a.status = int(status);
    // A missing header or one that holds a date instead of seconds gives 0, and describe() then
    // names no waiting time.
    a.retry_after = std::atoi(got.retry_after.c_str());

    // With exceptions off a parse error gives a discarded value, which is no object and takes the
    // branch below, as a proxy's HTML page would.
    const nlohmann::json body = nlohmann::json::parse(got.body, nullptr, false);
    if (!body.is_object()) {
        a.why = url + " answered " + std::to_string(status) + ", not as a leaderboard does";
        return a;
    }
    // A missing key or one of another type reads as 0, and as "" in text() below, so an odd reply
    // never throws.
    auto integer = [&](const nlohmann::json& j, const char* key) -> int64_t {
        const auto it = j.find(key);
        return it != j.end() && it->is_number_integer() ? it->get<int64_t>() : 0;
    };
    auto text = [&](const nlohmann::json& j, const char* key) -> std::string {
        const auto it = j.find(key);
        return it != j.end() && it->is_string() ? it->get<std::string>() : "";
    };
    const std::string answer = text(body, "status");
    if (status == 200 && (answer == "accepted" || answer == "duplicate")) {
        a.kind = answer == "accepted" ? Answer::Kind::Accepted : Answer::Kind::Duplicate;
        a.id = integer(body, "id");
        a.score = integer(body, "score");
        a.level = integer(body, "level");
        a.board = text(body, "board");
        if (const auto r = body.find("ranks"); r != body.end() && r->is_object()) {
            // rank_week stays unset when the server sends null, which differs from a rank of 0.
            a.rank_all = integer(*r, "all");
            if (const auto w = r->find("week"); w != r->end() && w->is_number_integer())
                a.rank_week = w->get<int64_t>();
        }
        a.entry_url = base + "/leaderboard?board=" + a.board + "&entry=" + std::to_string(a.id);
        return a;
    }
    // A refusal of the game or of the request; a full queue, a rate limit or
    // a database away are no answer on the game.
    a.kind = answer == "refused" || (status >= 400 && status < 500 && status != 429)
                 ? Answer::Kind::Refused
                 : Answer::Kind::Failed;
    // Filled for Refused and Failed alike; a reply without a reason still says something, such as
    // "status 502".
    a.why = text(body, "error");
    if (a.why.empty()) a.why = "status " + std::to_string(status);
    if (const auto n = body.find("need_levels"); n != body.end() && n->is_boolean())
        a.need_levels = n->get<bool>();
    return a;
}

// Failed leaves the switch and gets the last wording, the only one that can add a waiting time.
std::string describe(const Answer& a) {
    switch (a.kind) {
        case Answer::Kind::Accepted:
        case Answer::Kind::Duplicate: {
            std::string s =
                std::string(a.kind == Answer::Kind::Accepted ? "accepted" : "already there") +
                ": score " + std::to_string(a.score) + ", level " + std::to_string(a.level) +
                "; rank " + std::to_string(a.rank_all) + " of all time";
            if (a.rank_week) s += ", " + std::to_string(*a.rank_week) + " this week";
            return s;
        }
        case Answer::Kind::Refused:
            return "refused: " + a.why;
        case Answer::Kind::Failed:
            break;
    }
    std::string s = "not taken: " + a.why;
    if (a.retry_after > 0) s += " (try again in " + std::to_string(a.retry_after) + " s)";
    return s;
}

}  // namespace server::client
