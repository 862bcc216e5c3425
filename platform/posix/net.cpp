// Sockets on BSD sockets: recvmsg/sendmsg carry IP_PKTINFO, fcntl sets the
// blocking mode, and errno is the socket layer's own.
#include "net.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Room for exactly one IP_PKTINFO item, aligned as the CMSG macros expect.
union pktinfo_control {
    char buffer[CMSG_SPACE(sizeof(struct in_pktinfo))];
    struct cmsghdr align;
};

bool have_recvmsg = false;
bool have_sendmsg = false;

} // namespace

int vl_net_inet_aton(const char *text, struct in_addr *address) noexcept {
    return inet_aton(text, address);
}

int vl_net_socket(int family, int type, int protocol) noexcept {
    return socket(family, type | SOCK_CLOEXEC, protocol);
}

int vl_net_close(int sock) noexcept {
    return close(sock);
}

int vl_net_set_nonblocking(int sock, bool on) noexcept {
    const int flags = fcntl(sock, F_GETFL, 0);
    if (flags < 0)
        return -1;
    return fcntl(sock, F_SETFL, on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK));
}

int vl_net_bind(int sock, const struct sockaddr *address, socklen_t length) noexcept {
    return bind(sock, address, length);
}

int vl_net_listen(int sock, int backlog) noexcept {
    return listen(sock, backlog);
}

int vl_net_connect(int sock, const struct sockaddr *address, socklen_t length) noexcept {
    return connect(sock, address, length);
}

int vl_net_accept(int sock, struct sockaddr *address, socklen_t *length) noexcept {
    return accept4(sock, address, length, SOCK_CLOEXEC | SOCK_NONBLOCK);
}

int vl_net_getsockname(int sock, struct sockaddr *address, socklen_t *length) noexcept {
    return getsockname(sock, address, length);
}

int vl_net_setsockopt(int sock, int level, int name, const void *value, socklen_t length) noexcept {
    return setsockopt(sock, level, name, value, length);
}

int vl_net_getsockopt(int sock, int level, int name, void *value, socklen_t *length) noexcept {
    return getsockopt(sock, level, name, value, length);
}

ssize_t vl_net_recv(int sock, void *buffer, size_t size) noexcept {
    return recv(sock, buffer, size, 0);
}

ssize_t vl_net_send(int sock, const void *buffer, size_t size) noexcept {
    return send(sock, buffer, size, MSG_NOSIGNAL | MSG_DONTWAIT);
}

ssize_t vl_net_recvfrom(int sock, void *buffer, size_t size, struct sockaddr *from,
                        socklen_t *from_length) noexcept {
    return recvfrom(sock, buffer, size, 0, from, from_length);
}

ssize_t vl_net_sendto(int sock, const void *buffer, size_t size, const struct sockaddr *to,
                      socklen_t to_length) noexcept {
    return sendto(sock, buffer, size, 0, to, to_length);
}

int vl_net_poll(vl_pollfd *fds, size_t count, int timeout_ms) noexcept {
    return poll(fds, static_cast<nfds_t>(count), timeout_ms);
}

int vl_net_select(int nfds, fd_set *readfds, fd_set *writefds, fd_set *exceptfds,
                  struct timeval *timeout) noexcept {
    return select(nfds, readfds, writefds, exceptfds, timeout);
}

void vl_net_sleep(struct timeval *timeout) noexcept {
    select(0, nullptr, nullptr, nullptr, timeout);
}

int vl_net_probe_message_calls(vl_net_message_calls *found) noexcept {
    // The message-based calls are part of every Linux socket layer; a socket
    // that cannot be made at all leaves the plain calls in use.
    const int s = vl_net_socket(AF_INET, SOCK_DGRAM, 0);
    if (s < 0) {
        have_recvmsg = have_sendmsg = false;
        return -1;
    }
    close(s);
    have_recvmsg = have_sendmsg = true;
    if (found) {
        found->receive_error = 0;
        found->send_error = 0;
    }
    return 0;
}

bool vl_net_have_receive_message() noexcept {
    return have_recvmsg;
}

bool vl_net_have_send_message() noexcept {
    return have_sendmsg;
}

int vl_net_want_destination(int sock) noexcept {
    const int on = 1;
    return setsockopt(sock, IPPROTO_IP, IP_PKTINFO, &on, sizeof on);
}

ssize_t vl_net_recv_with_destination(int sock, void *buffer, size_t size, struct sockaddr_in *from,
                                     struct in_addr *local_address, int *if_index,
                                     bool *have_destination) noexcept {
    pktinfo_control control{};
    iovec vector{buffer, size};
    msghdr message{};
    message.msg_name = from;
    message.msg_namelen = sizeof *from;
    message.msg_iov = &vector;
    message.msg_iovlen = 1;
    message.msg_control = control.buffer;
    message.msg_controllen = sizeof control.buffer;
    *have_destination = false;
    const ssize_t rc = recvmsg(sock, &message, 0);
    if (rc < 0)
        return rc;
    for (cmsghdr *item = CMSG_FIRSTHDR(&message); item != nullptr;
         item = CMSG_NXTHDR(&message, item)) {
        if (item->cmsg_level != IPPROTO_IP || item->cmsg_type != IP_PKTINFO)
            continue;
        in_pktinfo info{};
        std::memcpy(&info, CMSG_DATA(item), sizeof info);
        *local_address = info.ipi_addr;
        *if_index = info.ipi_ifindex;
        *have_destination = true;
    }
    return rc;
}

ssize_t vl_net_send_from(int sock, const void *buffer, size_t size, const struct sockaddr_in &to,
                         const struct in_addr &from, int if_index) noexcept {
    pktinfo_control control{};
    iovec vector{const_cast<void *>(buffer), size};
    msghdr message{};
    message.msg_name = const_cast<sockaddr_in *>(&to);
    message.msg_namelen = sizeof to;
    message.msg_iov = &vector;
    message.msg_iovlen = 1;
    message.msg_control = control.buffer;
    message.msg_controllen = sizeof control.buffer;
    cmsghdr *item = CMSG_FIRSTHDR(&message);
    item->cmsg_level = IPPROTO_IP;
    item->cmsg_type = IP_PKTINFO;
    item->cmsg_len = CMSG_LEN(sizeof(struct in_pktinfo));
    in_pktinfo info{};
    info.ipi_ifindex = if_index;
    info.ipi_spec_dst = from;
    std::memcpy(CMSG_DATA(item), &info, sizeof info);
    return sendmsg(sock, &message, 0);
}

namespace {

// The packet information of one received message, when it carried any.
void read_destination(msghdr &message, vl_net_datagram &item) {
    item.have_destination = false;
    for (cmsghdr *c = CMSG_FIRSTHDR(&message); c != nullptr; c = CMSG_NXTHDR(&message, c)) {
        if (c->cmsg_level != IPPROTO_IP || c->cmsg_type != IP_PKTINFO)
            continue;
        in_pktinfo info{};
        std::memcpy(&info, CMSG_DATA(c), sizeof info);
        item.local_address = info.ipi_addr;
        item.if_index = info.ipi_ifindex;
        item.have_destination = true;
    }
}

} // namespace

int vl_net_recv_batch(int sock, vl_net_datagram *items, size_t count) noexcept {
    // Enough for any batch the library asks for; more is taken next time.
    constexpr size_t most = 64;
    if (count > most)
        count = most;
    if (count == 0)
        return 0;
    pktinfo_control controls[most];
    iovec vectors[most];
#if defined(__linux__)
    mmsghdr messages[most];
    std::memset(messages, 0, count * sizeof messages[0]);
    for (size_t i = 0; i < count; ++i) {
        vectors[i] = iovec{items[i].buffer, items[i].size};
        msghdr &m = messages[i].msg_hdr;
        m.msg_name = &items[i].from;
        m.msg_namelen = sizeof items[i].from;
        m.msg_iov = &vectors[i];
        m.msg_iovlen = 1;
        m.msg_control = controls[i].buffer;
        m.msg_controllen = sizeof controls[i].buffer;
    }
    // Never waits: the first datagram is there (select said so), and the
    // others are taken only when they have already arrived.
    const int got = recvmmsg(sock, messages, static_cast<unsigned>(count), MSG_DONTWAIT, nullptr);
    if (got <= 0)
        return got < 0 ? -1 : 0;
    for (int i = 0; i < got; ++i) {
        items[i].length = messages[i].msg_len;
        read_destination(messages[i].msg_hdr, items[i]);
    }
    return got;
#else
    // One call per datagram, until one is not there yet.
    size_t got = 0;
    for (; got < count; ++got) {
        vectors[got] = iovec{items[got].buffer, items[got].size};
        msghdr m{};
        m.msg_name = &items[got].from;
        m.msg_namelen = sizeof items[got].from;
        m.msg_iov = &vectors[got];
        m.msg_iovlen = 1;
        m.msg_control = controls[got].buffer;
        m.msg_controllen = sizeof controls[got].buffer;
        const ssize_t rc = recvmsg(sock, &m, MSG_DONTWAIT);
        if (rc < 0) {
            if (got == 0)
                return -1;
            break;
        }
        items[got].length = static_cast<size_t>(rc);
        read_destination(m, items[got]);
    }
    return static_cast<int>(got);
#endif
}
