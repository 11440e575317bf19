// The client's side of the leaderboard: a replay sent to a server, and what
// it answered. One copy for `serpent-tools replay submit` and for the game,
// which sends a game that entered its table when the player has named a
// leaderboard. libcurl and the JSON library; nothing here reads a file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace server::client {

struct Submission {
    std::vector<uint8_t> replay;  // the .tsr file's bytes
    std::string name, sign;       // UTF-8
    std::string board;            // the board asked for; "" for the one that fits
    // The level set's files, LEVEL000.LVL first, for a set the server does
    // not know yet; empty for none.
    std::vector<std::pair<std::string, std::vector<uint8_t>>> levels;
};

struct Answer {
    enum class Kind { Accepted, Duplicate, Refused, Failed };
    Kind kind = Kind::Failed;
    int status = 0;            // the HTTP status, 0 when there was no answer
    std::string why;           // Refused and Failed: the server's reason, or the transfer's
    bool need_levels = false;  // refused for a level set the server lacks
    int retry_after = 0;       // seconds, when the server said to try again
    int64_t id = 0, score = 0, level = 0, rank_all = 0;
    std::optional<int64_t> rank_week;
    std::string board;
    std::string entry_url;  // the entry on the leaderboard page
};

struct Timeouts {
    long connect_seconds = 10;
    long total_seconds = 120;  // the server plays the game again first
};

// Whether `url` is an address to send to: http:// or https://, a host, an
// optional port and path. False with the reason.
bool valid_url(const std::string& url, std::string* why);

// The name's first three characters (UTF-8), padded with spaces: the sign
// of an entry that has none of its own.
std::string default_sign(const std::string& name);

// Sends `s` to the leaderboard at `url` (its page's address: the API is
// under URL/api/) and returns what it answered. Blocks until the answer or
// the time limit; safe to call from any thread.
Answer submit(const std::string& url, const Submission& s, const Timeouts& t = {});

// One line for the player: "accepted: score 120, level 2; rank 3 of all
// time, 1 this week" or "refused: cheat mode" and the like.
std::string describe(const Answer& a);

}  // namespace server::client
