// The tcp domain: connect, listen and accept over loopback, the stream
// operations, and the cutting of a stream into messages with its limit.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "net.h"
#include <fcntl.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include <cstring>
#include <string>
#include <vector>

#include <varlune/tools.h>
#include <varlune/transport.h>

#include "test_support.h"
#include "engine/stream_framing_internal.h"
#include "engine/tdomain_internal.h"
#include "engine/transport_record_internal.h"
#include "transports/ipv4_internal.h"
#include "engine/transport_test_support.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using vltest_transport::free_port;
using vltest_transport::octets_text;
using vltest_transport::sockaddr_text;
using vltest_transport::TransportPtr;

namespace {

bool readable(int sock) {
    vl_pollfd p = vl_net_pollfd(sock, POLLIN);
    return vl_net_poll(&p, 1, 2000) == 1;
}

// A SEQUENCE of `content` octets with the shortest length form.
std::string ber_message(size_t content, char fill) {
    std::string m(1, '\x30');
    if (content < 0x80) {
        m.push_back(char(content));
    } else if (content < 0x100) {
        m += "\x81";
        m.push_back(char(content));
    } else {
        m += "\x82";
        m.push_back(char(content >> 8));
        m.push_back(char(content & 0xff));
    }
    return m + std::string(content, fill);
}

class Tcp : public vltest_transport::TransportFixture {
  protected:
    void SetUp() override {
        TransportFixture::SetUp();
        reconnect();
    }

    // A listener, a client connected to it and the accepted connection, as
    // the session layer makes it: a copy of the listener with the new socket.
    void reconnect() {
        connection_.reset();
        client_.reset();
        listener_.reset();
        varlune_stream_buffer_free(&buffer_);
        delivered_ = Delivered{};
        listener_.reset(varlune_tdomain_transport(("tcp:" + at("127.0.0.1")).c_str(), 1, nullptr));
        ASSERT_NE(listener_, nullptr);
        client_.reset(varlune_tdomain_transport(("tcp:" + at("127.0.0.1")).c_str(), 0, nullptr));
        ASSERT_NE(client_, nullptr);
        ASSERT_TRUE(readable(listener_->sock));
        const int sock = listener_->f_accept(listener_.get());
        ASSERT_GE(sock, 0);
        connection_.reset(varlune_transport_duplicate(listener_.get()));
        ASSERT_NE(connection_, nullptr);
        connection_->sock = sock;
        connection_->flags &= ~TRANSPORT_FLAG_LISTEN;
    }

    std::string at(const char *host) const {
        return std::string(host) + ":" + std::to_string(port_);
    }

    void peer_sends(const std::string &bytes) {
        ASSERT_EQ(client_->f_send(client_.get(), bytes.data(), bytes.size(), nullptr, nullptr),
                  int(bytes.size()));
        ASSERT_TRUE(readable(connection_->sock));
    }

    struct Delivered {
        std::vector<std::string> packets;
        std::vector<int32_t> opaque_lengths;
        size_t stop_after = 0; // the receiver stops after this many (0: never)
    };
    static bool deliver(void *context, u_char *packet, size_t length, void *opaque,
                        int32_t opaque_length) {
        auto *d = static_cast<Delivered *>(context);
        d->packets.emplace_back(reinterpret_cast<char *>(packet), length);
        d->opaque_lengths.push_back(opaque != nullptr ? opaque_length : 0);
        varlune_free(opaque);
        return d->packets.size() != d->stop_after;
    }
    varlune_stream_result read_stream(size_t max_message, int *count = nullptr) {
        const varlune_stream_framing framing{max_message, nullptr, deliver, &delivered_};
        return varlune_stream_receive(connection_.get(), &buffer_, framing, count);
    }
    void TearDown() override {
        varlune_stream_buffer_free(&buffer_);
        TransportFixture::TearDown();
    }

    uint16_t port_ = free_port(SOCK_STREAM);
    TransportPtr listener_;
    TransportPtr client_;
    TransportPtr connection_;
    varlune_stream_buffer buffer_{};
    Delivered delivered_;
};

TEST_F(Tcp, TransportsHaveTheirDocumentedShape) {
    EXPECT_EQ(listener_->flags, TRANSPORT_FLAG_STREAM | TRANSPORT_FLAG_LISTEN);
    EXPECT_EQ(octets_text(listener_->local, listener_->local_length), at("127.0.0.1"));
    EXPECT_EQ(listener_->remote, nullptr);
#ifndef _WIN32
    EXPECT_TRUE(fcntl(listener_->sock, F_GETFL) & O_NONBLOCK);
#endif

    EXPECT_EQ(client_->flags, TRANSPORT_FLAG_STREAM);
    EXPECT_EQ(octets_text(client_->remote, client_->remote_length), at("127.0.0.1"));
    EXPECT_EQ(client_->msg_max_size, 2147483647u);
    EXPECT_EQ(client_->data_length, VARLUNE_IPV4_PAIR_SIZE);

    EXPECT_EQ(connection_->flags, TRANSPORT_FLAG_STREAM);
    // Non-blocking, so that a peer that stops reading cannot hold a send.
    // (Windows Sockets cannot be asked for their blocking mode.)
#ifndef _WIN32
    EXPECT_TRUE(fcntl(connection_->sock, F_GETFL) & O_NONBLOCK);
    for (int sock : {listener_->sock, client_->sock, connection_->sock})
        EXPECT_TRUE(fcntl(sock, F_GETFD) & FD_CLOEXEC);
#endif
}

TEST_F(Tcp, AcceptedConnectionCarriesThePeerAddress) {
    sockaddr_in client_end{};
    socklen_t length = sizeof client_end;
    ASSERT_EQ(vl_net_getsockname(client_->sock, reinterpret_cast<sockaddr *>(&client_end), &length),
              0);

    char *text = connection_->f_format_address(connection_.get(), nullptr, 0);
    EXPECT_EQ(std::string(text),
              "TCP: [127.0.0.1]:" + std::to_string(ntohs(client_end.sin_port)) + "->[0.0.0.0]:0");
    varlune_free(text);

    peer_sends("hello");
    char buf[16];
    void *opaque = nullptr;
    int32_t opaque_length = 0;
    ASSERT_EQ(connection_->f_receive(connection_.get(), buf, sizeof buf, &opaque, &opaque_length),
              5);
    EXPECT_EQ(std::string(buf, 5), "hello");
    // Every message of the connection gets its own copy of the peer's pair.
    ASSERT_EQ(opaque_length, VARLUNE_IPV4_PAIR_SIZE);
    ASSERT_NE(opaque, connection_->data);
    EXPECT_EQ(sockaddr_text(static_cast<ipv4_address_pair *>(opaque)->remote),
              sockaddr_text(client_end));
    varlune_free(opaque);

    // Nothing more waiting: the non-blocking listener does not wait either.
    const void *last_peer = listener_->data;
    EXPECT_EQ(listener_->f_accept(listener_.get()), -1);
    EXPECT_EQ(listener_->data, last_peer);
}

TEST_F(Tcp, ReplyTravelsBackAndCloseIsSeenAsZero) {
    const std::string reply = ber_message(3, 'r');
    ASSERT_EQ(connection_->f_send(connection_.get(), reply.data(), reply.size(), nullptr, nullptr),
              int(reply.size()));
    ASSERT_TRUE(readable(client_->sock));
    char buf[16];
    EXPECT_EQ(client_->f_receive(client_.get(), buf, sizeof buf, nullptr, nullptr),
              int(reply.size()));

    client_->f_close(client_.get());
    ASSERT_TRUE(readable(connection_->sock));
    EXPECT_EQ(connection_->f_receive(connection_.get(), buf, sizeof buf, nullptr, nullptr), 0);
}

TEST_F(Tcp, SendToAGonePeerFailsWithoutASignal) {
#ifndef _WIN32
    // With the default action a SIGPIPE would end the test program.
    struct sigaction previous {};
    struct sigaction fatal {};
    fatal.sa_handler = SIG_DFL;
    sigaction(SIGPIPE, &fatal, &previous);
#endif
    client_->f_close(client_.get());
    int rc = 0;
    for (int i = 0; i < 100 && rc >= 0; ++i) {
        rc = connection_->f_send(connection_.get(), "xxxx", 4, nullptr, nullptr);
        if (rc >= 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
#ifndef _WIN32
    sigaction(SIGPIPE, &previous, nullptr);
#endif
    EXPECT_EQ(rc, -1);
    EXPECT_TRUE(errno == EPIPE || errno == ECONNRESET || errno == ECONNABORTED) << errno;
}

TEST_F(Tcp, MessageCutAcrossReadsIsPutBackTogether) {
    const std::string first = ber_message(300, 'a');
    const std::string second = ber_message(20, 'b');
    const std::string stream = first + second;
    // Cuts inside the length octets, inside the content, and across the
    // boundary between the two messages.
    const size_t cuts[] = {0, 2, 150, first.size() + 1, stream.size()};
    std::vector<int> counts;
    for (size_t i = 0; i + 1 < std::size(cuts); ++i) {
        peer_sends(stream.substr(cuts[i], cuts[i + 1] - cuts[i]));
        int count = -1;
        ASSERT_EQ(read_stream(1472, &count), VARLUNE_STREAM_READ_OK);
        counts.push_back(count);
    }
    EXPECT_THAT(counts, ElementsAre(0, 0, 1, 1));
    EXPECT_THAT(delivered_.packets, ElementsAre(first, second));
    EXPECT_THAT(delivered_.opaque_lengths,
                ElementsAre(VARLUNE_IPV4_PAIR_SIZE, VARLUNE_IPV4_PAIR_SIZE));
    // After the first message only the start of the second was held.
    EXPECT_EQ(buffer_.held, 0u);
    EXPECT_EQ(buffer_.data, nullptr);
}

TEST_F(Tcp, SeveralMessagesInOneReadEachGetTheirAddress) {
    const std::string a = ber_message(5, 'a');
    const std::string b = ber_message(6, 'b');
    const std::string half = ber_message(40, 'c').substr(0, 10);
    peer_sends(a + b + half);
    int count = 0;
    ASSERT_EQ(read_stream(1472, &count), VARLUNE_STREAM_READ_OK);
    EXPECT_EQ(count, 2);
    EXPECT_THAT(delivered_.packets, ElementsAre(a, b));
    EXPECT_THAT(delivered_.opaque_lengths,
                ElementsAre(VARLUNE_IPV4_PAIR_SIZE, VARLUNE_IPV4_PAIR_SIZE));
    // The half message is kept at the start of a buffer shrunk to it.
    EXPECT_EQ(buffer_.held, half.size());
    EXPECT_EQ(buffer_.size, half.size());
    EXPECT_EQ(std::string(reinterpret_cast<char *>(buffer_.data), buffer_.held), half);
}

TEST_F(Tcp, OverlongOrBrokenStreamClosesTheConnection) {
    const struct {
        std::string bytes;
        varlune_stream_result result;
        const char *log;
    } cases[] = {
        // Declares 4096 octets against a maximum of 1472: refused on the header.
        {std::string("\x30\x82\x10\x00", 4), VARLUNE_STREAM_READ_TOO_LONG,
         "too large packet_len = 4100, dropping connection"},
        {std::string("\x30\x84\x7f\xff\xff\xf0", 6), VARLUNE_STREAM_READ_TOO_LONG,
         "too large packet_len = 2147483638, dropping connection"},
        {std::string("\x02\x01\x00", 3), VARLUNE_STREAM_READ_BROKEN,
         "Received broken packet. Closing session.\n"},
        {ber_message(2, 'x') + std::string("\x04\x00", 2), VARLUNE_STREAM_READ_BROKEN,
         "Received broken packet. Closing session.\n"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.log);
        reconnect();
        peer_sends(c.bytes);
        vltest::CaptureFd err(2);
        EXPECT_EQ(read_stream(1472), c.result);
        EXPECT_THAT(err.text(), HasSubstr(c.log));
        EXPECT_EQ(connection_->sock, -1);
        EXPECT_EQ(buffer_.data, nullptr);
        // The peer sees its connection end.
        ASSERT_TRUE(readable(client_->sock));
        char buf[8];
        EXPECT_LE(vl_net_recv(client_->sock, buf, sizeof buf), 0);
    }
}

TEST_F(Tcp, PeerCloseEndsTheStream) {
    peer_sends(ber_message(30, 'p').substr(0, 5));
    ASSERT_EQ(read_stream(1472), VARLUNE_STREAM_READ_OK);
    client_->f_close(client_.get());
    ASSERT_TRUE(readable(connection_->sock));
    EXPECT_EQ(read_stream(1472), VARLUNE_STREAM_READ_CLOSED);
    EXPECT_EQ(connection_->sock, -1);
    EXPECT_EQ(buffer_.data, nullptr);
    EXPECT_TRUE(delivered_.packets.empty());
}

// A session's own length rule, as the framing's context carries it.
int fixed_length_hook(void *context, const u_char *, size_t held) {
    const int length = *static_cast<const int *>(context);
    return held >= size_t(length) ? length : 0;
}

TEST(StreamFrame, VerdictsOnHeldData) {
    const struct {
        std::string data;
        size_t max;
        varlune_packet_length_fn *hook;
        varlune_stream_verdict verdict;
        size_t length;
    } cases[] = {
        {"", 100, nullptr, VARLUNE_STREAM_INCOMPLETE, 0},
        {"\x30", 100, nullptr, VARLUNE_STREAM_INCOMPLETE, 0},
        {std::string("\x30\x00", 2), 100, nullptr, VARLUNE_STREAM_MESSAGE, 2},
        {"\x30\x03"
         "ab",
         100, nullptr, VARLUNE_STREAM_INCOMPLETE, 0},
        {"\x30\x03"
         "abcextra",
         100, nullptr, VARLUNE_STREAM_MESSAGE, 5},
        {"\x30\x03"
         "abc",
         4, nullptr, VARLUNE_STREAM_TOO_LONG, 5},
        {"\x30\x03"
         "abc",
         5, nullptr, VARLUNE_STREAM_MESSAGE, 5},
        {"\x30\x80", 100, nullptr, VARLUNE_STREAM_BROKEN, 0},
        {"\x04\x01x", 100, nullptr, VARLUNE_STREAM_BROKEN, 0},
        // A session's own length check decides instead of the BER header.
        {"\x04\x01xyz", 100, fixed_length_hook, VARLUNE_STREAM_MESSAGE, 4},
        {"\x04\x01x", 100, fixed_length_hook, VARLUNE_STREAM_INCOMPLETE, 0},
        {"\x04\x01xyz", 3, fixed_length_hook, VARLUNE_STREAM_TOO_LONG, 4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.data));
        size_t length = 0;
        int hook_length = 4;
        const varlune_stream_framing framing{c.max, c.hook, nullptr, &hook_length};
        EXPECT_EQ(varlune_stream_frame(reinterpret_cast<const u_char *>(c.data.data()),
                                       c.data.size(), framing, &length),
                  c.verdict);
        EXPECT_EQ(length, c.length);
    }
}

class TcpOpen : public vltest_transport::TransportFixture {};

TEST_F(TcpOpen, RefusedConnectionAndBadAddressesGiveNoTransport) {
    const std::string closed = "tcp:127.0.0.1:" + std::to_string(free_port(SOCK_STREAM));
    EXPECT_EQ(varlune_tdomain_transport(closed.c_str(), 0, nullptr), nullptr);
    EXPECT_EQ(varlune_tdomain_transport("tcp:127.0.0.1:http", 0, nullptr), nullptr);
    const u_char five[] = {127, 0, 0, 1, 0};
    EXPECT_EQ(varlune_tdomain_transport_oid(varlune_snmpTCPDomain, VARLUNE_TCP_DOMAIN_LEN, five,
                                            sizeof five, 1),
              nullptr);
}

TEST_F(TcpOpen, OctetsMakeAListener) {
    const uint16_t port = free_port(SOCK_STREAM);
    const u_char six[] = {127, 0, 0, 1, u_char(port >> 8), u_char(port & 0xff)};
    TransportPtr t(varlune_tdomain_transport_oid(varlune_snmpTCPDomain, VARLUNE_TCP_DOMAIN_LEN, six,
                                                 sizeof six, 1));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->flags, TRANSPORT_FLAG_STREAM | TRANSPORT_FLAG_LISTEN);
    EXPECT_EQ(octets_text(t->local, t->local_length), "127.0.0.1:" + std::to_string(port));
}

} // namespace
