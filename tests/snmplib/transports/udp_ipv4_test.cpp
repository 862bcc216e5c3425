// The udp domain: datagram exchange over loopback, replies that leave from
// the address the request reached, client binding, buffer sizes, address
// texts and peer descriptions.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "net.h"
#include <fcntl.h>
#ifndef _WIN32
#include <net/if.h>
#endif

#include <cstring>
#include <string>

#include <varlune/default_store.h>
#include <varlune/tools.h>
#include <varlune/transport.h>

#include "test_support.h"
#include "engine/tdomain_internal.h"
#include "engine/transport_record_internal.h"
#include "transports/ipv4_internal.h"
#include "engine/transport_test_support.h"

using ::testing::HasSubstr;
using vltest_transport::free_port;
using vltest_transport::loopback;
using vltest_transport::octets_text;
using vltest_transport::sockaddr_text;
using vltest_transport::TransportPtr;

namespace {

class Udp : public vltest_transport::TransportFixture {
  protected:
    uint16_t port_ = free_port(SOCK_DGRAM);
    std::string at(const char *host) const {
        return std::string(host) + ":" + std::to_string(port_);
    }
};

bool readable(int sock) {
    vl_pollfd p = vl_net_pollfd(sock, POLLIN);
    return vl_net_poll(&p, 1, 2000) == 1;
}

struct Received {
    int count = -1;
    ipv4_address_pair pair{};
    std::string bytes;
};

Received receive(varlune_transport *t) {
    Received r;
    if (!readable(t->sock))
        return r;
    char buf[VARLUNE_RECEIVE_BUFFER_SIZE];
    void *opaque = nullptr;
    int32_t opaque_length = 0;
    r.count = t->f_receive(t, buf, sizeof buf, &opaque, &opaque_length);
    EXPECT_EQ(opaque_length, VARLUNE_IPV4_PAIR_SIZE);
    if (opaque != nullptr && opaque_length == VARLUNE_IPV4_PAIR_SIZE)
        std::memcpy(&r.pair, opaque, sizeof r.pair);
    varlune_free(opaque);
    if (r.count > 0)
        r.bytes.assign(buf, size_t(r.count));
    return r;
}

TEST_F(Udp, ClientAndServerExchangeDatagrams) {
    TransportPtr server(varlune_tdomain_transport(("udp:" + at("127.0.0.1")).c_str(), 1, nullptr));
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(octets_text(server->local, server->local_length), at("127.0.0.1"));
    EXPECT_EQ(server->data, nullptr);
    EXPECT_EQ(server->msg_max_size, 65507u);
    EXPECT_EQ(server->flags, 0u);

    TransportPtr client(varlune_tdomain_transport(at("127.0.0.1").c_str(), 0, nullptr));
    ASSERT_NE(client, nullptr);
    ASSERT_EQ(client->data_length, VARLUNE_IPV4_PAIR_SIZE);
    EXPECT_EQ(octets_text(client->remote, client->remote_length), at("127.0.0.1"));

    // The client's own pair says where to send.
    ASSERT_EQ(client->f_send(client.get(), "ping", 4, nullptr, nullptr), 4);
    const Received request = receive(server.get());
    ASSERT_EQ(request.count, 4);
    EXPECT_EQ(request.bytes, "ping");
    EXPECT_EQ(sockaddr_text(request.pair.local), at("127.0.0.1"));
#ifdef _WIN32
    // The loopback interface's index, whatever the system numbered it.
    EXPECT_NE(request.pair.if_index, 0);
#else
    EXPECT_EQ(request.pair.if_index, int32_t(if_nametoindex("lo")));
#endif

    // The reply goes back through the request's pair.
    void *opaque = varlune_memdup(&request.pair, sizeof request.pair);
    int32_t opaque_length = VARLUNE_IPV4_PAIR_SIZE;
    ASSERT_EQ(server->f_send(server.get(), "pong", 4, &opaque, &opaque_length), 4);
    varlune_free(opaque);
    const Received reply = receive(client.get());
    ASSERT_EQ(reply.count, 4);
    EXPECT_EQ(reply.bytes, "pong");
    EXPECT_EQ(sockaddr_text(reply.pair.remote), at("127.0.0.1"));
}

// A server bound to every address answers each request from the address it
// reached, through the packet information of the message-based calls.
void reply_leaves_from(uint16_t port, const char *reached) {
    TransportPtr server(
        varlune_tdomain_transport(("0.0.0.0:" + std::to_string(port)).c_str(), 1, nullptr));
    ASSERT_NE(server, nullptr);

    const int peer = vl_net_socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(peer, 0);
    const sockaddr_in to = loopback(reached, port);
    ASSERT_EQ(vl_net_sendto(peer, "get", 3, reinterpret_cast<const sockaddr *>(&to), sizeof to), 3);
    const Received request = receive(server.get());
    ASSERT_EQ(request.count, 3);
    EXPECT_EQ(sockaddr_text(request.pair.local), sockaddr_text(to));

    void *opaque = varlune_memdup(&request.pair, sizeof request.pair);
    int32_t opaque_length = VARLUNE_IPV4_PAIR_SIZE;
    ASSERT_EQ(server->f_send(server.get(), "response", 8, &opaque, &opaque_length), 8);
    varlune_free(opaque);

    ASSERT_TRUE(readable(peer));
    char buf[64];
    sockaddr_in from{};
    socklen_t from_length = sizeof from;
    ASSERT_EQ(
        vl_net_recvfrom(peer, buf, sizeof buf, reinterpret_cast<sockaddr *>(&from), &from_length),
        8);
    EXPECT_EQ(sockaddr_text(from), sockaddr_text(to));
    vl_net_close(peer);
}

TEST_F(Udp, ReplyLeavesFromTheAddressTheRequestReached) {
    if (vltest::under_wine())
        GTEST_SKIP() << "wine's WSASendMsg ignores the IP_PKTINFO source address, which Windows "
                        "honours: the reply would leave from 127.0.0.1";
    // Without the source address the system would answer from 127.0.0.1,
    // and the manager would drop the reply as coming from a stranger.
    reply_leaves_from(port_, "127.0.0.2");
}

TEST_F(Udp, WildcardServerAnswersFromTheLoopbackAddress) {
    reply_leaves_from(port_, "127.0.0.1");
}

TEST_F(Udp, BareSocketAddressIsSentToWithoutSourceAddress) {
    const int peer = vl_net_socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in bound = loopback("127.0.0.1", port_);
    ASSERT_EQ(vl_net_bind(peer, reinterpret_cast<sockaddr *>(&bound), sizeof bound), 0);

    TransportPtr client(varlune_tdomain_transport("udp:127.0.0.1:9", 0, nullptr));
    ASSERT_NE(client, nullptr);
    void *opaque = &bound;
    int32_t opaque_length = VARLUNE_SOCKADDR_IN_SIZE;
    ASSERT_EQ(client->f_send(client.get(), "x", 1, &opaque, &opaque_length), 1);
    ASSERT_TRUE(readable(peer));
    char c = 0;
    EXPECT_EQ(vl_net_recv(peer, &c, 1), 1);
    EXPECT_EQ(c, 'x');
    vl_net_close(peer);

    // An opaque address of any other length is ignored for the transport's own pair.
    client->data_length = 0;
    opaque_length = 20;
    EXPECT_EQ(client->f_send(client.get(), "x", 1, &opaque, &opaque_length), -1);
}

TEST_F(Udp, ClientAddressBindsTheClientSocket) {
    if (vltest::under_wine())
        GTEST_SKIP() << "wine binds a UDP socket to the interface of the address asked for, so "
                        "its datagrams leave from that interface's first address";
    TransportPtr server(varlune_tdomain_transport(at("127.0.0.1").c_str(), 1, nullptr));
    ASSERT_NE(server, nullptr);
    varlune_ds_set_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_CLIENT_ADDR, "127.0.0.2:7");
    TransportPtr client(varlune_tdomain_transport(at("127.0.0.1").c_str(), 0, nullptr));
    ASSERT_NE(client, nullptr);
    const auto *pair = static_cast<const ipv4_address_pair *>(client->data);
    // The port of the setting is dropped for one the system picks.
    EXPECT_EQ(pair->local.sin_addr.s_addr, loopback("127.0.0.2", 0).sin_addr.s_addr);
    EXPECT_NE(pair->local.sin_port, htons(7));
    EXPECT_NE(pair->local.sin_port, 0);

    ASSERT_EQ(client->f_send(client.get(), "hi", 2, nullptr, nullptr), 2);
    const Received request = receive(server.get());
    ASSERT_EQ(request.count, 2);
    EXPECT_EQ(sockaddr_text(request.pair.remote), sockaddr_text(pair->local));
}

TEST_F(Udp, UnusableClientAddressFailsTheOpen) {
    const struct {
        const char *clientaddr;
        const char *message; // logged, or null for a refused bind
    } cases[] = {
        {"127.0.0.1:port", "clientaddr \"127.0.0.1:port\" is no usable IPv4 address"},
        {"nosuch.invalid", "clientaddr \"nosuch.invalid\" is no usable IPv4 address"},
        // An address of another host cannot be bound.
        {"192.0.2.1", nullptr},
    };
    bool left_out = false;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.clientaddr);
        if (c.message == nullptr && vltest::under_wine()) {
            left_out = true;
            continue;
        }
        varlune_ds_set_string(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_CLIENT_ADDR, c.clientaddr);
        vltest::CaptureFd err(2);
        EXPECT_EQ(varlune_tdomain_transport(at("127.0.0.1").c_str(), 0, "udp"), nullptr);
        if (c.message != nullptr) {
            EXPECT_THAT(err.text(), HasSubstr(c.message));
        }
    }
    if (left_out)
        GTEST_SKIP() << "the address of another host: wine binds it where Windows refuses";
}

TEST_F(Udp, RefusedBindGivesNoTransport) {
    TransportPtr first(varlune_tdomain_transport(at("127.0.0.1").c_str(), 1, nullptr));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(varlune_tdomain_transport(at("127.0.0.1").c_str(), 1, nullptr), nullptr);
    if (vltest::under_wine())
        GTEST_SKIP() << "the address of another host: wine binds it where Windows refuses";
    EXPECT_EQ(varlune_tdomain_transport("192.0.2.1:161", 1, nullptr), nullptr);
}

TEST_F(Udp, SocketsAreCloseOnExec) {
    TransportPtr server(varlune_tdomain_transport(at("127.0.0.1").c_str(), 1, nullptr));
    TransportPtr client(varlune_tdomain_transport(at("127.0.0.1").c_str(), 0, nullptr));
    ASSERT_NE(server, nullptr);
    ASSERT_NE(client, nullptr);
#ifdef _WIN32
    for (int sock : {server->sock, client->sock}) {
        DWORD flags = 0;
        ASSERT_TRUE(
            GetHandleInformation(reinterpret_cast<HANDLE>(static_cast<intptr_t>(sock)), &flags));
        EXPECT_EQ(0u, flags & HANDLE_FLAG_INHERIT);
    }
#else
    EXPECT_TRUE(fcntl(server->sock, F_GETFD) & FD_CLOEXEC);
    EXPECT_TRUE(fcntl(client->sock, F_GETFD) & FD_CLOEXEC);
#endif
}

TEST_F(Udp, CloseClosesOnce) {
    varlune_transport *t = varlune_tdomain_transport(at("127.0.0.1").c_str(), 0, nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->f_close(t), 0);
    EXPECT_EQ(t->sock, -1);
    EXPECT_EQ(t->f_close(t), -1);
    char buf[4];
    EXPECT_EQ(t->f_send(t, buf, 1, nullptr, nullptr), -1);
    EXPECT_EQ(t->f_receive(t, buf, sizeof buf, nullptr, nullptr), -1);
    varlune_transport_free(t);
}

TEST_F(Udp, BufferSettingsSizeTheSockets) {
    varlune_ds_set_int(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_SERVERRECVBUF, 100000);
    varlune_ds_set_int(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_CLIENTSENDBUF, 50000);
    TransportPtr server(varlune_tdomain_transport(at("127.0.0.1").c_str(), 1, nullptr));
    TransportPtr client(varlune_tdomain_transport(at("127.0.0.1").c_str(), 0, nullptr));
    ASSERT_NE(server, nullptr);
    ASSERT_NE(client, nullptr);
    auto size_of = [](int sock, int option) {
        int size = 0;
        socklen_t length = sizeof size;
        vl_net_getsockopt(sock, SOL_SOCKET, option, &size, &length);
        return size;
    };
    // The system may keep more than was asked (Linux doubles it), never less.
    EXPECT_GE(size_of(server->sock, SO_RCVBUF), 100000);
    EXPECT_GE(size_of(client->sock, SO_SNDBUF), 50000);

    using varlune::ipv4::buffer_kind;
    const int s = vl_net_socket(AF_INET, SOCK_DGRAM, 0);
    const int os_default = size_of(s, SO_RCVBUF);
    EXPECT_EQ(varlune::ipv4::socket_buffer_set(s, buffer_kind::receive, false, 0), os_default);
    EXPECT_EQ(varlune::ipv4::socket_buffer_set(s, buffer_kind::receive, false, -5), os_default);
    EXPECT_EQ(varlune::ipv4::socket_buffer_set(s, buffer_kind::receive, false, 4096), 4096);
    // Far above what the system allows: the size it settled on.
    const int huge = varlune::ipv4::socket_buffer_set(s, buffer_kind::send, true, 1 << 30);
    EXPECT_EQ(huge, size_of(s, SO_SNDBUF));
    vl_net_close(s);
}

TEST_F(Udp, OctetsConstructorNeedsSixOctets) {
    const u_char six[] = {127, 0, 0, 1, u_char(port_ >> 8), u_char(port_ & 0xff)};
    TransportPtr t(
        varlune_tdomain_transport_oid(varluneUDPDomain, VARLUNE_UDP_DOMAIN_LEN, six, 6, 0));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(octets_text(t->remote, t->remote_length), at("127.0.0.1"));
    for (size_t length : {0u, 5u}) {
        EXPECT_EQ(
            varlune_tdomain_transport_oid(varluneUDPDomain, VARLUNE_UDP_DOMAIN_LEN, six, length, 0),
            nullptr);
    }
}

TEST_F(Udp, PeerDescriptions) {
    TransportPtr client(varlune_tdomain_transport("udp:127.0.0.1:1161", 0, nullptr));
    ASSERT_NE(client, nullptr);
    auto describe = [&](const void *opaque, int32_t length) {
        char *text = client->f_format_address(client.get(), opaque, length);
        std::string s = text != nullptr ? text : "(null)";
        varlune_free(text);
        return s;
    };
    EXPECT_EQ(describe(nullptr, 0), "UDP: [127.0.0.1]:1161->[0.0.0.0]:0");

    ipv4_address_pair pair{};
    pair.remote = loopback("127.0.0.2", 65535);
    pair.local = loopback("255.255.255.254", 65534);
    EXPECT_EQ(describe(&pair, VARLUNE_IPV4_PAIR_SIZE),
              "UDP: [127.0.0.2]:65535->[255.255.255.254]:65534");

    // No pair at all.
    client->data_length = 0;
    EXPECT_EQ(describe(nullptr, 0), "UDP: unknown");
    EXPECT_EQ(describe(&pair, VARLUNE_SOCKADDR_IN_SIZE), "UDP: unknown");

    client->flags |= TRANSPORT_FLAG_HOSTNAME;
    pair.remote = loopback("127.0.0.1", 161);
    EXPECT_EQ(describe(&pair, VARLUNE_IPV4_PAIR_SIZE), "localhost");

    // The description is cut at 63 characters.
    char *longer = varlune::ipv4::format_address("A-VERY-LONG-PREFIX-FOR-A-TRANSPORT-DESCRIPTION",
                                                 nullptr, &pair, VARLUNE_IPV4_PAIR_SIZE);
    ASSERT_NE(longer, nullptr);
    EXPECT_EQ(std::strlen(longer), 63u);
    varlune_free(longer);
}

class AddressText : public vltest_transport::TransportFixture {};

TEST_F(AddressText, HostAndPortRules) {
    const struct {
        const char *text;
        const char *default_target;
        int default_port;
        const char *expect; // address:port, or null for a failure
    } cases[] = {
        {"1161", nullptr, 0, "0.0.0.0:1161"},
        {"localhost", nullptr, 0, "127.0.0.1:161"},
        {"127.0.0.1", nullptr, 0, "127.0.0.1:161"},
        {"127.0.0.1:", nullptr, 0, "127.0.0.1:161"},
        {":1161", nullptr, 0, "0.0.0.0:1161"},
        {"127.0.0.1:0", nullptr, 0, "127.0.0.1:0"},
        {"127.0.0.1:65535", nullptr, 0, "127.0.0.1:65535"},
        {" 99", nullptr, 0, "0.0.0.0:99"},
        {"127.0.0.1:65536", nullptr, 0, nullptr},
        {"127.0.0.1:abc", nullptr, 0, nullptr},
        {"127.0.0.1:12x", nullptr, 0, nullptr},
        {"127.0.0.1:-1", nullptr, 0, nullptr},
        {"nosuch.invalid", nullptr, 0, nullptr},
        // A number too large for a port is a host: here the numeric form
        // of 0.1.17.112.
        {"70000", nullptr, 0, "0.1.17.112:161"},
        {"255.255.255.255", nullptr, 0, "255.255.255.255:161"},
        {nullptr, nullptr, 0, "0.0.0.0:161"},
        {"", nullptr, 0, "0.0.0.0:161"},
        {"127.0.0.1", ":162", 0, "127.0.0.1:162"},
        {nullptr, "127.0.0.3:1234", 0, "127.0.0.3:1234"},
        {"9999", "127.0.0.3:1234", 0, "127.0.0.3:9999"},
        {"127.0.0.1", ":162", 1162, "127.0.0.1:1162"},
        {"127.0.0.1:99", ":162", 1162, "127.0.0.1:99"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.text != nullptr ? c.text : "(null)") + " / " +
                     (c.default_target != nullptr ? c.default_target : "-"));
        varlune_ds_set_int(VARLUNE_DS_LIBRARY_ID, VARLUNE_DS_LIB_DEFAULT_PORT, c.default_port);
        sockaddr_in a{};
        const int ok = varlune_sockaddr_in(&a, c.text, c.default_target);
        if (c.expect == nullptr) {
            EXPECT_EQ(ok, 0);
            continue;
        }
        ASSERT_EQ(ok, 1);
        EXPECT_EQ(a.sin_family, AF_INET);
        EXPECT_EQ(sockaddr_text(a), c.expect);
    }
}

} // namespace
