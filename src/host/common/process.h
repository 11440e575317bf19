// The process around the game, owned in one place for every back-end and
// every program (the game, the level editor, the tools' demos): the signals
// that end it and the statuses it then ends with, what a back-end must put
// back on every way out (a normal end, exit(), a signal, a crash) and the
// order it is put back in, and standard error while the terminal shows the
// page.
//
// It is here, beside the contract (backend.h), because the back-ends
// register with it and see nothing above host/common; the programs reach it
// as they reach the contract.
#pragma once

#include <signal.h>

#include <span>

namespace host {

// ---- The statuses ---------------------------------------------------------------

// A program ended by a signal it caught ends with 128 plus its number, as a
// shell reports a program the signal ended.
constexpr int status_of_signal(int sig) {
    return 128 + sig;
}

// SIGINT, SIGTERM and SIGHUP: a program ends with status_of_signal(), not
// by the signal.
bool ends_by_its_status(int sig);
// A signal's name for a message ("user signal 1"); async-signal-safe.
const char* signal_name(int sig);

// For a program that has work to keep before it ends (the level editor):
// every signal that would end it, besides the faults of a crash, asks it to
// end instead, as Ctrl+C does (pc::request_exit with status_of_signal), in
// the terminal and in the window alike; SIGQUIT (Ctrl+\) too. The program
// then ends by the signal itself once it has kept its work, unless
// ends_by_its_status() says the status alone tells it. Set before the
// display is made.
void set_signals_ask_to_end(bool on);
bool signals_ask_to_end();
// Such a program, once it has kept its work after it was asked to end with
// `status`: when the status tells of a signal that ends a program by itself
// (not ends_by_its_status), says so on standard error as `who` and ends by
// that signal. Returns otherwise.
void end_by_signal_of(int status, const char* who);

// A file-size limit makes a save fail as a full disk does (the write
// returns EFBIG) instead of killing the program; a closed pipe on standard
// error is no reason to end it either. Every program calls this first.
void ignore_broken_output();

// ---- What the back-ends put back ----------------------------------------------

// What a back-end changed outside the program, in the order it is put back
// on the way out: the console's palette before the terminal's modes (which
// leave the alternate screen that the palette is seen on). Standard error
// (below) is given back after them. (The window needs no step: the display
// server takes it away with the program's connection, whatever the way
// out.)
enum class Restore { ConsolePalette, TerminalModes };

// Registers `undo` for `what`, in place of one registered before. `undo`
// must be async-signal-safe, and do nothing when there is nothing (left)
// to undo: it runs from a crash's signal handler and at exit(), and the
// back-end may call it itself. While any is registered, the faults of a
// crash (SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, and
// SIGQUIT unless signals_ask_to_end) put everything back, say so on
// standard error and end the program by the signal as before.
void on_every_exit(Restore what, void (*undo)());
// The back-end puts it back itself from now on (its display ended).
void forget_restore(Restore what);
// Every registered step in order, then standard error. Async-signal-safe.
void restore_now();

// While the calling thread blocks SIGTTOU, a program in the background may
// set the terminal's modes instead of being stopped for trying: on the way
// out it must never stop again.
class TtouBlocked {
  public:
    TtouBlocked() {
        sigset_t ttou;
        sigemptyset(&ttou);
        sigaddset(&ttou, SIGTTOU);
        pthread_sigmask(SIG_BLOCK, &ttou, &old_);
    }
    ~TtouBlocked() { pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
    TtouBlocked(const TtouBlocked&) = delete;
    TtouBlocked& operator=(const TtouBlocked&) = delete;

  private:
    sigset_t old_;
};

// ---- The signals that end the program ----------------------------------------

// The handler a back-end has the ending signals sent to (its own thread
// does the rest: the terminal's, the window's). Async-signal-safe.
using SignalSink = void (*)(int sig);
// Routes SIGINT, SIGTERM and SIGHUP and the signals in `more` to `sink`;
// with `fatal_too`, also every other signal whose default would end the
// program (SIGUSR1, SIGALRM, ..., the real-time signals, and SIGQUIT when
// signals_ask_to_end), where nothing set them up before. The actions found
// are kept, and given back by release_signals().
void route_signals(SignalSink sink, std::span<const int> more, bool fatal_too);
// Puts the route back on `sig` after a library's handler, called from the
// sink, took it away.
void reroute(int sig);
void release_signals();
// Whether `sig` is one of the fatal signals routed (see route_signals).
bool routed_fatal(int sig);
// The action `sig` had before it was routed.
const struct sigaction& action_before(int sig);
// A stack of its own for the crash handler on the calling thread, so that a
// stack overflow still puts everything back. A stack set up before (a
// sanitizer's) stays.
void give_thread_signal_stack();

// ---- Standard error while the page is shown -------------------------------------
//
// When standard error is the same terminal, whatever a library prints there
// (a sound library that finds no card, say) would land in the middle of the
// page, where the screen library does not know of it. So while the page is
// shown, standard error is a pipe; what comes through is kept and written
// out once the terminal is the shell's again, crash included. Not under a
// sanitizer, whose report must not wait for a program that may never get
// that far.

// Standard error becomes the pipe, if it is the terminal of standard output.
void hold_stderr();
// The pipe's read end while standard error is held, else -1: the holder's
// thread waits on it and calls take_held_stderr().
int held_stderr_fd();
// Keeps what is in the pipe; text beyond the room is dropped.
void take_held_stderr();
// Standard error is the terminal again, and what was held goes out on it.
// Async-signal-safe.
void release_stderr();

}  // namespace host
