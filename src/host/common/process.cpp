// The process owner; see process.h.
#include "host/common/process.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace host {
namespace {

// Read when the crash handlers are installed and when signals are routed; a change after that does
// not move a SIGQUIT already set up.
std::atomic<bool> g_signals_ask_to_end{false};

// ---- Standard error -----------------------------------------------------------------

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kHoldStderr = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(undefined_behavior_sanitizer)
constexpr bool kHoldStderr = false;
#else
constexpr bool kHoldStderr = true;
#endif
#else
constexpr bool kHoldStderr = true;
#endif

std::atomic<int> g_real_stderr{-1};  // the terminal, while standard error is the pipe
std::atomic<int> g_held_pipe{-1};    // read end of that pipe
char g_held[16384];                  // what came through, up to its size
std::atomic<size_t> g_held_len{0};

// Compares the device numbers behind the two descriptors, so with standard output sent to a file
// the result is false and standard error is left as it is.
bool stderr_is_our_terminal() {
    struct stat out, err;
    return isatty(STDERR_FILENO) && fstat(STDOUT_FILENO, &out) == 0 &&
           fstat(STDERR_FILENO, &err) == 0 && out.st_rdev == err.st_rdev;
}

// ---- What is put back ------------------------------------------------------------

constexpr int kRestoreSteps = int(Restore::TerminalModes) + 1;
// Indexed by Restore, so the order of that enum is the order restore_now() runs the steps in. An
// empty slot is null.
std::atomic<void (*)()> g_restore[kRestoreSteps];

bool any_restore() {
    for (const auto& step : g_restore)
        if (step.load()) return true;
    return false;
}

// ---- Crashes ------------------------------------------------------------------------

// Faults of the thread that gets them: everything is put back from the
// handler itself.
const int kCrashSignals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGQUIT, SIGTRAP, SIGSYS};
// The action each crash signal had before ours, valid while its g_crash_installed flag is set.
struct sigaction g_crash_before[NSIG];
bool g_crash_installed[NSIG];
// What the message after a crash says was put back.
std::atomic<bool> g_terminal_restored{false};

// Appends without heap or stdio, which a signal handler must not use. Text that does not fit is
// cut, and no terminator is written: *len alone tells the length.
void append_safe(char* buf, size_t cap, size_t* len, const char* s) {
    while (*s && *len + 1 < cap) buf[(*len)++] = *s++;
}

void on_crash(int sig) {
    const bool terminal = g_terminal_restored.load();
    // Comes before the message, because it also turns standard error from the pipe back into the
    // terminal that the write below should reach.
    restore_now();
    char msg[200];
    size_t len = 0;
    // Two digits and a terminator: signal 11 gives "11", while 8 gives "08", whose leading zero is
    // skipped below by starting at num + 1.
    char num[4] = {char('0' + sig / 10 % 10), char('0' + sig % 10), 0, 0};
    append_safe(msg, sizeof msg, &len, program_invocation_short_name);
    append_safe(msg, sizeof msg, &len, ": stopped by signal ");
    append_safe(msg, sizeof msg, &len, sig >= 10 ? num : num + 1);
    append_safe(msg, sizeof msg, &len, " (");
    append_safe(msg, sizeof msg, &len, signal_name(sig));
    append_safe(msg, sizeof msg, &len, terminal ? "); the terminal has been restored\n" : ")\n");
    [[maybe_unused]] ssize_t n = write(STDERR_FILENO, msg, len);
    // Whatever handled the signal before (the default, a sanitizer's
    // report) takes over once this handler returns.
    sigaction(sig, &g_crash_before[sig], nullptr);
    // The signal is blocked while its own handler runs, so this one stays pending and reaches the
    // action put back above when the handler returns.
    raise(sig);
}

// `before` receives the action replaced; null leaves a copy saved earlier untouched. Only the
// crash handler asks for the alternate stack, as a stack overflow leaves it no room on the normal
// one.
void install(int sig, void (*handler)(int), struct sigaction* before) {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART | (handler == on_crash ? SA_ONSTACK : 0);
    sigaction(sig, &sa, before);
}

void install_crash_handlers() {
    const bool quit_asks = g_signals_ask_to_end.load();
    for (int s : kCrashSignals) {
        // Installing twice would save on_crash as its own predecessor, and a crash would then
        // raise the signal into the same handler without end.
        if (g_crash_installed[s] || (s == SIGQUIT && quit_asks)) continue;
        install(s, on_crash, &g_crash_before[s]);
        g_crash_installed[s] = true;
    }
    give_thread_signal_stack();
}

void uninstall_crash_handlers() {
    for (int s : kCrashSignals) {
        if (!g_crash_installed[s]) continue;
        g_crash_installed[s] = false;
        sigaction(s, &g_crash_before[s], nullptr);
    }
}

// ---- The routed signals -----------------------------------------------------------

const int kEndSignals[] = {SIGINT, SIGTERM, SIGHUP};
// Every other signal whose default is to end the program (besides SIGPIPE
// and SIGXFSZ, which the program ignores), and the real-time signals from
// SIGRTMIN on. Left alone when something set them up before us.
const int kFatalSignals[] = {SIGUSR1,   SIGUSR2, SIGALRM,   SIGXCPU, SIGPROF,
                             SIGVTALRM, SIGIO,   SIGSTKFLT, SIGPWR};

std::atomic<SignalSink> g_sink{nullptr};
struct sigaction g_route_before[NSIG];
bool g_routed[NSIG];
bool g_routed_fatal[NSIG];

// Runs between any two instructions of the program, so errno is kept for the code it interrupted.
// Without a sink the signal is dropped.
void on_routed(int sig) {
    const int saved = errno;
    if (const SignalSink sink = g_sink.load()) sink(sig);
    errno = saved;
}

void route(int sig) {
    install(sig, on_routed, &g_route_before[sig]);
    g_routed[sig] = true;
}

// Takes the signal only if its action is still the default. With SA_SIGINFO set the handler is in
// the other member of the union, so that flag alone counts as taken.
void route_if_free(int sig) {
    struct sigaction old;
    if (sigaction(sig, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) ||
        old.sa_handler != SIG_DFL)
        return;
    route(sig);
    g_routed_fatal[sig] = true;
}

}  // namespace

// ---- The statuses ---------------------------------------------------------------

void set_signals_ask_to_end(bool on) {
    g_signals_ask_to_end = on;
}

bool signals_ask_to_end() {
    return g_signals_ask_to_end.load();
}

bool ends_by_its_status(int sig) {
    return sig == SIGINT || sig == SIGTERM || sig == SIGHUP;
}

const char* signal_name(int sig) {
    // SIGRTMIN and SIGRTMAX are run-time values in glibc, so they cannot be case labels.
    if (sig >= SIGRTMIN && sig <= SIGRTMAX) return "real-time signal";
    switch (sig) {
        case SIGUSR1:
            return "user signal 1";
        case SIGUSR2:
            return "user signal 2";
        case SIGALRM:
            return "alarm clock";
        case SIGXCPU:
            return "CPU time limit";
        case SIGPROF:
            return "profiling timer";
        case SIGVTALRM:
            return "virtual timer";
        case SIGIO:
            return "I/O possible";
        case SIGSTKFLT:
            return "stack fault";
        case SIGPWR:
            return "power failure";
        case SIGTRAP:
            return "trace trap";
        case SIGSYS:
            return "bad system call";
        case SIGSEGV:
            return "invalid memory access";
        case SIGBUS:
            return "bus error";
        case SIGFPE:
            return "arithmetic fault";
        case SIGILL:
            return "illegal instruction";
        case SIGABRT:
            return "aborted";
        case SIGQUIT:
            return "quit";
        default:
            return "crash";
    }
}

void end_by_signal_of(int status, const char* who) {
    // Takes the 128 off again: 138 gives signal 10 and goes on, 130 gives SIGINT and returns, and
    // an ordinary status such as 1 turns negative and returns.
    const int sig = status - status_of_signal(0);
    if (sig <= 0 || sig >= NSIG || ends_by_its_status(sig)) return;
    std::fprintf(stderr, "%s: stopped by signal %d (%s)\n", who, sig, signal_name(sig));
    std::fflush(stderr);
    // Without the default action, raise() would only reach a handler still installed; were the
    // signal blocked, it would stay pending and the program would run on.
    std::signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
}

void ignore_broken_output() {
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
}

// ---- What the back-ends put back ----------------------------------------------

void on_every_exit(Restore what, void (*undo)()) {
    static bool at_exit_registered = false;
    // The flag is set only when atexit() succeeds, so after a failure the next registration tries
    // again.
    if (!at_exit_registered) at_exit_registered = std::atexit(restore_now) == 0;
    // Stored before the crash handlers go in, so that a crash right after that already finds this
    // step.
    g_restore[int(what)] = undo;
    if (what == Restore::TerminalModes || what == Restore::ConsolePalette)
        g_terminal_restored = true;
    install_crash_handlers();
}

void forget_restore(Restore what) {
    g_restore[int(what)] = nullptr;
    // The palette and the modes share one flag, which falls only when both slots are empty.
    if (!g_restore[int(Restore::TerminalModes)].load() &&
        !g_restore[int(Restore::ConsolePalette)].load())
        g_terminal_restored = false;
    if (!any_restore()) uninstall_crash_handlers();
}

void restore_now() {
    {
        TtouBlocked ttou;
        // The slots stay filled, so a step can run more than once, for example from a direct call
        // and again at exit().
        for (const auto& step : g_restore)
            if (void (*undo)() = step.load()) undo();
    }
    release_stderr();
}

// ---- The signals that end the program ----------------------------------------

void route_signals(SignalSink sink, std::span<const int> more, bool fatal_too) {
    // Gives back an earlier route first; otherwise route() would save on_routed as the action
    // found, and the original would be lost.
    release_signals();
    g_sink = sink;
    for (int s : kEndSignals) route(s);
    for (int s : more) route(s);
    if (!fatal_too) return;
    for (int s : kFatalSignals) route_if_free(s);
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) route_if_free(s);
    if (signals_ask_to_end()) route_if_free(SIGQUIT);
}

void reroute(int sig) {
    if (sig <= 0 || sig >= NSIG || !g_routed[sig]) return;
    // Null for `before` keeps the action saved by route(), which release_signals() needs, instead
    // of the library's handler.
    install(sig, on_routed, nullptr);
}

void release_signals() {
    for (int s = 1; s < NSIG; ++s) {
        if (!g_routed[s]) continue;
        g_routed[s] = g_routed_fatal[s] = false;
        sigaction(s, &g_route_before[s], nullptr);
    }
    // Cleared last, so a signal that arrives during the loop still finds its sink.
    g_sink = nullptr;
}

bool routed_fatal(int sig) {
    return sig > 0 && sig < NSIG && g_routed_fatal[sig];
}

// `sig` is used as the index directly, so it must be a valid signal number below NSIG.
const struct sigaction& action_before(int sig) {
    return g_route_before[sig];
}

void give_thread_signal_stack() {
    stack_t old;
    // SS_DISABLE means the thread has no alternate stack yet. The setting belongs to one thread,
    // so each thread that wants the protection has to call this itself.
    if (sigaltstack(nullptr, &old) != 0 || !(old.ss_flags & SS_DISABLE)) return;
    constexpr size_t kSize = 256 * 1024;
    thread_local std::vector<char> memory(kSize);
    stack_t st;
    std::memset(&st, 0, sizeof st);
    st.ss_sp = memory.data();
    st.ss_size = kSize;
    sigaltstack(&st, nullptr);
}

// ---- Standard error while the page is shown -------------------------------------

void hold_stderr() {
    // A second call while held must stop here, or the pipe would be saved as the real standard
    // error.
    if (!kHoldStderr || g_real_stderr.load() >= 0 || !stderr_is_our_terminal()) return;
    int p[2];
    // Non-blocking at both ends: a writer never waits for us.
    if (pipe2(p, O_CLOEXEC | O_NONBLOCK) != 0) return;
    // The copy gets a number of 3 or more, so it cannot land on a standard descriptor that happens
    // to be closed.
    int real = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (real < 0 || dup2(p[1], STDERR_FILENO) < 0) {
        if (real >= 0) close(real);
        close(p[0]);
        close(p[1]);
        return;
    }
    close(p[1]);
    g_held_pipe = p[0];
    // Set last: release_stderr() takes a value here as the sign that the pipe is in place.
    g_real_stderr = real;
}

int held_stderr_fd() {
    return g_held_pipe.load();
}

void take_held_stderr() {
    int fd = g_held_pipe.load();
    if (fd < 0) return;
    char buf[1024];
    ssize_t got;
    while ((got = read(fd, buf, sizeof buf)) > 0) {
        size_t len = g_held_len.load();
        // With 16000 bytes held, a read of 1024 keeps 384. Once full, n is 0 but reading goes on,
        // so that the pipe is still emptied.
        size_t n = std::min(size_t(got), sizeof g_held - len);
        std::memcpy(g_held + len, buf, n);
        g_held_len = len + n;
    }
}

void release_stderr() {
    // The exchange lets one caller through; a later call, such as the one at exit(), finds -1 and
    // returns.
    int real = g_real_stderr.exchange(-1);
    if (real < 0) return;
    // The terminal comes back before the last read, so that new text no longer enters the pipe and
    // what is left in it can be collected before it is closed.
    dup2(real, STDERR_FILENO);
    close(real);
    take_held_stderr();
    close(g_held_pipe.exchange(-1));
    size_t len = g_held_len.exchange(0);
    for (size_t off = 0; off < len;) {
        ssize_t n = write(STDERR_FILENO, g_held + off, len - off);
        // A short write goes on from where it stopped; an error gives up the rest rather than
        // looping on the way out.
        if (n <= 0) break;
        off += size_t(n);
    }
}

}  // namespace host
