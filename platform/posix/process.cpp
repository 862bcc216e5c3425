#include "process.h"
#include "process_start.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <mutex>
#include <new>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace {

// What the handles of a child point at: the wait keeps the status here, since
// a reaped pid cannot be asked again.
struct posix_child {
    pid_t pid;
    bool ended;
    int status;
};

using clock_type = std::chrono::steady_clock;

int remaining_ms(clock_type::time_point deadline) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock_type::now()).count();
    return left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1 << 30));
}

void close_quietly(int &fd) {
    if (fd >= 0)
        close(fd);
    fd = -1;
}

// A pipe whose ends are close-on-exec and clear of 0, 1 and 2: when the
// daemon runs with a standard descriptor closed, a pipe end landing there
// would be overwritten by the child's own redirections.
bool make_pipe(int ends[2]) {
    if (pipe2(ends, O_CLOEXEC) != 0)
        return false;
    for (int i = 0; i < 2; ++i) {
        if (ends[i] > 2)
            continue;
        const int moved = fcntl(ends[i], F_DUPFD_CLOEXEC, 3);
        if (moved < 0) {
            close(ends[0]);
            close(ends[1]);
            return false;
        }
        close(ends[i]);
        ends[i] = moved;
    }
    return true;
}

std::once_flag sigpipe_once;

void ignore_sigpipe() {
    std::call_once(sigpipe_once, [] {
        struct sigaction old {};
        if (sigaction(SIGPIPE, nullptr, &old) == 0 && old.sa_handler == SIG_DFL) {
            struct sigaction sa {};
            sigemptyset(&sa.sa_mask);
            sa.sa_handler = SIG_IGN;
            sigaction(SIGPIPE, &sa, nullptr);
        }
    });
}

struct spawn_setup {
    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    bool have_actions = false;
    bool have_attr = false;
    ~spawn_setup() {
        if (have_actions)
            posix_spawn_file_actions_destroy(&actions);
        if (have_attr)
            posix_spawnattr_destroy(&attr);
    }
};

bool connect_stream(posix_spawn_file_actions_t *fa, int how, int target, int pipe_end) {
    if (how == vl_child_null)
        return posix_spawn_file_actions_addopen(fa, target, "/dev/null",
                                                target == 0 ? O_RDONLY : O_WRONLY, 0) == 0;
    if (how == vl_child_pipe)
        return posix_spawn_file_actions_adddup2(fa, pipe_end, target) == 0;
    if (how == vl_child_inherit)
        return true;
    // dup2 onto itself clears close-on-exec, which is what is wanted here.
    return posix_spawn_file_actions_adddup2(fa, how, target) == 0;
}

} // namespace

int vl_child_spawn(const vl_child_start &start, vl_child *child, int *to_child,
                   int *from_child) noexcept {
    if (!vl_child_start_usable(start, child, to_child, from_child))
        return -1;
    ignore_sigpipe();

    auto *record = new (std::nothrow) posix_child{-1, false, 0};
    if (!record)
        return -1;
    int in_pipe[2] = {-1, -1};
    int out_pipe[2] = {-1, -1};
    auto fail = [&] {
        close_quietly(in_pipe[0]);
        close_quietly(in_pipe[1]);
        close_quietly(out_pipe[0]);
        close_quietly(out_pipe[1]);
        delete record;
        return -1;
    };
    if (start.input == vl_child_pipe && !make_pipe(in_pipe))
        return fail();
    if (start.output == vl_child_pipe && !make_pipe(out_pipe))
        return fail();

    spawn_setup s;
    if (posix_spawn_file_actions_init(&s.actions) != 0)
        return fail();
    s.have_actions = true;
    if (posix_spawnattr_init(&s.attr) != 0)
        return fail();
    s.have_attr = true;

    if (!connect_stream(&s.actions, start.input, 0, in_pipe[0]) ||
        !connect_stream(&s.actions, start.output, 1, out_pipe[1]))
        return fail();
    if (start.error_to_output && posix_spawn_file_actions_adddup2(&s.actions, 1, 2) != 0)
        return fail();
    // Whatever the rest of the process opened without close-on-exec stays
    // out of the child.
    if (posix_spawn_file_actions_addclosefrom_np(&s.actions, 3) != 0)
        return fail();

    sigset_t all, none;
    sigfillset(&all);
    sigemptyset(&none);
    if (posix_spawnattr_setflags(&s.attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF |
                                              POSIX_SPAWN_SETSIGMASK) != 0 ||
        posix_spawnattr_setpgroup(&s.attr, 0) != 0 ||
        posix_spawnattr_setsigdefault(&s.attr, &all) != 0 ||
        posix_spawnattr_setsigmask(&s.attr, &none) != 0)
        return fail();

    pid_t pid = -1;
    int rc;
    if (start.shell_line) {
        const char *const words[] = {"sh", "-c", start.shell_line, nullptr};
        rc = posix_spawn(&pid, "/bin/sh", &s.actions, &s.attr, const_cast<char *const *>(words),
                         environ);
    } else {
        rc = posix_spawnp(&pid, start.argv[0], &s.actions, &s.attr,
                          const_cast<char *const *>(start.argv), environ);
    }
    if (rc != 0) {
        errno = rc;
        return fail();
    }
    close_quietly(in_pipe[0]);
    close_quietly(out_pipe[1]);
    if (to_child)
        *to_child = in_pipe[1];
    if (from_child)
        *from_child = out_pipe[0];
    record->pid = pid;
    child->process = child->thread = record;
    return 0;
}

int vl_child_wait(const vl_child &child, int timeout_ms, int *status) noexcept {
    auto *record = static_cast<posix_child *>(child.process);
    if (!record)
        return -1;
    const auto deadline = clock_type::now() + std::chrono::milliseconds(std::max(timeout_ms, 0));
    // Short first naps: most commands are done within a few milliseconds.
    int nap_ms = 1;
    while (!record->ended) {
        int st = 0;
        const pid_t got = waitpid(record->pid, &st, WNOHANG);
        if (got == record->pid) {
            record->ended = true;
            record->status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
            break;
        }
        if (got < 0 && errno != EINTR)
            return -1;
        const int left = remaining_ms(deadline);
        if (left == 0)
            return 0;
        usleep(static_cast<useconds_t>(std::min(nap_ms, left)) * 1000u);
        nap_ms = std::min(nap_ms * 2, 20);
    }
    if (status)
        *status = record->status;
    return 1;
}

int vl_child_terminate(const vl_child &child) noexcept {
    const auto *record = static_cast<const posix_child *>(child.process);
    if (!record || record->ended || record->pid <= 0)
        return -1;
    // The child leads a group of its own (see the spawn attributes).
    return kill(-record->pid, SIGKILL) == 0 || kill(record->pid, SIGKILL) == 0 ? 0 : -1;
}

long vl_child_id(const vl_child &child) noexcept {
    const auto *record = static_cast<const posix_child *>(child.process);
    return record ? static_cast<long>(record->pid) : 0;
}

void vl_child_release(vl_child *child) noexcept {
    delete static_cast<posix_child *>(child->process);
    child->process = child->thread = nullptr;
}

long vl_pipe_read(int fd, char *buf, size_t size, int timeout_ms) noexcept {
    const auto deadline = clock_type::now() + std::chrono::milliseconds(std::max(timeout_ms, 0));
    size_t got = 0;
    while (got < size) {
        struct pollfd p {
            fd, POLLIN, 0
        };
        const int ready = poll(&p, 1, remaining_ms(deadline));
        if (ready < 0) {
            if (errno == EINTR)
                continue;
            return got ? static_cast<long>(got) : -1;
        }
        if (ready == 0)
            break;
        const ssize_t n = read(fd, buf + got, size - got);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return got ? static_cast<long>(got) : -1;
        }
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    return static_cast<long>(got);
}

long vl_pipe_write(int fd, const char *data, size_t size, int timeout_ms) noexcept {
    const auto deadline = clock_type::now() + std::chrono::milliseconds(std::max(timeout_ms, 0));
    // Non-blocking, so that a write larger than the room left in the pipe
    // returns what fitted instead of waiting past the time limit.
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0 && !(flags & O_NONBLOCK))
        fcntl(fd, F_SETFL, flags | O_NONBLOCK);
    size_t put = 0;
    while (put < size) {
        const ssize_t n = write(fd, data + put, size - put);
        if (n > 0) {
            put += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            break; // EPIPE: the reader is gone
        struct pollfd p {
            fd, POLLOUT, 0
        };
        const int left = remaining_ms(deadline);
        if (left == 0)
            break;
        const int ready = poll(&p, 1, left);
        if (ready == 0)
            break;
        if (ready > 0 && (p.revents & (POLLERR | POLLHUP)) && !(p.revents & POLLOUT))
            break;
    }
    if (flags >= 0 && !(flags & O_NONBLOCK))
        fcntl(fd, F_SETFL, flags);
    return put == 0 && size != 0 ? -1 : static_cast<long>(put);
}

int vl_pipe_close(int fd) noexcept {
    return fd >= 0 ? close(fd) : -1;
}
