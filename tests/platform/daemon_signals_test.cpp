#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <thread>

#include <varlune/fd_event.h>

#include "daemon_signals.h"

namespace {

std::atomic<int> stops{0};
std::atomic<int> reconfigures{0};

void count_stop() {
    ++stops;
    vl_daemon_wake();
}

void count_reconfigure() {
    ++reconfigures;
    vl_daemon_wake();
}

// A select's read set that watches the wake channel alone.
struct wake_set {
    varlune_large_fd_set fds{};
    int channel = -1;
    wake_set() { varlune_large_fd_set_init(&fds, 64); }
    ~wake_set() { varlune_large_fd_set_cleanup(&fds); }
    wake_set(const wake_set &) = delete;
    wake_set &operator=(const wake_set &) = delete;
    // The ready count of a select that does not wait; the set keeps what it said.
    int poll() {
        FD_ZERO(fds.set);
        int numfds = 0;
        vl_daemon_wake_watch(&fds, &numfds);
        EXPECT_GT(numfds, 0);
        channel = numfds - 1;
        struct timeval now {
            0, 0
        };
        return varlune_large_fd_set_select(numfds, &fds, nullptr, nullptr, &now);
    }
};

TEST(DaemonSignals, WakeIsSeenOnceAndDrainedWhole) {
    ASSERT_TRUE(vl_daemon_signals_install(count_stop, count_reconfigure));
    wake_set set;
    EXPECT_EQ(0, set.poll());
    // A select that did not report the channel leaves the set alone.
    EXPECT_FALSE(vl_daemon_wake_taken(&set.fds));
    for (int i = 0; i < 3; ++i)
        vl_daemon_wake();
    ASSERT_EQ(1, set.poll());
    EXPECT_TRUE(vl_daemon_wake_taken(&set.fds));
    // Out of the set, so that the caller's dispatch does not see it ready.
    EXPECT_EQ(0, varlune_large_fd_is_set(set.channel, &set.fds));
    // Every pending wake-up went with the one drain.
    EXPECT_EQ(0, set.poll());
    EXPECT_EQ(0, stops.load());
}

TEST(DaemonSignals, WakeOnAFullChannelNeitherBlocksNorLosesTheWakeUp) {
    ASSERT_TRUE(vl_daemon_signals_install(count_stop, nullptr));
    // More than a pipe or a socket's receive buffer holds.
    for (int i = 0; i < 200000; ++i)
        vl_daemon_wake();
    wake_set set;
    ASSERT_EQ(1, set.poll());
    EXPECT_TRUE(vl_daemon_wake_taken(&set.fds));
    EXPECT_EQ(0, set.poll());
}

TEST(DaemonSignals, InstallingAgainKeepsTheChannel) {
    ASSERT_TRUE(vl_daemon_signals_install(count_stop, nullptr));
    varlune_large_fd_set fds;
    varlune_large_fd_set_init(&fds, 64);
    int first = 0;
    vl_daemon_wake_watch(&fds, &first);
    ASSERT_TRUE(vl_daemon_signals_install(count_stop, count_reconfigure));
    int second = 0;
    vl_daemon_wake_watch(&fds, &second);
    varlune_large_fd_set_cleanup(&fds);
    EXPECT_EQ(first, second);
}

#ifndef _WIN32
struct signal_case {
    const char *name;
    int sig;
    int stops;
    int reconfigures;
};

void PrintTo(const signal_case &c, std::ostream *os) {
    *os << c.name;
}

class DaemonSignalRequests : public ::testing::TestWithParam<signal_case> {};

TEST_P(DaemonSignalRequests, RequestRunsItsFunctionAndWakesTheLoop) {
    const signal_case &c = GetParam();
    ASSERT_TRUE(vl_daemon_signals_install(count_stop, count_reconfigure));
    stops = 0;
    reconfigures = 0;
    wake_set set;
    ASSERT_EQ(0, set.poll());
    ASSERT_EQ(0, raise(c.sig));
    EXPECT_EQ(c.stops, stops.load());
    EXPECT_EQ(c.reconfigures, reconfigures.load());
    EXPECT_EQ(1, set.poll());
    EXPECT_TRUE(vl_daemon_wake_taken(&set.fds));
}

INSTANTIATE_TEST_SUITE_P(Signals, DaemonSignalRequests,
                         ::testing::Values(signal_case{"term", SIGTERM, 1, 0},
                                           signal_case{"int", SIGINT, 1, 0},
                                           signal_case{"hup", SIGHUP, 0, 1}),
                         [](const auto &param_info) { return std::string(param_info.param.name); });

TEST(DaemonSignals, HangUpKeepsItsDefaultWithoutReconfigureAndPipeIsIgnored) {
    std::signal(SIGHUP, SIG_DFL);
    std::signal(SIGPIPE, SIG_DFL);
    ASSERT_TRUE(vl_daemon_signals_install(count_stop, nullptr));
    struct sigaction hup {};
    ASSERT_EQ(0, sigaction(SIGHUP, nullptr, &hup));
    EXPECT_EQ(SIG_DFL, hup.sa_handler);
    struct sigaction pipe {};
    ASSERT_EQ(0, sigaction(SIGPIPE, nullptr, &pipe));
    EXPECT_EQ(SIG_IGN, pipe.sa_handler);
}

// The loop tells an interrupted select (EINTR) from a failed one by errno:
// a handler whose wake-up finds the channel full must not change it.
TEST(DaemonSignals, StopOnAFullChannelKeepsTheInterruptedCallsErrno) {
    ASSERT_TRUE(vl_daemon_signals_install(count_stop, nullptr));
    for (int i = 0; i < 200000; ++i)
        vl_daemon_wake();
    errno = EINTR;
    ASSERT_EQ(0, raise(SIGTERM));
    EXPECT_EQ(EINTR, errno);
    wake_set set;
    ASSERT_EQ(1, set.poll());
    vl_daemon_wake_taken(&set.fds);
}
#endif

TEST(DaemonSignals, WaitReturnsOnceTheDaemonMainHasEnded) {
    std::atomic<int> active{1};
    std::thread main_side([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        active = 0;
    });
    vl_daemon_wait_while(active);
    EXPECT_EQ(0, active.load());
    main_side.join();
}

} // namespace
