// Stop requests from the console's controls, and a wake channel that
// select can wait on: Windows Sockets select only sockets, so the channel
// is a loopback UDP socket that a second one, connected to it, writes to.
#include "daemon_signals.h"

#include <windows.h>

#include <cerrno>

#include "fdset.h"
#include "net.h"

namespace {

int wake_read = vl_net_invalid;
int wake_write = vl_net_invalid;
// Set before the handler is installed, read only by it.
vl_daemon_request stop_request = nullptr;

// The console runs this on a thread of its own; returning TRUE keeps the
// default handler from ending the process before the main thread's clean-up.
BOOL WINAPI on_console_control(DWORD control) {
    switch (control) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
        if (stop_request != nullptr)
            stop_request();
        return TRUE;
    default:
        return FALSE;
    }
}

void close_channel() {
    if (wake_read != vl_net_invalid)
        vl_net_close(wake_read);
    if (wake_write != vl_net_invalid)
        vl_net_close(wake_write);
    wake_read = wake_write = vl_net_invalid;
}

bool open_channel() {
    wake_read = vl_net_socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    wake_write = vl_net_socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (wake_read == vl_net_invalid || wake_write == vl_net_invalid)
        return false;
    struct sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    auto *any = reinterpret_cast<struct sockaddr *>(&address);
    // The writer is connected to the reader, and the reader to the writer,
    // so that no datagram from anyone else is taken for a wake-up.
    if (vl_net_bind(wake_read, any, sizeof address) != 0 ||
        vl_net_getsockname(wake_read, any, &length) != 0 ||
        vl_net_connect(wake_write, any, sizeof address) != 0)
        return false;
    struct sockaddr_in writer {};
    length = sizeof writer;
    if (vl_net_getsockname(wake_write, reinterpret_cast<struct sockaddr *>(&writer), &length) !=
            0 ||
        vl_net_connect(wake_read, reinterpret_cast<struct sockaddr *>(&writer), sizeof writer) != 0)
        return false;
    return vl_net_set_nonblocking(wake_read, true) == 0 &&
           vl_net_set_nonblocking(wake_write, true) == 0;
}

} // namespace

bool vl_daemon_signals_install(vl_daemon_request stop, vl_daemon_request) noexcept {
    bool opened = true;
    if (wake_read == vl_net_invalid && !open_channel()) {
        const int err = errno;
        close_channel();
        errno = err;
        opened = false;
    }
    stop_request = stop;
    SetConsoleCtrlHandler(on_console_control, TRUE);
    return opened;
}

void vl_daemon_wake() noexcept {
    if (wake_write != vl_net_invalid) {
        const char byte = 1;
        // A full receive buffer already wakes the loop.
        [[maybe_unused]] ssize_t n = vl_net_send(wake_write, &byte, 1);
    }
}

void vl_daemon_wake_watch(varlune_large_fd_set *readfds, int *numfds) noexcept {
    if (wake_read == vl_net_invalid)
        return;
    vl_fdset_add(readfds, wake_read);
    if (*numfds <= wake_read)
        *numfds = wake_read + 1;
}

bool vl_daemon_wake_taken(varlune_large_fd_set *readfds) noexcept {
    if (wake_read == vl_net_invalid || !vl_fdset_has(readfds, wake_read))
        return false;
    char buf[64];
    while (vl_net_recv(wake_read, buf, sizeof buf) > 0) {
    }
    vl_fdset_remove(readfds, wake_read);
    return true;
}

void vl_daemon_wait_while(const std::atomic<int> &active) noexcept {
    while (active.load() != 0)
        Sleep(100);
}
