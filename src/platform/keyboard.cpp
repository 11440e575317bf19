// What the host puts in: the BIOS keyboard buffer, which the host thread
// fills, and exit requests; and the waits that a key or an exit request
// ends.
#include <array>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "platform/internal.h"

namespace pc {
namespace {

struct Input {
    std::mutex key_mutex;
    std::condition_variable key_cv;
    std::array<uint16_t, 16> keys{};
    unsigned key_head = 0, key_tail = 0;
    uint64_t keys_pushed = 0;  // every key ever queued: a wait wakes on a new one
    // Keys that found the buffer full, while set_key_backlog is on.
    std::deque<uint16_t> key_backlog;
    bool keep_backlog = false;
    // Every change a handler made to the picture while the foreground waited
    // for a key: the wait wakes to show it.
    uint64_t nudges = 0;
    std::atomic<bool> key_waiting{false};
    // What a wait for a key wakes on: a new key or a nudge (key_mutex held).
    uint64_t key_wakes() const { return keys_pushed + nudges; }

    std::atomic<bool> exit_requested{false};
    std::atomic<int> exit_code{0};
};

Input& in() {
    static Input i;
    return i;
}

}  // namespace

void push_key(uint16_t word) {
    auto& s = in();
    {
        std::lock_guard g(s.key_mutex);
        unsigned next = (s.key_tail + 1) % s.keys.size();
        if (next == s.key_head || !s.key_backlog.empty()) {
            // Full: the BIOS would beep and drop it.
            if (!s.keep_backlog || s.key_backlog.size() >= kKeyBacklog) return;
            s.key_backlog.push_back(word);
            return;
        }
        s.keys[s.key_tail] = word;
        s.key_tail = next;
        ++s.keys_pushed;
    }
    s.key_cv.notify_all();
}

void set_key_backlog(bool on) {
    auto& s = in();
    std::lock_guard g(s.key_mutex);
    s.keep_backlog = on;
    if (!on) s.key_backlog.clear();
}

void request_exit(int code) {
    auto& s = in();
    s.exit_code = code;
    s.exit_requested = true;
    s.key_cv.notify_all();
}

bool exit_requested() {
    return in().exit_requested.load();
}

namespace detail {

void input_reset() {
    auto& s = in();
    {
        std::lock_guard k(s.key_mutex);
        s.key_head = s.key_tail = 0;
        s.key_backlog.clear();
        s.keep_backlog = false;
    }
    s.exit_requested = false;
    s.exit_code = 0;
}

void check_exit() {
    auto& s = in();
    if (s.exit_requested.load()) throw Exit(s.exit_code.load());
}

void note_picture_change() {
    auto& s = in();
    if (!in_interrupt() || !s.key_waiting.load(std::memory_order_relaxed)) return;
    {
        std::lock_guard g(s.key_mutex);
        if (!s.key_waiting) return;
        s.key_waiting = false;  // one wake is enough
        ++s.nudges;
    }
    s.key_cv.notify_all();
}

bool key_peek(uint16_t* word) {
    auto& s = in();
    std::lock_guard g(s.key_mutex);
    if (s.key_head == s.key_tail) return false;
    if (word) *word = s.keys[s.key_head];
    return true;
}

bool key_take(uint16_t* word) {
    auto& s = in();
    std::lock_guard g(s.key_mutex);
    if (s.key_head == s.key_tail) return false;
    *word = s.keys[s.key_head];
    s.key_head = (s.key_head + 1) % s.keys.size();
    if (!s.key_backlog.empty()) {
        s.keys[s.key_tail] = s.key_backlog.front();
        s.key_backlog.pop_front();
        s.key_tail = (s.key_tail + 1) % s.keys.size();
        ++s.keys_pushed;
    }
    return true;
}

uint64_t key_wakes() {
    auto& s = in();
    std::lock_guard k(s.key_mutex);
    return s.key_wakes();
}

bool wait_for_input(std::chrono::steady_clock::time_point deadline, bool wake_on_key) {
    auto& s = in();
    std::unique_lock lk(s.key_mutex);
    // Only a key typed during the wait ends it: keys already queued are the
    // program's to read when it wants them (a held key fills the buffer
    // faster than a game reads it, and must not turn its waits into spins).
    const uint64_t pushed = s.key_wakes();
    if (wake_on_key) s.key_waiting = true;
    bool woke = s.key_cv.wait_until(lk, deadline, [&] {
        return s.exit_requested.load() || (wake_on_key && s.key_wakes() != pushed);
    });
    s.key_waiting = false;
    return woke;
}

bool wait_for_input_since(uint64_t pushed, std::chrono::microseconds span, bool wake_on_key) {
    auto& s = in();
    std::unique_lock lk(s.key_mutex);
    return s.key_cv.wait_for(lk, span, [&] {
        return s.exit_requested.load() || (wake_on_key && s.key_wakes() != pushed);
    });
}

void wait_for_exit_or(std::chrono::steady_clock::time_point deadline,
                      const std::function<bool()>& done) {
    auto& s = in();
    std::unique_lock lk(s.key_mutex);
    s.key_cv.wait_until(lk, deadline, [&] { return s.exit_requested.load() || done(); });
}

}  // namespace detail
}  // namespace pc
