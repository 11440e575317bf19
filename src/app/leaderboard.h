// The game's own submissions: a game that entered the high-score table is
// sent to the leaderboard the player named (--leaderboard URL, else
// SERPENT_LEADERBOARD, else the setting `leaderboard`), in the background,
// and what it answered is told once the terminal is the player's again.
// Without an address nothing is ever sent.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "replay/keep.h"

namespace app {

// The address for this run: the option's when given, else the environment
// variable's when set, else the setting's. A value given empty means none,
// whatever comes after it. "" for none.
std::string leaderboard_address(const std::optional<std::string>& option, const char* env,
                                const std::string& setting);

class LeaderboardSender {
  public:
    // Sends one game and returns the line that tells the player the answer.
    using Send = std::function<std::string(const std::string& url, const replay::KeptEntry&)>;

    // `url` "" sends nothing. Without `send`, the leaderboard's client (or,
    // in a build without one, a line that says so).
    explicit LeaderboardSender(std::string url, Send send = nullptr);
    ~LeaderboardSender();
    LeaderboardSender(const LeaderboardSender&) = delete;
    LeaderboardSender& operator=(const LeaderboardSender&) = delete;

    const std::string& url() const { return url_; }
    // Starts sending `entry` and returns at once. Nothing without an address.
    void send(const replay::KeptEntry& entry);
    // Waits up to `wait_ms` for the games still on their way, then the lines
    // for the player, one a game: the answer, or that none came in time.
    // Once only: nothing is sent or told after it.
    std::vector<std::string> finish(int wait_ms);

    // Games on their way.
    int pending() const;

    // Whether `url` is an address this build can send to; false with why.
    static bool usable(const std::string& url, std::string* why);

  private:
    struct Shared;
    std::string url_;
    Send send_;
    std::shared_ptr<Shared> shared_;
};

}  // namespace app
