// What the display back-ends share: the mouse hand-over and the signals'
// policy; see display.h.
#include "host/common/backend.h"

#include <atomic>
#include <csignal>
#include <mutex>

namespace host {
namespace {
std::mutex g_mouse_mutex;
std::function<void(const MouseEvent&)> g_mouse_sink;
std::atomic<bool> g_signals_ask_to_end{false};
}  // namespace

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

void set_mouse_sink(std::function<void(const MouseEvent&)> sink) {
    std::lock_guard lock(g_mouse_mutex);
    g_mouse_sink = std::move(sink);
}

bool mouse_wanted() {
    std::lock_guard lock(g_mouse_mutex);
    return bool(g_mouse_sink);
}

void report_mouse(const MouseEvent& event) {
    std::lock_guard lock(g_mouse_mutex);
    if (g_mouse_sink && event.col >= 0 && event.col < 80 && event.row >= 0 && event.row < 25)
        g_mouse_sink(event);
}

}  // namespace host
