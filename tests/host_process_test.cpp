// The process owner: what the back-ends register is put back in one fixed
// order on every way out, a crash included, and the signals it routes are
// given back as they were found.
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <string>

#include "host/common/process.h"

namespace {

std::string g_order;

void palette_back() {
    g_order += "palette ";
}
void modes_back() {
    g_order += "modes ";
}

TEST(Process, RestoresInTheFixedOrderWhateverTheOrderOfRegistering) {
    g_order.clear();
    host::on_every_exit(host::Restore::TerminalModes, modes_back);
    host::on_every_exit(host::Restore::ConsolePalette, palette_back);
    host::restore_now();
    EXPECT_EQ(g_order, "palette modes ");
    host::forget_restore(host::Restore::ConsolePalette);
    g_order.clear();
    host::restore_now();
    EXPECT_EQ(g_order, "modes ");
    host::forget_restore(host::Restore::TerminalModes);
    g_order.clear();
    host::restore_now();
    EXPECT_EQ(g_order, "");
}

struct sigaction action_of(int sig) {
    struct sigaction sa {};
    sigaction(sig, nullptr, &sa);
    return sa;
}

TEST(Process, CrashHandlersLiveWhileSomethingIsToBePutBack) {
    // SIGSYS: a crash signal that no sanitizer takes for itself.
    ASSERT_EQ(action_of(SIGSYS).sa_handler, SIG_DFL);
    host::on_every_exit(host::Restore::TerminalModes, modes_back);
    EXPECT_NE(action_of(SIGSYS).sa_handler, SIG_DFL);
    host::forget_restore(host::Restore::TerminalModes);
    EXPECT_EQ(action_of(SIGSYS).sa_handler, SIG_DFL);
}

void say_restored() {
    const char text[] = "terminal put back\n";
    [[maybe_unused]] ssize_t n = write(STDERR_FILENO, text, sizeof text - 1);
}

TEST(ProcessDeathTest, ACrashPutsBackWhatWasRegisteredAndEndsByItsSignal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            host::on_every_exit(host::Restore::TerminalModes, say_restored);
            raise(SIGSYS);
        },
        testing::KilledBySignal(SIGSYS),
        "terminal put back\n.*stopped by signal 31 \\(bad system call\\); the terminal has been "
        "restored");
}

void sink(int) {}
void own_handler(int) {}

TEST(Process, RoutedSignalsAreGivenBackAsTheyWereFound) {
    // SIGUSR1 has a handler of the program's own: it is left alone.
    struct sigaction own {};
    own.sa_handler = own_handler;
    sigemptyset(&own.sa_mask);
    struct sigaction before_usr1 {};
    sigaction(SIGUSR1, &own, &before_usr1);
    const int more[] = {SIGWINCH};
    host::route_signals(sink, more, true);
    EXPECT_FALSE(host::routed_fatal(SIGUSR1));
    EXPECT_EQ(action_of(SIGUSR1).sa_handler, own_handler);
    EXPECT_TRUE(host::routed_fatal(SIGUSR2));
    EXPECT_FALSE(host::routed_fatal(SIGINT));  // routed, but it ends by its status
    EXPECT_NE(action_of(SIGINT).sa_handler, SIG_DFL);
    EXPECT_NE(action_of(SIGWINCH).sa_handler, SIG_DFL);
    host::release_signals();
    EXPECT_FALSE(host::routed_fatal(SIGUSR2));
    for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGUSR2, SIGWINCH, SIGRTMIN})
        EXPECT_EQ(action_of(sig).sa_handler, SIG_DFL) << sig;
    sigaction(SIGUSR1, &before_usr1, nullptr);
}

TEST(Process, StatusesOfSignals) {
    EXPECT_EQ(host::status_of_signal(SIGINT), 130);
    EXPECT_EQ(host::status_of_signal(SIGTERM), 143);
    EXPECT_EQ(host::status_of_signal(SIGHUP), 129);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) EXPECT_TRUE(host::ends_by_its_status(sig));
    for (int sig : {SIGUSR1, SIGQUIT, SIGALRM}) EXPECT_FALSE(host::ends_by_its_status(sig));
}

}  // namespace
