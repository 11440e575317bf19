/*
 * Sends finished games to a leaderboard without holding up the game. Each send runs on a detached
 * thread of its own, which leaves one line for the player in a state shared with the sender.
 * finish waits a limited time, closes that state and hands over the lines; from then on new sends
 * and late answers are dropped. The threads work on copies and hold the shared state by
 * shared_ptr, so they may outlive the sender.
 */
#include "app/leaderboard.h"

#include <pthread.h>
#include <signal.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "host/common/cp437.h"
#ifdef SERPENT_HAVE_LEADERBOARD
#include "server/client.h"
#endif

namespace app {

// A value that is given wins even when it is empty: an empty option or environment variable hides
// the setting, and send then does nothing.
std::string leaderboard_address(const std::optional<std::string>& option, const char* env,
                                const std::string& setting) {
    if (option) return *option;
    if (env) return env;
    return setting;
}

namespace {

std::string utf8_of(const std::string& cp437) {
    std::string out;
    // char may be signed: byte 0x81 could arrive as -127, and the cast makes it 129 again.
    for (const char c : cp437) out += host::cp437::to_utf8(uint8_t(c));
    return out;
}

std::string send_with_client(const std::string& url, const replay::KeptEntry& e) {
#ifdef SERPENT_HAVE_LEADERBOARD
    // The time limit: the server plays the game again before it answers.
    server::client::Submission s;
    s.replay = e.bytes;
    s.name = utf8_of(e.name);
    s.sign = utf8_of(e.sign);
    server::client::Timeouts t;
    t.total_seconds = 30;
    const server::client::Answer a = server::client::submit(url, s, t);
    std::string line =
        "serpent: the game of " + s.name + " sent to " + url + ": " + server::client::describe(a);
    if (!a.entry_url.empty()) line += " (" + a.entry_url + ")";
    return line;
#else
    (void)e;
    (void)utf8_of;
    return "serpent: the game was not sent to " + url +
           ": this build has no leaderboard client (libcurl)";
#endif
}

}  // namespace

// The mutex guards every field below. pending counts threads that have not yet reported, whether
// or not their line will still be taken.
struct LeaderboardSender::Shared {
    std::mutex mutex;
    std::condition_variable done;
    int pending = 0;
    bool closed = false;  // told the player: an answer after that is not
    std::vector<std::string> lines;
};

// An empty Send picks the real client; a caller may pass a function of its own instead.
LeaderboardSender::LeaderboardSender(std::string url, Send send)
    : url_(std::move(url)),
      send_(send ? std::move(send) : Send(send_with_client)),
      shared_(std::make_shared<Shared>()) {}

// Waits for nothing: it only closes the shared state, so threads still under way drop their lines.
LeaderboardSender::~LeaderboardSender() {
    finish(0);
}

bool LeaderboardSender::usable(const std::string& url, std::string* why) {
#ifdef SERPENT_HAVE_LEADERBOARD
    return server::client::valid_url(url, why);
#else
    (void)url;
    *why = "this build has no leaderboard client (libcurl)";
    return false;
#endif
}

int LeaderboardSender::pending() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->pending;
}

void LeaderboardSender::send(const replay::KeptEntry& entry) {
    if (url_.empty()) return;
    {
        std::lock_guard lock(shared_->mutex);
        if (shared_->closed) return;
        // Counted before the thread starts, so a finish right after this call already sees the
        // game as pending.
        ++shared_->pending;
    }
    // The sending thread takes no signal: the game's own handling of them
    // stays with the game's threads.
    sigset_t all, old;
    // A new thread inherits the mask of the one that creates it, so the signals are blocked before
    // the creation and the caller's mask is put back after it.
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &old);
    std::thread([shared = shared_, send = send_, url = url_, entry] {
        std::string line;
        try {
            // Runs without the lock, so a slow server holds up neither pending nor finish. An
            // exception that left the thread would end the whole program, hence the catch.
            line = send(url, entry);
        } catch (const std::exception& e) {
            line = "serpent: the game was not sent to " + url + ": " + e.what();
        }
        std::lock_guard lock(shared->mutex);
        // Once closed, finish has already reported this game as unanswered, so its line is
        // dropped; the count still goes down.
        if (!shared->closed) shared->lines.push_back(line);
        --shared->pending;
        shared->done.notify_all();
    }).detach();
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

std::vector<std::string> LeaderboardSender::finish(int wait_ms) {
    std::unique_lock lock(shared_->mutex);
    // Returns as soon as the count is 0, or after wait_ms with games still open; the lock is held
    // again either way.
    shared_->done.wait_for(lock, std::chrono::milliseconds(wait_ms),
                           [this] { return shared_->pending == 0; });
    std::vector<std::string> out;
    // Only the first call reports. Later ones, the destructor's among them, get an empty list.
    if (shared_->closed) return out;
    shared_->closed = true;
    out.swap(shared_->lines);
    // With two games still open the line begins "serpent: 2 games sent to"; answers that came in
    // time stand before it.
    if (shared_->pending > 0)
        out.push_back("serpent: " + std::to_string(shared_->pending) +
                      (shared_->pending == 1 ? " game" : " games") + " sent to " + url_ +
                      " had no answer yet when the game ended");
    return out;
}

}  // namespace app
