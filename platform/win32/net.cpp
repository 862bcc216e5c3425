// Sockets on Windows Sockets 2: WSARecvMsg/WSASendMsg, looked up at run
// time, carry IP_PKTINFO; ioctlsocket sets the blocking mode; the socket
// layer's error codes are handed on in errno under their <cerrno> names.
#include "net.h"

#include <mswsock.h>

#include <cerrno>
#include <cstring>

namespace {

LPFN_WSARECVMSG receive_message = nullptr;
LPFN_WSASENDMSG send_message = nullptr;

int errno_of(int wsa) {
    switch (wsa) {
    case WSAEINTR:
        return EINTR;
    case WSAEWOULDBLOCK:
        return EWOULDBLOCK;
    case WSAEINPROGRESS:
    case WSAEALREADY:
        return EINPROGRESS;
    case WSAEBADF:
    case WSAENOTSOCK:
        return EBADF;
    case WSAEACCES:
        return EACCES;
    case WSAEFAULT:
        return EFAULT;
    case WSAEINVAL:
        return EINVAL;
    case WSAEMFILE:
        return EMFILE;
    case WSAEMSGSIZE:
        return EMSGSIZE;
    case WSAEADDRINUSE:
        return EADDRINUSE;
    case WSAEADDRNOTAVAIL:
        return EADDRNOTAVAIL;
    case WSAENETDOWN:
        return ENETDOWN;
    case WSAENETUNREACH:
        return ENETUNREACH;
    case WSAECONNABORTED:
        return ECONNABORTED;
    case WSAECONNRESET:
        return ECONNRESET;
    case WSAENOBUFS:
        return ENOBUFS;
    case WSAEISCONN:
        return EISCONN;
    case WSAENOTCONN:
        return ENOTCONN;
    case WSAESHUTDOWN:
        return EPIPE;
    case WSAETIMEDOUT:
        return ETIMEDOUT;
    case WSAECONNREFUSED:
        return ECONNREFUSED;
    case WSAEHOSTUNREACH:
        return EHOSTUNREACH;
    case WSAEAFNOSUPPORT:
        return EAFNOSUPPORT;
    case WSAEOPNOTSUPP:
        return EOPNOTSUPP;
    case WSAENOPROTOOPT:
        return ENOPROTOOPT;
    default:
        return EIO;
    }
}

// The result of a failed call, its reason moved into errno.
template <typename T> T failed(T result) {
    errno = errno_of(WSAGetLastError());
    return result;
}

SOCKET as_socket(int sock) {
    return static_cast<SOCKET>(sock);
}

int as_length(size_t size) {
    return size > 0x7fffffff ? 0x7fffffff : static_cast<int>(size);
}

// Winsock is started by the library's start-up; a socket asked for before
// that (a program that opens a transport without it) starts it here, once.
void ensure_started() {
    static const bool started = [] {
        WSADATA data{};
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    (void)started;
}

// A message-based entry point of the socket layer, by its published GUID.
template <typename Fn> long look_up(SOCKET s, GUID guid, Fn *entry) {
    DWORD returned = 0;
    *entry = nullptr;
    if (WSAIoctl(s, SIO_GET_EXTENSION_FUNCTION_POINTER, &guid, sizeof guid, entry, sizeof *entry,
                 &returned, nullptr, nullptr) != 0 ||
        *entry == nullptr) {
        *entry = nullptr;
        const long error = WSAGetLastError();
        return error != 0 ? error : WSAEOPNOTSUPP;
    }
    return 0;
}

} // namespace

int vl_net_inet_aton(const char *text, struct in_addr *address) noexcept {
    if (!text)
        return 0;
    const unsigned long value = inet_addr(text);
    // inet_addr answers INADDR_NONE for the broadcast address too.
    if (value == INADDR_NONE && std::strcmp(text, "255.255.255.255") != 0)
        return 0;
    address->s_addr = value;
    return 1;
}

int vl_net_socket(int family, int type, int protocol) noexcept {
    ensure_started();
    const SOCKET s = WSASocketW(family, type, protocol, nullptr, 0,
                                WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (s == INVALID_SOCKET)
        return failed(vl_net_invalid);
    return static_cast<int>(s);
}

int vl_net_close(int sock) noexcept {
    return closesocket(as_socket(sock)) == 0 ? 0 : failed(-1);
}

int vl_net_set_nonblocking(int sock, bool on) noexcept {
    u_long mode = on ? 1 : 0;
    return ioctlsocket(as_socket(sock), FIONBIO, &mode) == 0 ? 0 : failed(-1);
}

int vl_net_bind(int sock, const struct sockaddr *address, socklen_t length) noexcept {
    return bind(as_socket(sock), address, length) == 0 ? 0 : failed(-1);
}

int vl_net_listen(int sock, int backlog) noexcept {
    return listen(as_socket(sock), backlog) == 0 ? 0 : failed(-1);
}

int vl_net_connect(int sock, const struct sockaddr *address, socklen_t length) noexcept {
    if (connect(as_socket(sock), address, length) == 0)
        return 0;
    failed(-1);
    // A non-blocking connect under way reports "would block" here.
    if (errno == EWOULDBLOCK)
        errno = EINPROGRESS;
    return -1;
}

int vl_net_accept(int sock, struct sockaddr *address, socklen_t *length) noexcept {
    // Accepted sockets inherit the listening socket's attributes, the
    // non-inheritable flag among them; the blocking mode is set here.
    const SOCKET s = accept(as_socket(sock), address, length);
    if (s == INVALID_SOCKET)
        return failed(-1);
    u_long mode = 1;
    if (ioctlsocket(s, FIONBIO, &mode) != 0) {
        failed(0);
        closesocket(s);
        return -1;
    }
    return static_cast<int>(s);
}

int vl_net_getsockname(int sock, struct sockaddr *address, socklen_t *length) noexcept {
    return getsockname(as_socket(sock), address, length) == 0 ? 0 : failed(-1);
}

int vl_net_setsockopt(int sock, int level, int name, const void *value, socklen_t length) noexcept {
    // SO_REUSEADDR lets another socket take a bound port over on Windows;
    // a listener there needs no help to bind again after a restart.
    if (level == SOL_SOCKET && name == SO_REUSEADDR)
        return 0;
    return setsockopt(as_socket(sock), level, name, static_cast<const char *>(value), length) == 0
               ? 0
               : failed(-1);
}

int vl_net_getsockopt(int sock, int level, int name, void *value, socklen_t *length) noexcept {
    return getsockopt(as_socket(sock), level, name, static_cast<char *>(value), length) == 0
               ? 0
               : failed(-1);
}

ssize_t vl_net_recv(int sock, void *buffer, size_t size) noexcept {
    const int rc = recv(as_socket(sock), static_cast<char *>(buffer), as_length(size), 0);
    return rc == SOCKET_ERROR ? failed<ssize_t>(-1) : rc;
}

ssize_t vl_net_send(int sock, const void *buffer, size_t size) noexcept {
    // Windows Sockets raise no signal; the socket's own mode decides waiting.
    const int rc = send(as_socket(sock), static_cast<const char *>(buffer), as_length(size), 0);
    return rc == SOCKET_ERROR ? failed<ssize_t>(-1) : rc;
}

ssize_t vl_net_recvfrom(int sock, void *buffer, size_t size, struct sockaddr *from,
                        socklen_t *from_length) noexcept {
    const int rc = recvfrom(as_socket(sock), static_cast<char *>(buffer), as_length(size), 0, from,
                            from_length);
    return rc == SOCKET_ERROR ? failed<ssize_t>(-1) : rc;
}

ssize_t vl_net_sendto(int sock, const void *buffer, size_t size, const struct sockaddr *to,
                      socklen_t to_length) noexcept {
    const int rc =
        to ? sendto(as_socket(sock), static_cast<const char *>(buffer), as_length(size), 0, to,
                    to_length)
           : send(as_socket(sock), static_cast<const char *>(buffer), as_length(size), 0);
    return rc == SOCKET_ERROR ? failed<ssize_t>(-1) : rc;
}

int vl_net_poll(vl_pollfd *fds, size_t count, int timeout_ms) noexcept {
    const int rc = WSAPoll(fds, static_cast<ULONG>(count), timeout_ms);
    return rc == SOCKET_ERROR ? failed(-1) : rc;
}

int vl_net_select(int nfds, fd_set *readfds, fd_set *writefds, fd_set *exceptfds,
                  struct timeval *timeout) noexcept {
    // Windows Sockets refuse a select without any socket: that is a sleep.
    const auto empty = [](const fd_set *s) { return !s || s->fd_count == 0; };
    if (empty(readfds) && empty(writefds) && empty(exceptfds)) {
        vl_net_sleep(timeout);
        return 0;
    }
    const int rc = select(nfds, readfds, writefds, exceptfds, timeout);
    return rc == SOCKET_ERROR ? failed(-1) : rc;
}

void vl_net_sleep(struct timeval *timeout) noexcept {
    if (!timeout) {
        Sleep(INFINITE);
        return;
    }
    const long long ms = static_cast<long long>(timeout->tv_sec) * 1000 + timeout->tv_usec / 1000;
    Sleep(ms > 0 ? static_cast<DWORD>(ms) : 0);
}

int vl_net_probe_message_calls(vl_net_message_calls *found) noexcept {
    receive_message = nullptr;
    send_message = nullptr;
    const int s = vl_net_socket(AF_INET, SOCK_DGRAM, 0);
    if (s < 0)
        return -1;
    const long receive_error = look_up(as_socket(s), WSAID_WSARECVMSG, &receive_message);
    const long send_error = look_up(as_socket(s), WSAID_WSASENDMSG, &send_message);
    closesocket(as_socket(s));
    if (found) {
        found->receive_error = receive_error;
        found->send_error = send_error;
    }
    return 0;
}

bool vl_net_have_receive_message() noexcept {
    return receive_message != nullptr;
}

bool vl_net_have_send_message() noexcept {
    return send_message != nullptr;
}

int vl_net_want_destination(int sock) noexcept {
    const DWORD on = 1;
    return vl_net_setsockopt(sock, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
}

ssize_t vl_net_recv_with_destination(int sock, void *buffer, size_t size, struct sockaddr_in *from,
                                     struct in_addr *local_address, int *if_index,
                                     bool *have_destination) noexcept {
    *have_destination = false;
    if (!receive_message) {
        errno = EOPNOTSUPP;
        return -1;
    }
    char control[WSA_CMSG_SPACE(sizeof(IN_PKTINFO))] = {};
    WSABUF data{static_cast<ULONG>(as_length(size)), static_cast<char *>(buffer)};
    WSAMSG message{};
    message.name = reinterpret_cast<sockaddr *>(from);
    message.namelen = sizeof *from;
    message.lpBuffers = &data;
    message.dwBufferCount = 1;
    message.Control.buf = control;
    message.Control.len = sizeof control;
    DWORD received = 0;
    if (receive_message(as_socket(sock), &message, &received, nullptr, nullptr) != 0) {
        // A datagram larger than the buffer arrives cut, as recvfrom's does.
        if (WSAGetLastError() != WSAEMSGSIZE)
            return failed<ssize_t>(-1);
    }
    for (WSACMSGHDR *item = WSA_CMSG_FIRSTHDR(&message); item != nullptr;
         item = WSA_CMSG_NXTHDR(&message, item)) {
        if (item->cmsg_level != IPPROTO_IP || item->cmsg_type != IP_PKTINFO)
            continue;
        IN_PKTINFO info{};
        std::memcpy(&info, WSA_CMSG_DATA(item), sizeof info);
        *local_address = info.ipi_addr;
        *if_index = static_cast<int>(info.ipi_ifindex);
        *have_destination = true;
    }
    return static_cast<ssize_t>(received);
}

ssize_t vl_net_send_from(int sock, const void *buffer, size_t size, const struct sockaddr_in &to,
                         const struct in_addr &from, int if_index) noexcept {
    if (!send_message) {
        errno = EOPNOTSUPP;
        return -1;
    }
    char control[WSA_CMSG_SPACE(sizeof(IN_PKTINFO))] = {};
    WSABUF data{static_cast<ULONG>(as_length(size)),
                const_cast<char *>(static_cast<const char *>(buffer))};
    WSAMSG message{};
    message.name = reinterpret_cast<sockaddr *>(const_cast<sockaddr_in *>(&to));
    message.namelen = sizeof to;
    message.lpBuffers = &data;
    message.dwBufferCount = 1;
    message.Control.buf = control;
    message.Control.len = sizeof control;
    WSACMSGHDR *item = WSA_CMSG_FIRSTHDR(&message);
    item->cmsg_level = IPPROTO_IP;
    item->cmsg_type = IP_PKTINFO;
    item->cmsg_len = WSA_CMSG_LEN(sizeof(IN_PKTINFO));
    IN_PKTINFO info{};
    info.ipi_addr = from;
    info.ipi_ifindex = static_cast<ULONG>(if_index);
    std::memcpy(WSA_CMSG_DATA(item), &info, sizeof info);
    DWORD sent = 0;
    if (send_message(as_socket(sock), &message, 0, &sent, nullptr, nullptr) != 0)
        return failed<ssize_t>(-1);
    return static_cast<ssize_t>(sent);
}

int vl_net_recv_batch(int sock, vl_net_datagram *items, size_t count) noexcept {
    // Windows Sockets have no multi-message receive: one call per datagram,
    // the later ones only while the socket says more is waiting, so that a
    // blocking socket never waits here.
    size_t got = 0;
    for (; got < count; ++got) {
        if (got > 0) {
            u_long waiting = 0;
            if (ioctlsocket(as_socket(sock), FIONREAD, &waiting) != 0 || waiting == 0)
                break;
        }
        vl_net_datagram &item = items[got];
        const ssize_t rc = vl_net_recv_with_destination(sock, item.buffer, item.size, &item.from,
                                                        &item.local_address, &item.if_index,
                                                        &item.have_destination);
        if (rc < 0) {
            if (got == 0)
                return -1;
            break;
        }
        item.length = static_cast<size_t>(rc);
    }
    return static_cast<int>(got);
}
