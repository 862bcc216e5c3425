#include "daemon_signals.h"

#include <cerrno>
#include <csignal>
#include <ctime>

#include <fcntl.h>
#include <unistd.h>

#include "fdset.h"

namespace {

int wake_pipe[2] = {-1, -1};
// Set before the handlers are installed, read only by them.
vl_daemon_request stop_request = nullptr;
vl_daemon_request reconfigure_request = nullptr;

extern "C" void on_stop_signal(int) {
    const int saved = errno;
    if (stop_request != nullptr)
        stop_request();
    errno = saved;
}

extern "C" void on_reconfigure_signal(int) {
    const int saved = errno;
    if (reconfigure_request != nullptr)
        reconfigure_request();
    errno = saved;
}

} // namespace

bool vl_daemon_signals_install(vl_daemon_request stop, vl_daemon_request reconfigure) noexcept {
    bool opened = true;
    if (wake_pipe[0] < 0 && pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        wake_pipe[0] = wake_pipe[1] = -1;
        opened = false;
    }
    const int err = errno;
    stop_request = stop;
    reconfigure_request = reconfigure;
    struct sigaction sa {};
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = on_stop_signal;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    if (reconfigure != nullptr) {
        sa.sa_handler = on_reconfigure_signal;
        sigaction(SIGHUP, &sa, nullptr);
    }
    sa.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &sa, nullptr);
    errno = err;
    return opened;
}

void vl_daemon_wake() noexcept {
    if (wake_pipe[1] >= 0) {
        const char byte = 1;
        // A full pipe already wakes the loop.
        [[maybe_unused]] ssize_t n = write(wake_pipe[1], &byte, 1);
    }
}

void vl_daemon_wake_watch(varlune_large_fd_set *readfds, int *numfds) noexcept {
    if (wake_pipe[0] < 0)
        return;
    vl_fdset_add(readfds, wake_pipe[0]);
    if (*numfds <= wake_pipe[0])
        *numfds = wake_pipe[0] + 1;
}

bool vl_daemon_wake_taken(varlune_large_fd_set *readfds) noexcept {
    if (wake_pipe[0] < 0 || !vl_fdset_has(readfds, wake_pipe[0]))
        return false;
    char buf[64];
    while (read(wake_pipe[0], buf, sizeof buf) > 0) {
    }
    vl_fdset_remove(readfds, wake_pipe[0]);
    return true;
}

void vl_daemon_wait_while(const std::atomic<int> &active) noexcept {
    while (active.load() != 0) {
        struct timespec step {
            0, 100 * 1000 * 1000
        };
        nanosleep(&step, nullptr);
    }
}
