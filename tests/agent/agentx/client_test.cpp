// The subagent's requests as the master receives them: each request's
// bytes, read by a peer on a loopback connection that answers it, and what
// the caller gets from the answer.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <varlune/agent/agent.h>
#include <varlune/varlune.h>

#include "mibgroup/agentx/protocol.h"
#include "mibgroup/agentx/subagent_internal.h"

namespace {

// Reads four bytes, lowest first: 0f 27 00 00 gives 9999. The casts come before the shifts, so a
// high byte of 0x80 or more is not shifted into the sign of an int. The caller makes sure that at
// + 3 lies inside the vector.
uint32_t le32(const std::vector<u_char> &b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
}

void put32(std::vector<u_char> &b, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b.push_back(u_char(v >> (8 * i)));
}

// A stream may deliver a packet in pieces, so this loops until n bytes have come. An end of stream
// or an error gives false; n of 0 gives true without a read, as for an empty payload.
bool read_all(int fd, u_char *to, size_t n) {
    while (n > 0) {
        const ssize_t got = ::recv(fd, to, n, 0);
        if (got <= 0)
            return false;
        to += got;
        n -= size_t(got);
    }
    return true;
}

// A master of one request: it keeps the request's bytes and answers with
// the given sysUpTime and payload after the error fields.
struct OnePeer {
    int listener = -1;
    uint16_t port = 0;
    // Written by the peer's thread and read by the test without a lock, so the test looks at it
    // only after join().
    std::vector<u_char> request;
    // This and uptime are read by the thread, so a test sets them before serve().
    std::vector<u_char> answer_tail;
    uint32_t uptime = 0;
    std::thread thread;

    // Port 0 lets the system pick a free port, which getsockname() then reads back for connect().
    // Listening starts here, so a client can connect even before the thread reaches accept().
    OnePeer() {
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener, reinterpret_cast<sockaddr *>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(listener, reinterpret_cast<sockaddr *>(&a), &len);
        port = ntohs(a.sin_port);
        ::listen(listener, 1);
    }
    ~OnePeer() {
        if (thread.joinable())
            thread.join();
        ::close(listener);
    }
    void serve() {
        thread = std::thread([this] {
            const int fd = ::accept(listener, nullptr, nullptr);
            if (fd < 0)
                return;
            u_char head[20];
            if (read_all(fd, head, 20)) {
                request.assign(head, head + 20);
                // The payload length is bytes 16 to 19, read lowest byte first; this peer relies
                // on requests that do not use network byte order.
                const uint32_t length = le32(request, 16);
                request.resize(20 + length);
                if (read_all(fd, request.data() + 20, length)) {
                    // Copying the first 16 bytes echoes the session, transaction and packet ids,
                    // by which the answer is matched to its request. Only type and flags change;
                    // flags of 0 mark the answer as little-endian, which is how put32() writes it.
                    std::vector<u_char> reply(request.begin(), request.begin() + 16);
                    reply[1] = AGENTX_MSG_RESPONSE;
                    reply[2] = 0;
                    std::vector<u_char> body;
                    put32(body, uptime);
                    put32(body, 0); // error 0, index 0
                    body.insert(body.end(), answer_tail.begin(), answer_tail.end());
                    put32(reply, uint32_t(body.size()));
                    reply.insert(reply.end(), body.begin(), body.end());
                    (void)::send(fd, reply.data(), reply.size(), 0);
                }
            }
            u_char rest;
            (void)::recv(fd, &rest, 1, 0); // until the subagent closes
            ::close(fd);
        });
    }
    // Opens a real transport to the peer and hangs the AgentX parse, build and length hooks on the
    // session in place of the SNMP ones. Returns null when the transport cannot be opened.
    varlune_session *connect() {
        varlune_session templ;
        snmp_sess_init(&templ);
        templ.version = kAgentxVersion1;
        templ.flags |= SNMP_FLAGS_STREAM_SOCKET;
        templ.callback = subagent_packet_callback;
        const std::string address = "tcp:127.0.0.1:" + std::to_string(port);
        varlune_transport *t = varlune_transport_open_client("agentx", address.c_str());
        if (t == nullptr)
            return nullptr;
        return snmp_add_full(&templ, t, nullptr, agentx_parse_packet, nullptr, nullptr,
                             agentx_build_packet, agentx_packet_length, nullptr);
    }
};

struct AgentxClient : ::testing::Test {
    void SetUp() override {
        init_snmp("agentx-client-test");
        // -1 stands for no timeout configured. It is set again in TearDown() because the setting
        // is process-wide and the Open test changes it.
        varlune_ds_set_int(VARLUNE_DS_APPLICATION_ID, VARLUNE_DS_AGENT_AGENTX_TIMEOUT, -1);
    }
    void TearDown() override {
        snmp_close_sessions();
        varlune_ds_set_int(VARLUNE_DS_APPLICATION_ID, VARLUNE_DS_AGENT_AGENTX_TIMEOUT, -1);
    }
};

TEST_F(AgentxClient, OpenCarriesTheTimeoutInSecondsAndTakesTheSessionId) {
    struct step {
        int timeout_usec;
        u_char byte;
    };
    // Unset sends byte 0, and 5000000 microseconds send 5. Each step needs its own peer, since a
    // peer serves one connection.
    for (const step s : {step{-1, 0}, step{5000000, 5}}) {
        OnePeer peer;
        peer.serve();
        varlune_ds_set_int(VARLUNE_DS_APPLICATION_ID, VARLUNE_DS_AGENT_AGENTX_TIMEOUT,
                           s.timeout_usec);
        varlune_session *session = peer.connect();
        ASSERT_NE(session, nullptr);
        EXPECT_EQ(agentx_client_open(session), 1);
        // Closing comes before join(): the thread waits in its last recv() for the connection to
        // end, so joining first would wait for ever.
        snmp_close(session);
        peer.thread.join();
        ASSERT_GE(peer.request.size(), 24u);
        EXPECT_EQ(peer.request[1], AGENTX_MSG_OPEN);
        EXPECT_EQ(peer.request[20], s.byte) << s.timeout_usec;
    }
}

TEST_F(AgentxClient, RegisterOfARowRangeSendsItsUpperBound) {
    OnePeer peer;
    peer.serve();
    varlune_session *session = peer.connect();
    ASSERT_NE(session, nullptr);
    const oid column[] = {1, 3, 6, 1, 2, 1, 2, 2, 1, 1};
    EXPECT_EQ(
        agentx_client_register(session, column, 10, 127, 10, 8, 0, SUBTREE_FLAG_INSTANCE, nullptr),
        1);
    snmp_close(session);
    peer.thread.join();
    const std::vector<u_char> &r = peer.request;
    // The 20-byte header, 4 bytes with priority and range, the OID's 4-byte head, five
    // sub-identifiers and the 4-byte bound: 52 bytes.
    ASSERT_GE(r.size(), 20u + 4 + 4 + 5 * 4 + 4);
    EXPECT_EQ(r[1], AGENTX_MSG_REGISTER);
    EXPECT_EQ(r[2] & kAgentxFlagInstanceRegistration, kAgentxFlagInstanceRegistration);
    EXPECT_EQ(r[21], 127); // priority
    EXPECT_EQ(r[22], 10);  // range sub-identifier
    // The subtree as prefix 2 and five sub-identifiers, then the bound.
    EXPECT_EQ(r[24], 5);
    EXPECT_EQ(r[25], 2);
    EXPECT_EQ(le32(r, 28 + 5 * 4), 8u);
}

TEST_F(AgentxClient, IndexAllocateOfAnyValueAsksWithItsFlagAndReturnsTheMastersChoice) {
    OnePeer peer;
    // The answer's varbind: an Integer 1.3.6.1.4.1.9999.1 = 42.
    peer.answer_tail = {2, 0, 0, 0, 2, 4, 0, 0};
    // The eight bytes above are the type, 2, and the head of an OID with two sub-identifiers under
    // prefix 4; 9999 and 1 complete the name and 42 is the value.
    put32(peer.answer_tail, 9999);
    put32(peer.answer_tail, 1);
    put32(peer.answer_tail, 42);
    peer.uptime = 123456;
    peer.serve();
    varlune_session *session = peer.connect();
    ASSERT_NE(session, nullptr);
    varlune_varbind asked{};
    const oid name[] = {1, 3, 6, 1, 4, 1, 9999, 1};
    long zero = 0;
    snmp_set_var_objid(&asked, name, 8);
    snmp_set_var_typed_value(&asked, ASN_INTEGER, &zero, sizeof zero);
    varlune_varbind *got = agentx_allocate_index(session, &asked, ALLOCATE_ANY_INDEX);
    // The varbind itself is on the stack, so only what it holds is freed; the returned one is
    // freed whole below.
    snmp_free_var_internals(&asked);
    snmp_close(session);
    peer.thread.join();
    ASSERT_GE(peer.request.size(), 20u);
    EXPECT_EQ(peer.request[1], AGENTX_MSG_INDEX_ALLOCATE);
    EXPECT_EQ(peer.request[2] & kAgentxFlagAnyIndex, kAgentxFlagAnyIndex);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(*got->val.integer, 42);
    snmp_free_varbind(got);
    // Every answer moves the subagent's clock to the master's.
    EXPECT_GE(agent_uptime_ticks(), 123456u);
    // The margin of 500 ticks, five seconds, allows for the time that passes after the answer.
    EXPECT_LT(agent_uptime_ticks(), 123456u + 500);
}

// These sessions have no transport behind them, so the calls must give up on the version or the
// null pointer before they try to send.
TEST_F(AgentxClient, RequestsOnAnSnmpSessionAreNotSent) {
    varlune_session snmp{};
    snmp.version = SNMP_VERSION_2c;
    EXPECT_EQ(agentx_client_ping(&snmp), 0);
    EXPECT_EQ(agentx_client_ping(nullptr), 0);
    EXPECT_EQ(agentx_release_index(&snmp, nullptr), -1);
}

} // namespace
