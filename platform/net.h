// Sockets: the system headers of the platform's socket layer, and the calls
// the library makes on sockets.
//
// Descriptors are ints on both platforms (a Windows SOCKET is an index that
// fits). Every call here that fails leaves its reason in errno with the
// usual <cerrno> names (EINTR, EWOULDBLOCK, EINPROGRESS, ...), so that the
// library tests one set of codes whatever the socket layer reports.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/types.h>

#include <varlune/platform_types.h>

#ifndef _WIN32
#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#endif

// Reads an IPv4 address text in any of the classic forms (a.b.c.d, a.b.c,
// a.b, a; octal and hexadecimal parts): nonzero on success.
int vl_net_inet_aton(const char *text, struct in_addr *address) noexcept;

// A descriptor that is no socket.
constexpr int vl_net_invalid = -1;

// A close-on-exec (non-inheritable) socket; vl_net_invalid on failure.
int vl_net_socket(int family, int type, int protocol) noexcept;
int vl_net_close(int sock) noexcept;
int vl_net_set_nonblocking(int sock, bool on) noexcept;

int vl_net_bind(int sock, const struct sockaddr *address, socklen_t length) noexcept;
int vl_net_listen(int sock, int backlog) noexcept;
// A connect on a non-blocking socket that is still under way fails with
// EINPROGRESS.
int vl_net_connect(int sock, const struct sockaddr *address, socklen_t length) noexcept;
// The accepted socket is close-on-exec and non-blocking.
int vl_net_accept(int sock, struct sockaddr *address, socklen_t *length) noexcept;
int vl_net_getsockname(int sock, struct sockaddr *address, socklen_t *length) noexcept;
int vl_net_setsockopt(int sock, int level, int name, const void *value, socklen_t length) noexcept;
int vl_net_getsockopt(int sock, int level, int name, void *value, socklen_t *length) noexcept;

ssize_t vl_net_recv(int sock, void *buffer, size_t size) noexcept;
// A send that never raises a signal for a peer that went away (EPIPE
// instead) and, where the platform has it, never blocks (EWOULDBLOCK).
ssize_t vl_net_send(int sock, const void *buffer, size_t size) noexcept;
ssize_t vl_net_recvfrom(int sock, void *buffer, size_t size, struct sockaddr *from,
                        socklen_t *from_length) noexcept;
ssize_t vl_net_sendto(int sock, const void *buffer, size_t size, const struct sockaddr *to,
                      socklen_t to_length) noexcept;

// Readiness of a few sockets, at most timeout_ms milliseconds (-1: no
// limit). The events are POLLIN and POLLOUT; the count of ready sockets, 0
// on time-out, -1 on failure.
using vl_pollfd = struct pollfd;
int vl_net_poll(vl_pollfd *fds, size_t count, int timeout_ms) noexcept;
inline vl_pollfd vl_net_pollfd(int sock, short events) {
    vl_pollfd p{};
    p.fd = static_cast<decltype(p.fd)>(sock);
    p.events = events;
    return p;
}

// select over the platform's descriptor sets (see fdset.h for their layout).
int vl_net_select(int nfds, fd_set *readfds, fd_set *writefds, fd_set *exceptfds,
                  struct timeval *timeout) noexcept;
// Waits the time given without any socket.
void vl_net_sleep(struct timeval *timeout) noexcept;

// The message-based receive and send with the IPv4 packet information
// (IP_PKTINFO): which local address a datagram reached, and which one a
// datagram leaves from. The probe looks their entry points up once per
// process: 0 each when found, else the system's error code; -1 from the
// probe when no socket could be made to ask with.
struct vl_net_message_calls {
    long receive_error;
    long send_error;
};
int vl_net_probe_message_calls(vl_net_message_calls *found) noexcept;
bool vl_net_have_receive_message() noexcept;
bool vl_net_have_send_message() noexcept;

// Asks a socket for the packet information of the datagrams it receives.
int vl_net_want_destination(int sock) noexcept;

// Receives one datagram with the message-based call. *from gets the sender;
// when the datagram carried its packet information, *local_address gets the
// address it reached, *if_index the interface, and *have_destination true.
ssize_t vl_net_recv_with_destination(int sock, void *buffer, size_t size, struct sockaddr_in *from,
                                     struct in_addr *local_address, int *if_index,
                                     bool *have_destination) noexcept;
// Sends one datagram to `to` whose packet information names the local
// address (and interface) it leaves from.
ssize_t vl_net_send_from(int sock, const void *buffer, size_t size, const struct sockaddr_in &to,
                         const struct in_addr &from, int if_index) noexcept;

// One datagram of a batch receive: the caller sets buffer and size, the
// receive fills in the rest as vl_net_recv_with_destination does.
struct vl_net_datagram {
    void *buffer;
    size_t size;
    size_t length; // octets received, at most size (a longer datagram arrives cut)
    struct sockaddr_in from;
    struct in_addr local_address;
    int if_index;
    bool have_destination;
};

// Receives up to count datagrams already waiting on a socket that select
// reported readable, with the message-based call and their packet
// information. Where the system has recvmmsg one call takes them all;
// elsewhere (and on Windows) one call per datagram, stopping at the first
// that is not there yet. The count received (at least 1), or -1 with errno
// (EWOULDBLOCK when nothing was waiting after all).
int vl_net_recv_batch(int sock, vl_net_datagram *items, size_t count) noexcept;
