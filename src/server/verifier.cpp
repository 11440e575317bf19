/*
 * Runs replays in child processes and moves requests and answers over pipes as length-prefixed
 * bytes. Both ends of the protocol live here: Verifier::verify writes a request and reads its
 * answer, verify_worker_main does the reverse, so the order and width of the fields must stay the
 * same in both. The mutex covers only the claiming and freeing of a worker; the pipe traffic runs
 * outside it, and the busy flag keeps other callers off that worker. A worker whose answer fails
 * or comes late is killed and replaced, because its pipes may still hold part of an exchange.
 */
#include "server/verifier.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include "replay/format.h"

extern char** environ;

namespace server {
namespace {

// Requests and answers on the pipes: little-endian 32-bit lengths before
// byte strings.
void put_u32(std::vector<uint8_t>* out, uint32_t v) {
    // The lowest byte goes first: 0x01020304 is sent as 04 03 02 01, which read_u32 puts together
    // again.
    for (int i = 0; i < 4; ++i) out->push_back(uint8_t(v >> (8 * i)));
}
void put_bytes(std::vector<uint8_t>* out, const std::vector<uint8_t>& b) {
    put_u32(out, uint32_t(b.size()));
    out->insert(out->end(), b.begin(), b.end());
}

bool write_all(int fd, const uint8_t* p, size_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        // A pipe may take fewer bytes than offered, so the loop goes on behind the last byte
        // written.
        n -= size_t(w);
    }
    return true;
}

// Reads exactly n bytes, waiting at most until `deadline` (none when
// `deadline` is the clock's maximum). 0 done, 1 end or error, 2 timed out.
using Clock = std::chrono::steady_clock;
int read_all(int fd, uint8_t* p, size_t n, Clock::time_point deadline) {
    while (n > 0) {
        if (deadline != Clock::time_point::max()) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            // The cast drops fractions, so 0.9 ms left counts as 0 and as timed out. The test also
            // keeps negative values from poll, which would take them as no limit at all.
            if (left.count() <= 0) return 2;
            pollfd pfd{fd, POLLIN, 0};
            const int rc = ::poll(&pfd, 1, int(left.count()));
            // Going round again works out the time left afresh, so signals cannot stretch the
            // deadline.
            if (rc < 0 && errno == EINTR) continue;
            if (rc == 0) return 2;
            if (rc < 0) return 1;
        }
        const ssize_t r = ::read(fd, p, n);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) return 1;
        p += r;
        n -= size_t(r);
    }
    return 0;
}

bool read_u32(int fd, uint32_t* v, Clock::time_point deadline, int* status) {
    uint8_t b[4];
    *status = read_all(fd, b, 4, deadline);
    if (*status) return false;
    *v = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return true;
}

bool read_bytes(int fd, std::vector<uint8_t>* out, size_t limit, Clock::time_point deadline,
                int* status) {
    uint32_t n = 0;
    if (!read_u32(fd, &n, deadline, status)) return false;
    // Tested before the resize, so a wrong length cannot ask for gigabytes. The status is set by
    // hand because read_u32 has left it at 0.
    if (n > limit) {
        *status = 1;
        return false;
    }
    out->resize(n);
    *status = read_all(fd, out->data(), n, deadline);
    return *status == 0;
}

constexpr size_t kMaxLevelBytes = 1 << 20;

}  // namespace

Verifier::Verifier(std::string program, VerifyLimits limits)
    : program_(std::move(program)), limits_(limits), workers_(size_t(limits.workers)) {
    // A failed start is not fatal: the worker keeps pid -1, and verify tries again when it claims
    // it.
    for (Worker& w : workers_) start(&w);
}

Verifier::~Verifier() {
    // Takes no lock, so no verify call may still be running when the object is destroyed.
    for (Worker& w : workers_) stop(&w);
}

bool Verifier::start(Worker* w) {
    int to[2], from[2];
    // Close-on-exec keeps these ends out of workers spawned later. A sibling holding a copy of the
    // write end would keep this worker from seeing the end of its requests. The copies made on 0
    // and 1 below do not carry the flag.
    if (pipe2(to, O_CLOEXEC) != 0) return false;
    if (pipe2(from, O_CLOEXEC) != 0) {
        close(to[0]);
        close(to[1]);
        return false;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, to[0], 0);
    posix_spawn_file_actions_adddup2(&fa, from[1], 1);
    char arg0[] = "serpent-server";
    char arg1[] = "--verify-worker";
    char* argv[] = {arg0, arg1, nullptr};
    // The worker starts with no signal blocked (the server's threads block
    // the ones that stop it).
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program_.c_str(), &fa, &attr, argv, environ);
    posix_spawn_file_actions_destroy(&fa);
    posix_spawnattr_destroy(&attr);
    // The child's ends must be closed here: with from[1] still open, a dead worker would show only
    // at the deadline, not as an end of file.
    close(to[0]);
    close(from[1]);
    if (rc != 0) {
        close(to[1]);
        close(from[0]);
        return false;
    }
    w->pid = pid;
    w->to = to[1];
    w->from = from[0];
    return true;
}

void Verifier::stop(Worker* w) {
    if (w->to >= 0) close(w->to);
    if (w->from >= 0) close(w->from);
    if (w->pid > 0) {
        kill(w->pid, SIGKILL);
        // Collects the killed process, so that no zombie stays behind.
        waitpid(w->pid, nullptr, 0);
    }
    w->pid = -1;
    w->to = w->from = -1;
}

Verifier::Outcome Verifier::verify(const std::vector<uint8_t>& bytes,
                                   const std::vector<std::vector<uint8_t>>& levels,
                                   replay::Verdict* out) {
    Worker* w = nullptr;
    {
        std::unique_lock lock(mutex_);
        auto free_worker = [&]() -> Worker* {
            for (Worker& x : workers_)
                if (!x.busy) return &x;
            return nullptr;
        };
        w = free_worker();
        if (!w) {
            // With the default limits, 2 replays running and 16 callers waiting, the next caller
            // gets Busy.
            if (waiting_ >= limits_.queue) return Outcome::Busy;
            ++waiting_;
            // The test runs under the lock and sets w itself. A caller that wakes to find the
            // worker already claimed by another goes back to waiting.
            freed_.wait(lock, [&] { return (w = free_worker()) != nullptr; });
            --waiting_;
        }
        w->busy = true;
    }
    // Frees the worker on every return below. The lock is dropped before the notify, so the woken
    // caller does not run into it.
    struct Release {
        Verifier* v;
        Worker* w;
        ~Release() {
            {
                std::lock_guard lock(v->mutex_);
                w->busy = false;
            }
            v->freed_.notify_one();
        }
    } release{this, w};

    if (w->pid <= 0 && !start(w)) return Outcome::Failed;
    std::vector<uint8_t> request;
    put_bytes(&request, bytes);
    put_u32(&request, uint32_t(levels.size()));
    for (const auto& l : levels) put_bytes(&request, l);
    // One deadline for the whole answer: eight fields that each come slowly share the same
    // seconds.
    const auto deadline = Clock::now() + std::chrono::seconds(limits_.seconds);
    int status = 0;
    uint32_t ok = 0, played = 0, score = 0, level = 0, lives = 0, frames = 0, units = 0;
    std::vector<uint8_t> reason;
    const bool answered = write_all(w->to, request.data(), request.size()) &&
                          read_u32(w->from, &ok, deadline, &status) &&
                          read_u32(w->from, &played, deadline, &status) &&
                          read_u32(w->from, &score, deadline, &status) &&
                          read_u32(w->from, &level, deadline, &status) &&
                          read_u32(w->from, &lives, deadline, &status) &&
                          read_u32(w->from, &frames, deadline, &status) &&
                          read_u32(w->from, &units, deadline, &status) &&
                          read_bytes(w->from, &reason, 4096, deadline, &status);
    if (!answered) {
        // Killed or stuck: a fresh worker for the next request.
        stop(w);
        start(w);
        return status == 2 ? Outcome::TimedOut : Outcome::Failed;
    }
    out->ok = ok != 0;
    out->played = played != 0;
    out->found.score = int32_t(score);
    // The worker sends the 16 bits without their sign spread: -1 travels as 0x0000FFFF, and the
    // narrowing makes it -1 again.
    out->found.level = int16_t(level);
    out->found.lives = int16_t(lives);
    out->found.frames = frames;
    out->found.game_units = units;
    out->reason.assign(reason.begin(), reason.end());
    return Outcome::Done;
}

int verify_worker_main() {
    // With the signal ignored, writing to a server that has gone fails in write_all and ends the
    // loop with status 1.
    signal(SIGPIPE, SIG_IGN);
    // Answers go on a descriptor of their own; whatever the game might
    // print goes to the log, never into an answer.
    const int answers = dup(1);
    if (answers < 0 || dup2(2, 1) < 0) return 1;
    const auto never = Clock::time_point::max();
    for (;;) {
        int status = 0;
        std::vector<uint8_t> bytes;
        // The end of the input between two requests is the normal way out, hence 0; an end inside
        // a request gives 1.
        if (!read_bytes(0, &bytes, replay::kMaxFileBytes, never, &status)) return 0;
        uint32_t count = 0;
        if (!read_u32(0, &count, never, &status) || count > replay::kMaxLevels) return 1;
        std::vector<std::vector<uint8_t>> levels(count);
        for (auto& l : levels)
            if (!read_bytes(0, &l, kMaxLevelBytes, never, &status)) return 1;
        replay::Verdict v;
        replay::Replay r;
        // A replay that does not decode still gets a full answer with its reason, and the worker
        // lives on for the next request.
        if (!replay::decode(bytes.data(), bytes.size(), &r, &v.reason))
            v.reason = "damaged: " + v.reason;
        else
            v = replay::verify(r, levels);
        std::vector<uint8_t> answer;
        put_u32(&answer, v.ok);
        put_u32(&answer, v.played);
        put_u32(&answer, uint32_t(v.found.score));
        put_u32(&answer, uint32_t(uint16_t(v.found.level)));
        put_u32(&answer, uint32_t(uint16_t(v.found.lives)));
        put_u32(&answer, v.found.frames);
        put_u32(&answer, v.found.game_units);
        // 4096 is also the limit verify reads with; a longer reason would be refused there and
        // cost this worker its life.
        if (v.reason.size() > 4096) v.reason.resize(4096);
        put_bytes(&answer, std::vector<uint8_t>(v.reason.begin(), v.reason.end()));
        if (!write_all(answers, answer.data(), answer.size())) return 1;
    }
}

}  // namespace server
