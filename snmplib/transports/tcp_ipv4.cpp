// The tcp transport domain: SNMP messages back to back on TCP connections
// over IPv4. A client transport is one connection to an agent; a server
// transport listens, and every accepted connection becomes a transport of
// its own (a copy of the listening one with the new socket).
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <varlune/debug.h>
#include <varlune/logging.h>
#include <varlune/tools.h>
#include <varlune/transport.h>

#include "engine/transport_internal.h"

extern "C" {
const oid varlune_snmpTCPDomain[VARLUNE_TCP_DOMAIN_LEN] = {1, 3, 6, 1, 2, 1, 100, 1, 5};
}

namespace varlune::tcp {

namespace {

using namespace varlune::ipv4;

constexpr int kListenBacklog = 5;

varlune_tdomain tcp_domain;

int tcp_base_recv(varlune_transport *t, void *buf, size_t size, void **opaque,
                  int32_t *opaque_length) {
    if (t == nullptr || t->sock < 0)
        return -1;
    ssize_t rc = -1;
    do {
        rc = recv(t->sock, buf, size, 0);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) {
        const int error = errno;
        VARLUNE_DEBUGMSGTL("varlune_tcpbase", "recv fd %d err %d (\"%s\")\n", t->sock, error,
                           std::strerror(error));
        errno = error;
    } else {
        VARLUNE_DEBUGMSGTL("varlune_tcpbase", "recv fd %d got %d bytes\n", t->sock, int(rc));
    }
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
    return rc < 0 ? -1 : int(rc);
}

int tcp_base_send(varlune_transport *t, const void *buf, size_t size, void **, int32_t *) {
    if (t == nullptr || t->sock < 0)
        return -1;
    // The whole message goes out, or the stream would lose its framing; a
    // peer that went away gives EPIPE instead of a signal.
    const auto *octets = static_cast<const u_char *>(buf);
    size_t sent = 0;
    while (sent < size) {
        const ssize_t rc = send(t->sock, octets + sent, size - sent, MSG_NOSIGNAL);
        if (rc < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        sent += size_t(rc);
    }
    return int(sent);
}

char *tcp_format_address(varlune_transport *t, const void *opaque, int32_t opaque_length) {
    return format_address("TCP", t, opaque, opaque_length);
}

int tcp_accept(varlune_transport *t) {
    auto *pair = static_cast<ipv4_address_pair *>(varlune_calloc(1, sizeof(ipv4_address_pair)));
    if (pair == nullptr) {
        VARLUNE_DEBUGMSGTL("varlune_tcp", "accept: malloc failed\n");
        return -1;
    }
    if (t == nullptr || t->sock < 0) {
        varlune_free(pair);
        return -1;
    }
    socklen_t length = sizeof pair->remote;
    const int sock =
        accept4(t->sock, reinterpret_cast<sockaddr *>(&pair->remote), &length, SOCK_CLOEXEC);
    if (sock < 0) {
        const int error = errno;
        VARLUNE_DEBUGMSGTL("varlune_tcp", "accept failed rc %d errno %d \"%s\"\n", sock, error,
                           std::strerror(error));
        varlune_free(pair);
        errno = error;
        return -1;
    }
    varlune_free(t->data);
    t->data = pair;
    t->data_length = VARLUNE_IPV4_PAIR_SIZE;
    char *peer = format_address("TCP", t, pair, VARLUNE_IPV4_PAIR_SIZE);
    VARLUNE_DEBUGMSGTL("varlune_tcp", "accept succeeded (from %s)\n",
                       peer != nullptr ? peer : "[NIL]");
    varlune_free(peer);

    if (socket_set_nonblocking(sock, false) < 0)
        VARLUNE_DEBUGMSGTL("varlune_tcp", "couldn't f_getfl of fd %d\n", sock);
    socket_buffer_set(sock, buffer_kind::send, true, 0);
    socket_buffer_set(sock, buffer_kind::receive, true, 0);
    return sock;
}

varlune_transport *open_failed(varlune_transport *t) {
    if (t->sock >= 0)
        close(t->sock);
    varlune_transport_free(t);
    return nullptr;
}

varlune_transport *tcp_transport_open(const sockaddr_in &address, int local) {
    if (address.sin_family != AF_INET)
        return nullptr;
    auto *t = static_cast<varlune_transport *>(varlune_calloc(1, sizeof(varlune_transport)));
    if (t == nullptr)
        return nullptr;
    t->sock = -1;
    auto *pair = static_cast<ipv4_address_pair *>(varlune_calloc(1, sizeof(ipv4_address_pair)));
    if (pair == nullptr)
        return open_failed(t);
    pair->remote = address;
    t->data = pair;
    t->data_length = VARLUNE_IPV4_PAIR_SIZE;
    t->domain = varlune_snmpTCPDomain;
    t->domain_length = VARLUNE_TCP_DOMAIN_LEN;

    t->sock = make_socket(SOCK_STREAM, IPPROTO_TCP);
    if (t->sock < 0)
        return open_failed(t);
    t->flags = TRANSPORT_FLAG_STREAM;

    if (local != 0) {
        t->flags |= TRANSPORT_FLAG_LISTEN;
        t->local = address_octets(address);
        if (t->local == nullptr)
            return open_failed(t);
        t->local_length = VARLUNE_IPV4_ADDRESS_OCTETS;
        const int on = 1;
        setsockopt(t->sock, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        if (bind(t->sock, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
            VARLUNE_DEBUGMSGTL("varlune_tcp", "bind failed: %d\n", errno);
            return open_failed(t);
        }
        // An accept must never wait: select may report a connection that
        // the peer has already given up.
        socket_set_nonblocking(t->sock, true);
        if (listen(t->sock, kListenBacklog) != 0)
            return open_failed(t);
    } else {
        t->remote = address_octets(address);
        if (t->remote == nullptr)
            return open_failed(t);
        t->remote_length = VARLUNE_IPV4_ADDRESS_OCTETS;
        int rc = -1;
        do {
            rc = connect(t->sock, reinterpret_cast<const sockaddr *>(&address), sizeof address);
        } while (rc != 0 && errno == EINTR);
        if (rc != 0) {
            VARLUNE_DEBUGMSGTL("varlune_tcp", "connect failed: %d\n", errno);
            return open_failed(t);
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
    return t;
}

} // namespace

void domain_register() {
    register_domain(&tcp_domain, varlune_snmpTCPDomain, VARLUNE_TCP_DOMAIN_LEN, "tcp",
                    create_from_octets<tcp_transport_open>, create_from_text<tcp_transport_open>);
}

} // namespace varlune::tcp
