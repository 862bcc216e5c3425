// The udp transport domain: one SNMP message per UDP datagram over IPv4.
//
// A server socket serves many peers, so every datagram carries its own
// address pair (sender, the local address it reached, the interface), and
// the reply goes back through that pair with IP_PKTINFO: on a host with
// several addresses it leaves from the address the request was sent to,
// which is where the manager expects it from.
#include <cerrno>
#include <cstring>
#include <string>

#include <varlune/debug.h>
#include <varlune/default_store.h>
#include <varlune/logging.h>
#include <varlune/tools.h>
#include <varlune/transport.h>

#include "engine/engine_owners.h"
#include "net.h"
#include "engine/transport_spi.h"
#include "transports/ipv4_internal.h"

extern "C" {
const oid varluneUDPDomain[VARLUNE_UDP_DOMAIN_LEN] = {1, 3, 6, 1, 6, 1, 1};
const size_t varluneUDPDomain_len = VARLUNE_UDP_DOMAIN_LEN;
}

namespace varlune::udp {

namespace {

using namespace varlune::ipv4;

varlune_tdomain udp_domain;

// The traces of one received datagram, and where it came to: the local
// address comes from its packet information, so no call per datagram asks
// the socket. A socket that gave none (bound to one address, or no
// message-based call) keeps the bound address, read once at open.
void note_received(const varlune_transport *t, ipv4_address_pair *pair, bool have_destination,
                   const in_addr &destination, int if_index, int length) noexcept {
    if (have_destination) {
        pair->local.sin_addr = destination;
        pair->if_index = if_index;
        VARLUNE_DEBUGMSGTL("udpbase:recv", "got destination (local) addr %s, iface %d\n",
                           dotted(destination).c_str(), pair->if_index);
    }
    // Formatting the peer costs more than the rest of the receive: only
    // for the trace.
    if (snmp_get_do_debugging()) {
        char *peer = format_address("UDP", t, pair, VARLUNE_IPV4_PAIR_SIZE);
        VARLUNE_DEBUGMSGTL("varlune_udp", "recvfrom fd %d got %d bytes (from %s)\n", t->sock,
                           length, peer != nullptr ? peer : "[NIL]");
        varlune_free(peer);
    }
}

void note_receive_error(const varlune_transport *t) noexcept {
    const int error = errno;
    VARLUNE_DEBUGMSGTL("varlune_udp", "recvfrom fd %d err %d (\"%s\")\n", t->sock, error,
                       std::strerror(error));
    errno = error;
}

// The local end of a new pair before its packet information is read. A
// server transport knows its bound address from the open (the port the
// system chose among it); a client's socket gets its address only with its
// first send, so it is asked.
void start_pair(const varlune_transport *t, ipv4_address_pair *pair) noexcept {
    sockaddr_in bound{};
    if (t->local != nullptr && address_from_octets(t->local, size_t(t->local_length), &bound)) {
        pair->local = bound;
        return;
    }
    socklen_t length = sizeof pair->local;
    if (vl_net_getsockname(t->sock, reinterpret_cast<sockaddr *>(&pair->local), &length) != 0)
        varlune_assert_failed("r2 == 0", __FILE__, __LINE__);
}

int udp_base_recv(varlune_transport *t, void *buf, size_t size, void **opaque,
                  int32_t *opaque_length) noexcept {
    if (t == nullptr || t->sock < 0)
        return -1;
    auto *pair = static_cast<ipv4_address_pair *>(varlune_calloc(1, sizeof(ipv4_address_pair)));
    if (pair == nullptr) {
        if (opaque != nullptr)
            *opaque = nullptr;
        if (opaque_length != nullptr)
            *opaque_length = 0;
        return -1;
    }

    ssize_t rc = -1;
    bool have_destination = false;
    in_addr destination{};
    int if_index = 0;
    do {
        if (vl_net_have_receive_message()) {
            rc = vl_net_recv_with_destination(t->sock, buf, size, &pair->remote, &destination,
                                              &if_index, &have_destination);
        } else {
            socklen_t from_length = sizeof pair->remote;
            rc = vl_net_recvfrom(t->sock, buf, size, reinterpret_cast<sockaddr *>(&pair->remote),
                                 &from_length);
        }
    } while (rc < 0 && errno == EINTR);

    if (rc >= 0) {
        start_pair(t, pair);
        note_received(t, pair, have_destination, destination, if_index, int(rc));
    } else {
        note_receive_error(t);
    }

    if (opaque != nullptr && opaque_length != nullptr) {
        *opaque = pair;
        *opaque_length = VARLUNE_IPV4_PAIR_SIZE;
    } else {
        varlune_free(pair);
    }
    return rc < 0 ? -1 : int(rc);
}

int udp_base_send(varlune_transport *t, const void *buf, size_t size, void **opaque,
                  int32_t *opaque_length) noexcept {
    ipv4_address_pair pair{};
    bool have_pair = false;
    if (opaque != nullptr && *opaque != nullptr && opaque_length != nullptr &&
        (*opaque_length == VARLUNE_IPV4_PAIR_SIZE || *opaque_length == VARLUNE_SOCKADDR_IN_SIZE)) {
        std::memcpy(&pair, *opaque, size_t(*opaque_length));
        have_pair = true;
    } else if (t != nullptr && t->data != nullptr && t->data_length == VARLUNE_IPV4_PAIR_SIZE) {
        std::memcpy(&pair, t->data, sizeof pair);
        have_pair = true;
    }
    if (!have_pair || t == nullptr || t->sock < 0)
        return -1;

    ssize_t rc = -1;
    do {
        if (vl_net_have_send_message() && pair.local.sin_addr.s_addr != htonl(INADDR_ANY)) {
            // The address texts only for the trace (its arguments are not
            // evaluated while it is off).
            VARLUNE_DEBUGMSGTL("udpbase:sendto", "sending from [%d] %s\n", pair.if_index,
                               dotted(pair.local.sin_addr).c_str());
            rc = vl_net_send_from(t->sock, buf, size, pair.remote, pair.local.sin_addr,
                                  pair.if_index);
            if (rc >= 0)
                return int(rc);
            if (errno == EINTR)
                continue;
            const int error = errno;
            VARLUNE_DEBUGMSGTL("udpbase:sendto", "sending from [%d] %s failed: %d\n", pair.if_index,
                               dotted(pair.local.sin_addr).c_str(), error);
        }
        rc = vl_net_sendto(t->sock, buf, size, reinterpret_cast<const sockaddr *>(&pair.remote),
                           sizeof pair.remote);
    } while (rc < 0 && errno == EINTR);
    if (rc < 0) {
        const int error = errno;
        VARLUNE_DEBUGMSGTL("varlune_udp", "sendto error, rc %d (errno %d)\n", int(rc), error);
        errno = error;
        return -1;
    }
    return int(rc);
}

char *udp_format_address(varlune_transport *t, const void *opaque, int32_t opaque_length) noexcept {
    return format_address("UDP", t, opaque, opaque_length);
}

// Binds a client socket to the clientaddr setting. An address that cannot
// be read fails the open: a client silently sending from another address
// than the one configured would be refused by agents that check it.
bool bind_client_address(int sock, ipv4_address_pair *pair) noexcept {
    const char *client = varlune_ds_get_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_CLIENT_ADDR);
    if (client == nullptr)
        return true;
    sockaddr_in address{};
    if (varlune_sockaddr_in(&address, client, nullptr) == 0) {
        snmp_log(LOG_ERR, "clientaddr \"%s\" is no usable IPv4 address\n", client);
        return false;
    }
    address.sin_port = 0;
    if (vl_net_bind(sock, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
        const int error = errno;
        VARLUNE_DEBUGMSGTL("varlune_udp", "failed to bind for clientaddr: %d %s\n", error,
                           std::strerror(error));
        return false;
    }
    socklen_t length = sizeof pair->local;
    if (vl_net_getsockname(sock, reinterpret_cast<sockaddr *>(&pair->local), &length) != 0)
        pair->local = address;
    return true;
}

varlune_transport *udp_transport_open(const sockaddr_in &address, int local) noexcept {
    if (address.sin_family != AF_INET)
        return nullptr;
    opening t(static_cast<varlune_transport *>(varlune_calloc(1, sizeof(varlune_transport))));
    if (t == nullptr) {
        varlune_assert_failed("t != ((void *)0)", __FILE__, __LINE__);
        return nullptr;
    }
    t->sock = -1;
    varlune::owned<ipv4_address_pair> pair(
        static_cast<ipv4_address_pair *>(varlune_calloc(1, sizeof(ipv4_address_pair))));
    t->sock = make_socket(SOCK_DGRAM, 0);
    VARLUNE_DEBUGMSGTL("UDPBase", "openned socket %d as local=%d\n", t->sock, local);
    if (pair == nullptr || t->sock < 0)
        return nullptr;
    pair->remote = address;

    socket_buffer_set(t->sock, buffer_kind::send, local != 0, 0);
    socket_buffer_set(t->sock, buffer_kind::receive, local != 0, 0);

    if (local == 0) {
        if (!bind_client_address(t->sock, pair.get()))
            return nullptr;
        t->remote = address_octets(address);
        if (t->remote == nullptr)
            return nullptr;
        t->remote_length = VARLUNE_IPV4_ADDRESS_OCTETS;
        t->data = pair.release();
        t->data_length = VARLUNE_IPV4_PAIR_SIZE;
    } else {
        pair.reset();
        t->local = address_octets(address);
        if (t->local == nullptr)
            return nullptr;
        t->local_length = VARLUNE_IPV4_ADDRESS_OCTETS;
        if (vl_net_want_destination(t->sock) != 0)
            VARLUNE_DEBUGMSGTL("varlune_udp", "couldn't set IP_PKTINFO: %d\n", errno);
        if (vl_net_bind(t->sock, reinterpret_cast<const sockaddr *>(&address), sizeof address) !=
            0) {
            const int error = errno;
            VARLUNE_DEBUGMSGTL("varlune_udp", "failed to bind: %d %s\n", error,
                               std::strerror(error));
            return nullptr;
        }
        // The address the socket really got (the port a request for port 0
        // was given) is what every received datagram reached.
        sockaddr_in bound{};
        socklen_t bound_length = sizeof bound;
        if (address.sin_port == 0 &&
            vl_net_getsockname(t->sock, reinterpret_cast<sockaddr *>(&bound), &bound_length) == 0 &&
            bound.sin_family == AF_INET) {
            u_char *octets = address_octets(bound);
            if (octets == nullptr)
                return nullptr;
            varlune_free(t->local);
            t->local = octets;
        }
    }

    t->domain = varluneUDPDomain;
    t->domain_length = VARLUNE_UDP_DOMAIN_LEN;
    t->msg_max_size = VARLUNE_UDP_MAX_MSG_SIZE;
    t->f_receive = udp_base_recv;
    t->f_send = udp_base_send;
    t->f_close = socket_base_close;
    t->f_format_address = udp_format_address;
    return t.release();
}

} // namespace

bool receives_batches(const varlune_transport *t) noexcept {
    return t != nullptr && t->f_receive == udp_base_recv;
}

int receive_batch(varlune_transport *t, received_datagram *items, int count) noexcept {
    if (t == nullptr || t->sock < 0 || count <= 0)
        return -1;
    if (!vl_net_have_receive_message()) {
        // The plain receive takes one datagram per wake-up.
        items[0].opaque = nullptr;
        items[0].length = udp_base_recv(t, items[0].packet, items[0].size, &items[0].opaque,
                                        &items[0].opaque_length);
        if (items[0].length < 0) {
            varlune_free(items[0].opaque);
            items[0].opaque = nullptr;
            return -1;
        }
        return 1;
    }
    constexpr int most = 64;
    vl_net_datagram received[most];
    if (count > most)
        count = most;
    for (int i = 0; i < count; ++i) {
        received[i] = vl_net_datagram{};
        received[i].buffer = items[i].packet;
        received[i].size = items[i].size;
    }
    int got = -1;
    do
        got = vl_net_recv_batch(t->sock, received, size_t(count));
    while (got < 0 && errno == EINTR);
    if (got < 0) {
        if (errno == EWOULDBLOCK || errno == EAGAIN)
            return 0;
        note_receive_error(t);
        return -1;
    }
    for (int i = 0; i < got; ++i) {
        received_datagram &item = items[i];
        const vl_net_datagram &d = received[i];
        item.length = int(d.length);
        auto *pair = static_cast<ipv4_address_pair *>(varlune_calloc(1, sizeof(ipv4_address_pair)));
        item.opaque = pair;
        item.opaque_length = pair != nullptr ? VARLUNE_IPV4_PAIR_SIZE : 0;
        // Without the memory for its address the datagram cannot be
        // answered: the caller drops it.
        if (pair == nullptr)
            continue;
        pair->remote = d.from;
        start_pair(t, pair);
        note_received(t, pair, d.have_destination, d.local_address, d.if_index, item.length);
    }
    return got;
}

void base_probe() noexcept {
    vl_net_message_calls found{};
    if (vl_net_probe_message_calls(&found) != 0) {
        varlune_assert_failed("s != (-1)", __FILE__, __LINE__);
        return;
    }
    if (found.receive_error != 0)
        VARLUNE_DEBUGMSGTL("varlune_udp", "WSARecvMsg() not found (errno %ld)\n",
                           found.receive_error);
    if (found.send_error != 0)
        VARLUNE_DEBUGMSGTL("varlune_udp", "WSASendMsg() not found (errno %ld)\n", found.send_error);
}

void domain_register() noexcept {
    register_domain(&udp_domain, varluneUDPDomain, VARLUNE_UDP_DOMAIN_LEN, "udp",
                    create_from_octets<udp_transport_open>, create_from_text<udp_transport_open>);
}

} // namespace varlune::udp

extern "C" void varlune_udp6_agent_config_tokens_register(void) VARLUNE_NOEXCEPT {}
