// The tcp transport domain: SNMP messages back to back on TCP connections
// over IPv4. A client transport is one connection to an agent; a server
// transport listens, and every accepted connection becomes a transport of
// its own (a copy of the listening one with the new socket).
//
// One peer must not be able to stall the process that serves many: accepted
// connections are non-blocking, and a send that the peer does not take
// within a bounded wait closes that connection.
#include <cerrno>
#include <chrono>
#include <cstring>

#include <varlune/debug.h>
#include <varlune/logging.h>
#include <varlune/tools.h>
#include <varlune/transport.h>

#include "engine/engine_owners.h"
#include "engine/transport_spi.h"
#include "net.h"
#include "transports/ipv4_internal.h"
#include "transports/stream_internal.h"

extern "C" {
const oid varlune_snmpTCPDomain[VARLUNE_TCP_DOMAIN_LEN] = {1, 3, 6, 1, 2, 1, 100, 1, 5};
}

namespace varlune::tcp {

namespace {

using namespace varlune::ipv4;
using clock = std::chrono::steady_clock;

constexpr int kListenBacklog = 5;
constexpr std::chrono::milliseconds kDefaultSendWait{5000};

std::chrono::milliseconds send_wait = kDefaultSendWait;

varlune_tdomain tcp_domain;

} // namespace

int tcp_base_recv(varlune_transport *t, void *buf, size_t size, void **opaque,
                  int32_t *opaque_length) noexcept {
    if (t == nullptr || t->sock < 0)
        return -1;
    ssize_t rc = -1;
    do {
        rc = vl_net_recv(t->sock, buf, size);
    } while (rc < 0 && errno == EINTR);
    const int error = errno;
    if (rc < 0)
        VARLUNE_DEBUGMSGTL("varlune_tcpbase", "recv fd %d err %d (\"%s\")\n", t->sock, error,
                           std::strerror(error));
    else
        VARLUNE_DEBUGMSGTL("varlune_tcpbase", "recv fd %d got %d bytes\n", t->sock, int(rc));
    // A stream's messages all come from the peer the connection was made
    // with: every one carries a copy of that address pair.
    if (opaque != nullptr && opaque_length != nullptr) {
        *opaque = nullptr;
        *opaque_length = 0;
        if (t->data != nullptr && t->data_length > 0) {
            *opaque = varlune_memdup(t->data, size_t(t->data_length));
            if (*opaque != nullptr)
                *opaque_length = t->data_length;
        }
    }
    // The caller tells "nothing yet" (EAGAIN) from a failure by errno.
    errno = error;
    return rc < 0 ? -1 : int(rc);
}

// Waits until the socket takes more octets or the deadline passes: true
// when it may be written.
static bool wait_writable(int sock, clock::time_point deadline) {
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock::now());
        if (left.count() <= 0)
            return false;
        vl_pollfd p{};
        p.fd = sock;
        p.events = POLLOUT;
        const int rc = vl_net_poll(&p, 1, int(left.count()));
        if (rc > 0)
            return true;
        if (rc == 0)
            return false;
        if (errno != EINTR)
            return false;
    }
}

int tcp_base_send(varlune_transport *t, const void *buf, size_t size, void **, int32_t *) noexcept {
    if (t == nullptr || t->sock < 0)
        return -1;
    // The whole message goes out, or the stream would lose its framing; a
    // peer that went away gives EPIPE instead of a signal. A peer that stops
    // reading gets a bounded wait and then loses its connection: a half-sent
    // message leaves nothing else to do with it.
    const auto *octets = static_cast<const u_char *>(buf);
    const clock::time_point deadline = clock::now() + send_wait;
    size_t sent = 0;
    while (sent < size) {
        const ssize_t rc = vl_net_send(t->sock, octets + sent, size - sent);
        if (rc >= 0) {
            sent += size_t(rc);
            continue;
        }
        if (errno == EINTR)
            continue;
        if ((errno == EAGAIN || errno == EWOULDBLOCK) && wait_writable(t->sock, deadline))
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            snmp_log(LOG_WARNING, "closing connection %d: the peer takes no data\n", t->sock);
            socket_base_close(t);
            errno = ETIMEDOUT;
        }
        return -1;
    }
    return int(sent);
}

namespace {

char *tcp_format_address(varlune_transport *t, const void *opaque, int32_t opaque_length) noexcept {
    return format_address("TCP", t, opaque, opaque_length);
}

int tcp_accept(varlune_transport *t) noexcept {
    varlune::owned<ipv4_address_pair> pair(
        static_cast<ipv4_address_pair *>(varlune_calloc(1, sizeof(ipv4_address_pair))));
    if (pair == nullptr) {
        VARLUNE_DEBUGMSGTL("varlune_tcp", "accept: malloc failed\n");
        return -1;
    }
    if (t == nullptr || t->sock < 0)
        return -1;
    socklen_t length = sizeof pair->remote;
    const int sock = vl_net_accept(t->sock, reinterpret_cast<sockaddr *>(&pair->remote), &length);
    if (sock < 0) {
        const int error = errno;
        VARLUNE_DEBUGMSGTL("varlune_tcp", "accept failed rc %d errno %d \"%s\"\n", sock, error,
                           std::strerror(error));
        errno = error;
        return -1;
    }
    varlune_free(t->data);
    t->data = pair.release();
    t->data_length = VARLUNE_IPV4_PAIR_SIZE;
    varlune::owned<char> peer(format_address("TCP", t, t->data, VARLUNE_IPV4_PAIR_SIZE));
    VARLUNE_DEBUGMSGTL("varlune_tcp", "accept succeeded (from %s)\n",
                       peer != nullptr ? peer.get() : "[NIL]");

    socket_buffer_set(sock, buffer_kind::send, true, 0);
    socket_buffer_set(sock, buffer_kind::receive, true, 0);
    return sock;
}

varlune_transport *tcp_transport_open(const sockaddr_in &address, int local) noexcept {
    if (address.sin_family != AF_INET)
        return nullptr;
    opening t(static_cast<varlune_transport *>(varlune_calloc(1, sizeof(varlune_transport))));
    if (t == nullptr)
        return nullptr;
    t->sock = -1;
    auto *pair = static_cast<ipv4_address_pair *>(varlune_calloc(1, sizeof(ipv4_address_pair)));
    if (pair == nullptr)
        return nullptr;
    pair->remote = address;
    t->data = pair;
    t->data_length = VARLUNE_IPV4_PAIR_SIZE;
    t->domain = varlune_snmpTCPDomain;
    t->domain_length = VARLUNE_TCP_DOMAIN_LEN;

    t->sock = make_socket(SOCK_STREAM, IPPROTO_TCP);
    if (t->sock < 0)
        return nullptr;
    t->flags = TRANSPORT_FLAG_STREAM;

    if (local != 0) {
        t->flags |= TRANSPORT_FLAG_LISTEN;
        t->local = address_octets(address);
        if (t->local == nullptr)
            return nullptr;
        t->local_length = VARLUNE_IPV4_ADDRESS_OCTETS;
        const int on = 1;
        vl_net_setsockopt(t->sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (vl_net_bind(t->sock, reinterpret_cast<const sockaddr *>(&address), sizeof address) !=
            0) {
            VARLUNE_DEBUGMSGTL("varlune_tcp", "bind failed: %d\n", errno);
            return nullptr;
        }
        // An accept must never wait: select may report a connection that
        // the peer has already given up.
        socket_set_nonblocking(t->sock, true);
        if (vl_net_listen(t->sock, kListenBacklog) != 0)
            return nullptr;
    } else {
        t->remote = address_octets(address);
        if (t->remote == nullptr)
            return nullptr;
        t->remote_length = VARLUNE_IPV4_ADDRESS_OCTETS;
        int rc = -1;
        do {
            rc = vl_net_connect(t->sock, reinterpret_cast<const sockaddr *>(&address),
                                sizeof address);
        } while (rc != 0 && errno == EINTR);
        if (rc != 0) {
            VARLUNE_DEBUGMSGTL("varlune_tcp", "connect failed: %d\n", errno);
            return nullptr;
        }
        socket_buffer_set(t->sock, buffer_kind::send, false, 0);
        socket_buffer_set(t->sock, buffer_kind::receive, false, 0);
    }

    t->msg_max_size = VARLUNE_TCP_MAX_MSG_SIZE;
    t->f_receive = tcp_base_recv;
    t->f_send = tcp_base_send;
    t->f_close = socket_base_close;
    t->f_accept = tcp_accept;
    t->f_format_address = tcp_format_address;
    return t.release();
}

} // namespace

void domain_register() noexcept {
    register_domain(&tcp_domain, varlune_snmpTCPDomain, VARLUNE_TCP_DOMAIN_LEN, "tcp",
                    create_from_octets<tcp_transport_open>, create_from_text<tcp_transport_open>);
}

void set_send_wait(std::chrono::milliseconds wait) noexcept {
    send_wait = wait.count() > 0 ? wait : kDefaultSendWait;
}

} // namespace varlune::tcp
