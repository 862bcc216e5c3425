// Datagrams that queue up on the agent's socket between two wake-ups: one
// wake-up answers every one that waits (up to the bound that lets the
// timers and the other sessions run), in the order they arrived, and a
// message cut short among them is counted and dropped without holding up
// the others.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <varlune/agent/agent.h>
#include <varlune/agent/agent_transports.h>
#include <varlune/snmp_api.h>
#include <varlune/snmp_errors.h>
#include <varlune/transport.h>

#include "engine/transport_test_support.h"
#include "fixture_module.h"
#include "loopback_support.h"
#include "net.h"

namespace {

using Octets = std::vector<u_char>;

Octets tlv(u_char tag, const Octets &content) {
    // Sized once and filled: g++ 12 at -O3 mistakes an insert after the two
    // header octets for a copy out of bounds.
    Octets out(content.size() + 2);
    out[0] = tag;
    out[1] = u_char(content.size()); // every part here is under 128 octets
    std::copy(content.begin(), content.end(), out.begin() + 2);
    return out;
}

Octets join(std::initializer_list<Octets> parts) {
    Octets out;
    for (const Octets &p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

// A community GET of the fixture's first scalar with a 4-octet request id.
Octets get_request(int32_t reqid) {
    const Octets name{0x2b, 0x06, 0x01, 0x04, 0x01, 0x86, 0x8d, 0x1f, 0x01, 0x00};
    const Octets id{u_char(reqid >> 24), u_char(reqid >> 16), u_char(reqid >> 8), u_char(reqid)};
    const Octets varbind = tlv(0x30, join({tlv(0x06, name), tlv(0x05, {})}));
    const Octets pdu =
        tlv(0xa0, join({tlv(0x02, id), tlv(0x02, {0}), tlv(0x02, {0}), tlv(0x30, varbind)}));
    return tlv(0x30, join({tlv(0x02, {1}), tlv(0x04, {'p', 'u', 'b', 'l', 'i', 'c'}), pdu}));
}

// Reads one TLV header at *at: its tag, and the length of its content,
// after which *at points at the content. False past the end.
bool header(const Octets &m, size_t *at, u_char *tag, size_t *length) {
    if (*at + 2 > m.size())
        return false;
    *tag = m[(*at)++];
    size_t n = m[(*at)++];
    if (n & 0x80) {
        const size_t count = n & 0x7f;
        n = 0;
        for (size_t i = 0; i < count; ++i) {
            if (*at >= m.size())
                return false;
            n = (n << 8) | m[(*at)++];
        }
    }
    *length = n;
    return *at + n <= m.size();
}

// The request id of a community RESPONSE, or -1.
int32_t response_id(const Octets &m) {
    size_t at = 0, length = 0;
    u_char tag = 0;
    if (!header(m, &at, &tag, &length) || tag != 0x30)
        return -1;
    for (int skip = 0; skip < 2; ++skip) { // version, community
        if (!header(m, &at, &tag, &length))
            return -1;
        at += length;
    }
    if (!header(m, &at, &tag, &length) || tag != 0xa2 || !header(m, &at, &tag, &length) ||
        tag != 0x02 || length == 0 || length > 4)
        return -1;
    int32_t id = (m[at] & 0x80) ? -1 : 0;
    for (size_t i = 0; i < length; ++i)
        id = int32_t(uint32_t(id) << 8 | m[at + i]);
    return id;
}

class DatagramBatch : public vlloop::LoopbackTest {
  protected:
    void SetUp() override {
        init_agent("datagram_batch_test");
        ASSERT_TRUE(vlfixture::register_module());
        // Listening as the agent does, with its packet checks (they count
        // every packet that arrives).
        vlfixture::listen_access(true);
        varlune_transport *t = varlune_tdomain_transport(peer_.c_str(), 1, "udp");
        ASSERT_NE(t, nullptr);
        ASSERT_GT(varlune_register_agent_nsap(t), 0);
        client_ = vl_net_socket(AF_INET, SOCK_DGRAM, 0);
        ASSERT_NE(client_, vl_net_invalid);
        const sockaddr_in local = vltest_transport::loopback("127.0.0.1", 0);
        ASSERT_EQ(vl_net_bind(client_, reinterpret_cast<const sockaddr *>(&local), sizeof local),
                  0);
    }
    void TearDown() override {
        if (client_ != vl_net_invalid)
            vl_net_close(client_);
        close_agent();
    }

    void send(const Octets &datagram) {
        const sockaddr_in to = vltest_transport::loopback("127.0.0.1", port_);
        ASSERT_EQ(vl_net_sendto(client_, datagram.data(), datagram.size(),
                                reinterpret_cast<const sockaddr *>(&to), sizeof to),
                  ssize_t(datagram.size()));
    }

    // One pass of the agent's select loop: waits until a socket is
    // readable and reads once. False when nothing became readable.
    static bool wake_up_once() {
        int numfds = 0, block = 0;
        fd_set set;
        FD_ZERO(&set);
        struct timeval tv {
            1, 0
        };
        snmp_select_info(&numfds, &set, &tv, &block);
        struct timeval wait {
            1, 0
        };
        if (vl_net_select(numfds, &set, nullptr, nullptr, &wait) <= 0)
            return false;
        snmp_read(&set);
        return true;
    }

    // The request ids of the answers that have come by now, in order.
    std::vector<int32_t> answers() {
        std::vector<int32_t> ids;
        Octets buffer(65536);
        for (;;) {
            vl_pollfd p = vl_net_pollfd(client_, POLLIN);
            if (vl_net_poll(&p, 1, 100) <= 0)
                return ids;
            const ssize_t n = vl_net_recv(client_, buffer.data(), buffer.size());
            if (n <= 0)
                return ids;
            ids.push_back(response_id(Octets(buffer.begin(), buffer.begin() + n)));
        }
    }

    int client_ = vl_net_invalid;
};

TEST_F(DatagramBatch, QueuedRequestsAreAllAnsweredInOrder) {
    struct Case {
        const char *what;
        int requests;
        int cut_short; // the index of the request sent cut short; -1: none
        size_t first_wake_up;
    };
    const Case cases[] = {
        {"a few, one cut short among them", 12, 5, 11},
        {"more than one wake-up takes", 40, -1, 16},
    };
    int32_t reqid = 1000;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const uint32_t packets = snmp_get_statistic(STAT_SNMPINPKTS);
        const uint32_t parse_errors = snmp_get_statistic(STAT_SNMPINASNPARSEERRS);
        std::vector<int32_t> expected;
        for (int i = 0; i < c.requests; ++i, ++reqid) {
            Octets datagram = get_request(reqid);
            if (i == c.cut_short) {
                datagram.resize(datagram.size() - 4);
            } else {
                expected.push_back(reqid);
            }
            send(datagram);
        }
        ASSERT_TRUE(wake_up_once());
        std::vector<int32_t> got = answers();
        EXPECT_EQ(got.size(), c.first_wake_up);
        for (int round = 0; round < 20 && got.size() < expected.size(); ++round) {
            if (!wake_up_once())
                break;
            const std::vector<int32_t> more = answers();
            got.insert(got.end(), more.begin(), more.end());
        }
        EXPECT_EQ(got, expected);
        EXPECT_EQ(snmp_get_statistic(STAT_SNMPINPKTS) - packets, uint32_t(c.requests));
        EXPECT_EQ(snmp_get_statistic(STAT_SNMPINASNPARSEERRS) - parse_errors,
                  c.cut_short >= 0 ? 1u : 0u);
    }
}

// A callback that reads again while it handles a datagram of the batch
// (as a synchronous request made while answering does) takes the next one
// in arrival order: every datagram is handled once, in order.
struct Nested {
    std::vector<int32_t> seen;
    int depth = 0;
};

int nested_callback(int op, varlune_session *, int, varlune_pdu *pdu, void *magic) {
    auto *n = static_cast<Nested *>(magic);
    if (op != VARLUNE_CALLBACK_OP_RECEIVED_MESSAGE || pdu == nullptr)
        return 1;
    n->seen.push_back(pdu->reqid);
    if (n->seen.size() == 1) {
        ++n->depth;
        for (int i = 0; i < 3; ++i) {
            fd_set set;
            FD_ZERO(&set);
            int numfds = 0, block = 0;
            struct timeval tv {
                0, 0
            };
            snmp_select_info(&numfds, &set, &tv, &block);
            struct timeval now {
                0, 0
            };
            if (vl_net_select(numfds, &set, nullptr, nullptr, &now) > 0)
                snmp_read(&set);
        }
        --n->depth;
    }
    return 1;
}

TEST_F(DatagramBatch, AReadFromInsideACallbackKeepsTheOrder) {
    Nested nested;
    varlune_session s;
    snmp_sess_init(&s);
    const uint16_t port = vltest_transport::free_port(SOCK_DGRAM);
    const std::string peer = "udp:127.0.0.1:" + std::to_string(port);
    s.peername = const_cast<char *>(peer.c_str());
    s.local_port = 1;
    s.callback = nested_callback;
    s.callback_magic = &nested;
    varlune_session *server = snmp_open(&s);
    ASSERT_NE(server, nullptr);
    const sockaddr_in to = vltest_transport::loopback("127.0.0.1", port);
    std::vector<int32_t> expected;
    for (int32_t id = 500; id < 520; ++id) { // more than one wake-up takes
        const Octets datagram = get_request(id);
        ASSERT_EQ(vl_net_sendto(client_, datagram.data(), datagram.size(),
                                reinterpret_cast<const sockaddr *>(&to), sizeof to),
                  ssize_t(datagram.size()));
        expected.push_back(id);
    }
    for (int round = 0; round < 10 && nested.seen.size() < expected.size(); ++round)
        if (!wake_up_once())
            break;
    EXPECT_EQ(nested.seen, expected);
    snmp_close(server);
}

} // namespace
