#include "console.h"

#include <cerrno>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// What a signal handler needs to put the terminal back: written before the
// handlers are installed, read only by them.
volatile sig_atomic_t mode_saved = 0;
struct termios saved_mode;
int mode_fd = -1;

constexpr int kInterrupting[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP};
constexpr int kSignals = sizeof kInterrupting / sizeof kInterrupting[0];

void restore_and_reraise(int sig) {
    if (mode_saved)
        tcsetattr(mode_fd, TCSAFLUSH, &saved_mode);
    signal(sig, SIG_DFL);
    raise(sig);
}

void write_all(int fd, const char *text, size_t n) {
    while (n > 0) {
        const ssize_t w = write(fd, text, n);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return;
        text += w;
        n -= static_cast<size_t>(w);
    }
}

} // namespace

bool vl_console_is_terminal() noexcept {
    return isatty(STDIN_FILENO) == 1;
}

int vl_console_read_secret(const char *prompt, char *buf, std::size_t size) noexcept {
    if (buf == nullptr || size == 0)
        return -1;
    buf[0] = '\0';
    const int fd = STDIN_FILENO;
    struct termios mode;
    if (tcgetattr(fd, &mode) != 0)
        return -1;
    // The prompt and the closing line end go to the terminal itself, so
    // that standard output keeps only the result.
    int out = open("/dev/tty", O_WRONLY | O_CLOEXEC | O_NOCTTY);
    const bool own_out = out >= 0;
    if (!own_out)
        out = STDERR_FILENO;

    saved_mode = mode;
    mode_fd = fd;
    mode_saved = 1;
    struct sigaction before[kSignals];
    struct sigaction handler {};
    handler.sa_handler = restore_and_reraise;
    sigemptyset(&handler.sa_mask);
    for (int i = 0; i < kSignals; ++i)
        sigaction(kInterrupting[i], &handler, &before[i]);

    struct termios quiet = mode;
    // Canonical input stays on: the terminal edits the line (erase, kill,
    // word erase) and hands over only what the user finally entered.
    quiet.c_lflag &= static_cast<tcflag_t>(~(ECHO | ECHOE | ECHOK | ECHONL));
    quiet.c_lflag |= ICANON;
    int result = -1;
    if (tcsetattr(fd, TCSAFLUSH, &quiet) == 0) {
        if (prompt != nullptr)
            write_all(out, prompt, std::strlen(prompt));
        size_t kept = 0;
        bool line = false;
        for (;;) {
            char c;
            const ssize_t r = read(fd, &c, 1);
            if (r < 0 && errno == EINTR)
                continue;
            if (r <= 0)
                break;
            if (c == '\n' || c == '\r') {
                line = true;
                break;
            }
            // Past the room the rest of the line is read and dropped, so it
            // cannot become the next answer.
            if (kept + 1 < size)
                buf[kept++] = c;
        }
        buf[kept] = '\0';
        result = line || kept > 0 ? 1 : 0;
        write_all(out, "\n", 1);
        tcsetattr(fd, TCSAFLUSH, &mode);
    }
    for (int i = 0; i < kSignals; ++i)
        sigaction(kInterrupting[i], &before[i], nullptr);
    mode_saved = 0;
    if (own_out)
        close(out);
    return result;
}
