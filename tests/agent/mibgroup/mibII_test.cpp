// The MIB-II modules inside the agent: statistics and connection tables
// over small fixtures of /proc/net, the route cache, and SETs whose bad
// input is refused before the system is asked (the host stays as it is).
#include <cstring>
#include <string>
#include <vector>

#include <varlune/agent/agent.h>
#include <varlune/callback.h>
#include <varlune/logging.h>
#include <varlune/snmp_api.h>

#include "../helpers/agent_harness.h"
#include "mibgroup/mib_module_inits.h"
#include "netinfo.h"

namespace {

using namespace vlagent;

const Oid kIp = {1, 3, 6, 1, 2, 1, 4};
const Oid kTcp = {1, 3, 6, 1, 2, 1, 6};
const Oid kUdp = {1, 3, 6, 1, 2, 1, 7};
const Oid kIcmp = {1, 3, 6, 1, 2, 1, 5};
const Oid kTcpConnState = {1, 3, 6, 1, 2, 1, 6, 13, 1, 1};
const Oid kUdpLocalPort = {1, 3, 6, 1, 2, 1, 7, 5, 1, 2};
const Oid kUdpEntry = {1, 3, 6, 1, 2, 1, 7, 5, 1};

// Error-priority lines of the log, as the callback handler sees them.
class ErrorLines {
  public:
    ErrorLines() {
        handler_ = varlune_register_loghandler(VARLUNE_LOGHANDLER_CALLBACK, LOG_DEBUG);
        snmp_register_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_LOGGING, record, this);
    }
    ~ErrorLines() {
        snmp_unregister_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_LOGGING, record, this, 1);
        varlune_remove_loghandler(handler_);
    }
    ErrorLines(const ErrorLines &) = delete;
    ErrorLines &operator=(const ErrorLines &) = delete;
    std::string errors;

  private:
    static int record(int, int, void *server, void *client) {
        const auto *m = static_cast<const snmp_log_message *>(server);
        if (m->priority == LOG_ERR)
            static_cast<ErrorLines *>(client)->errors += m->msg;
        return 0;
    }
    varlune_log_handler *handler_;
};

Value ipaddress(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
    return Value{ASN_IPADDRESS, {a, b, c, d}};
}

class MibII : public AgentTest {
  protected:
    const std::string root_ = dir_.path() + "/root";
    void SetUp() override {
        AgentTest::SetUp();
        vl_net_set_file_root(root_);
    }
    void TearDown() override {
        vl_net_set_file_root("");
        AgentTest::TearDown();
    }
    void fixture(const std::string &name, const std::string &text) {
        dir_.write("root/proc/net/" + name, text);
    }
};

// Kernels add and move columns: every value is found by its header's name.
// An extra column, a reordered header and a cut values line change nothing
// of the rest.
TEST_F(MibII, StatisticsAreReadByColumnName) {
    fixture("snmp", "Ip: DefaultTTL Forwarding NewColumn InReceives OutRequests ReasmTimeout\n"
                    "Ip: 64 1 99 4000000000 17 30\n"
                    "Icmp: OutEchos InMsgs InErrors InCsumErrors InDestUnreachs\n"
                    "Icmp: 21 11 12 99 13\n"
                    "IcmpMsg: InType3 OutType3\n"
                    "IcmpMsg: 5 6\n"
                    "Tcp: RtoAlgorithm RtoMin RtoMax MaxConn ActiveOpens PassiveOpens CurrEstab "
                    "InErrs OutRsts\n"
                    "Tcp: 1 200 120000 -1 7 8 3 14 15\n"
                    "Udp: NoPorts InDatagrams InErrors OutDatagrams RcvbufErrors\n"
                    "Udp: 2 1 3\n");
    init_ip();
    init_icmp();
    init_tcp();
    init_udp();
    struct Case {
        Oid name;
        u_char type;
        uint32_t value;
    };
    const Case cases[] = {
        {with(kIp, {1, 0}), ASN_INTEGER, 1},
        {with(kIp, {2, 0}), ASN_INTEGER, 64},
        {with(kIp, {3, 0}), ASN_COUNTER, 4000000000u},
        {with(kIp, {10, 0}), ASN_COUNTER, 17},
        {with(kIp, {13, 0}), ASN_INTEGER, 30},
        {with(kIp, {23, 0}), ASN_COUNTER, 0},
        {with(kIcmp, {1, 0}), ASN_COUNTER, 11},
        {with(kIcmp, {2, 0}), ASN_COUNTER, 12},
        {with(kIcmp, {3, 0}), ASN_COUNTER, 13},
        {with(kIcmp, {21, 0}), ASN_COUNTER, 21},
        {with(kTcp, {1, 0}), ASN_INTEGER, 1},
        {with(kTcp, {2, 0}), ASN_INTEGER, 200},
        {with(kTcp, {4, 0}), ASN_INTEGER, uint32_t(-1)},
        {with(kTcp, {5, 0}), ASN_COUNTER, 7},
        {with(kTcp, {9, 0}), ASN_GAUGE, 3},
        {with(kTcp, {14, 0}), ASN_COUNTER, 14},
        {with(kTcp, {15, 0}), ASN_COUNTER, 15},
        {with(kUdp, {1, 0}), ASN_COUNTER, 1},
        {with(kUdp, {2, 0}), ASN_COUNTER, 2},
        {with(kUdp, {3, 0}), ASN_COUNTER, 3},
        {with(kUdp, {4, 0}), ASN_COUNTER, 0},
    };
    // All in one request: each varbind keeps its own column's type.
    std::vector<Oid> names;
    for (const Case &c : cases)
        names.push_back(c.name);
    const Answer a = get(names);
    ASSERT_TRUE(a.answered);
    EXPECT_EQ(a.errstat, 0);
    ASSERT_EQ(a.vbs.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(a.vbs[i].value.type, cases[i].type);
        EXPECT_EQ(uint32_t(as_int(a.vbs[i].value)), cases[i].value);
    }
    // The tables inside the groups are no scalars.
    const Answer t = get({with(kIp, {20, 0}), with(kTcp, {13, 0})});
    ASSERT_EQ(t.vbs.size(), 2u);
    EXPECT_EQ(t.vbs[0].value.type, SNMP_NOSUCHOBJECT);
    EXPECT_EQ(t.vbs[1].value.type, SNMP_NOSUCHOBJECT);
}

// Within the cache's five seconds a changed file is not read again.
TEST_F(MibII, StatisticsComeFromTheCache) {
    fixture("snmp", "Udp: InDatagrams\nUdp: 5\n");
    init_udp();
    EXPECT_EQ(as_int(get({with(kUdp, {1, 0})}).vbs.at(0).value), 5);
    fixture("snmp", "Udp: InDatagrams\nUdp: 6\n");
    EXPECT_EQ(as_int(get({with(kUdp, {1, 0})}).vbs.at(0).value), 5);
}

// A file that is missing, or holds nothing the parsers know, gives no
// instance.
TEST_F(MibII, UnreadableFilesGiveNoInstance) {
    // No /proc/net/snmp and no /proc/net/tcp at all.
    init_tcp();
    init_tcpTable();
    Answer a = get({with(kTcp, {2, 0})});
    ASSERT_EQ(a.vbs.size(), 1u);
    EXPECT_EQ(a.vbs[0].value.type, SNMP_NOSUCHINSTANCE);
    EXPECT_TRUE(walk(kTcpConnState).empty());
    // Text without the protocol's lines; a header without its values.
    fixture("snmp", "garbage without colons\nUdp: InDatagrams\n");
    init_icmp();
    init_udp();
    a = get({with(kIcmp, {1, 0}), with(kUdp, {1, 0})});
    ASSERT_EQ(a.vbs.size(), 2u);
    EXPECT_EQ(a.vbs[0].value.type, SNMP_NOSUCHINSTANCE);
    EXPECT_EQ(a.vbs[1].value.type, SNMP_NOSUCHINSTANCE);
    // A table file whose header names no address columns.
    fixture("udp", "  sl  what ever\n  0: 0100007F:00A1 00000000:0000 07\n");
    init_udpTable();
    EXPECT_TRUE(walk(kUdpEntry).empty());
}

// The connection table: IPv6 rows, a duplicate, a cut line and a line
// longer than any the kernel writes are passed over; rows come sorted by
// the four-tuple with the MIB's state numbers.
TEST_F(MibII, ConnectionTableMapsAndSortsTheRows) {
    const std::string header =
        "  sl  st local_address rem_address   tx_queue rx_queue tr tm->when retrnsmt   uid\n";
    fixture("tcp", header +
                       // 10.0.0.2:1234 -> 10.0.0.1:80 established (state after the
                       // addresses in the usual layout is moved here by the header)
                       "   0: 01 0200000A:04D2 0100000A:0050 00000000:00000000 00:00000000 0 0\n"
                       "   1: 0A 0100000A:0050 00000000:0000 00000000:00000000 00:00000000 0 0\n"
                       "   2: 01 0100000A:0050 0200000A:04D2 00000000:00000000 00:00000000 0 0\n"
                       "   3: 01 0100000A:0050 0200000A:04D2 00000000:00000000 00:00000000 0 0\n"
                       "   4: 0C 0100007F:1F90 0100007F:D431 00000000:00000000 00:00000000 0 0\n"
                       "   5: 06 0100007F:1F90 0100007F:D432\n"
                       "   6: 01 00000000000000000000000001000000:0016 "
                       "00000000000000000000000000000000:0000 0 0\n"
                       "   7: 01 0100000A:00\n" +
                       "   8: " + std::string(6000, 'x') + "\n");
    init_tcpTable();
    const std::vector<Oid> names = walk(kTcpConnState);
    const std::vector<Oid> expected = {
        with(kTcpConnState, {10, 0, 0, 1, 80, 0, 0, 0, 0, 0}),
        with(kTcpConnState, {10, 0, 0, 1, 80, 10, 0, 0, 2, 1234}),
        with(kTcpConnState, {10, 0, 0, 2, 1234, 10, 0, 0, 1, 80}),
        with(kTcpConnState, {127, 0, 0, 1, 8080, 127, 0, 0, 1, 54321}),
        with(kTcpConnState, {127, 0, 0, 1, 8080, 127, 0, 0, 1, 54322}),
    };
    EXPECT_EQ(names, expected);
    const int32_t states[] = {2, 5, 5, 4, 11}; // listen, established, synReceived, timeWait
    std::vector<Oid> asked(expected.begin(), expected.end());
    const Answer a = get(asked);
    ASSERT_EQ(a.vbs.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_EQ(as_int(a.vbs[i].value), states[i]) << i;
    // The address and port columns of one row.
    Oid row = {10, 0, 0, 1, 80, 10, 0, 0, 2, 1234};
    Oid e = {1, 3, 6, 1, 2, 1, 6, 13, 1};
    auto col = [&](oid c) {
        Oid n = e;
        n.push_back(c);
        n.insert(n.end(), row.begin(), row.end());
        return n;
    };
    const Answer r = get({col(2), col(3), col(4), col(5)});
    ASSERT_EQ(r.vbs.size(), 4u);
    EXPECT_EQ(r.vbs[0].value.type, ASN_IPADDRESS);
    EXPECT_EQ(r.vbs[0].value.bytes, (std::vector<u_char>{10, 0, 0, 1}));
    EXPECT_EQ(as_int(r.vbs[1].value), 80);
    EXPECT_EQ(r.vbs[2].value.bytes, (std::vector<u_char>{10, 0, 0, 2}));
    EXPECT_EQ(as_int(r.vbs[3].value), 1234);
}

// A host with exactly one UDP listener shows that one row.
TEST_F(MibII, OneListenerIsOneRow) {
    fixture("udp", "  sl  local_address rem_address   st tx_queue rx_queue\n"
                   "  7: 0100007F:00A1 00000000:0000 07 00000000:00000000\n");
    init_udpTable();
    EXPECT_EQ(walk(kUdpEntry), (std::vector<Oid>{with(kUdpEntry, {1, 127, 0, 0, 1, 161}),
                                                 with(kUdpEntry, {2, 127, 0, 0, 1, 161})}));
    EXPECT_EQ(as_int(get({with(kUdpLocalPort, {127, 0, 0, 1, 161})}).vbs.at(0).value), 161);
}

// Two reads of the route table within five seconds make one system read,
// unless the first ran off the end of the table.
TEST_F(MibII, RouteReadsShareOneSystemRead) {
    init_ip();
    const Oid dest = {1, 3, 6, 1, 2, 1, 4, 21, 1, 1};
    const unsigned long before = vl_net_route_reads();
    const Answer first = getnext({dest});
    ASSERT_EQ(first.vbs.size(), 1u);
    const Oid &found = first.vbs[0].name;
    if (found.size() != dest.size() + 4 || !std::equal(dest.begin(), dest.end(), found.begin()))
        GTEST_SKIP() << "no IPv4 route on this host";
    const Answer again = get({found});
    EXPECT_EQ(again.vbs.at(0).value.type, ASN_IPADDRESS);
    EXPECT_EQ(vl_net_route_reads() - before, 1u);
    // Past the last route the cache goes: the next read asks the system.
    (void)getnext({with(dest, {255, 255, 255, 255})});
    (void)get({found});
    EXPECT_EQ(vl_net_route_reads() - before, 2u);
}

// Bad SETs get their status and text at error priority before anything
// reaches the system: this host's tables stay as they are. An address
// sub-identifier above 255 names no address, so no row is made from its
// low byte.
TEST_F(MibII, BadSetsAreRefused) {
    init_interfaces();
    init_ip();
    const Oid if_admin = {1, 3, 6, 1, 2, 1, 2, 2, 1, 7, 1};
    const Oid media = {1, 3, 6, 1, 2, 1, 4, 22, 1};
    const Oid route = {1, 3, 6, 1, 2, 1, 4, 21, 1};
    struct Case {
        const char *what;
        Varbind vb;
        int status;
        const char *text; // logged at error priority, or null
    };
    const Case cases[] = {
        {"admin status as text", {if_admin, text("up")}, SNMP_ERR_WRONGTYPE, "not integer\n"},
        {"admin status testing",
         {if_admin, integer(3)},
         SNMP_ERR_WRONGVALUE,
         "not supported admin state\n"},
        {"media address of 4 bytes",
         {with(media, {2, 1, 192, 0, 2, 9}), text("abcd")},
         SNMP_ERR_WRONGLENGTH,
         "not correct ipAddress length: 4"},
        {"media address as integer",
         {with(media, {2, 1, 192, 0, 2, 9}), integer(1)},
         SNMP_ERR_WRONGTYPE,
         "not octet str"},
        {"media type 7",
         {with(media, {4, 1, 192, 0, 2, 9}), integer(7)},
         SNMP_ERR_WRONGVALUE,
         "invalid media type"},
        {"media net address as integer",
         {with(media, {3, 1, 192, 0, 2, 9}), integer(1)},
         SNMP_ERR_WRONGTYPE,
         "not IP Address\n"},
        {"media index negative",
         {with(media, {1, 1, 192, 0, 2, 9}), integer(-1)},
         SNMP_ERR_WRONGVALUE,
         "invalid media ifIndex"},
        {"media instance too short",
         {with(media, {4, 1, 192, 0, 2}), integer(4)},
         SNMP_ERR_NOCREATION,
         "length error\n"},
        {"media column not writable",
         {with(media, {5, 1, 192, 0, 2, 9}), integer(4)},
         SNMP_ERR_NOTWRITABLE,
         nullptr},
        {"media address above 255",
         {with(media, {4, 1, 192, 0, 2, 456}), integer(4)},
         SNMP_ERR_NOCREATION,
         nullptr},
        {"route address above 255",
         {with(route, {8, 198, 51, 100, 256}), integer(4)},
         SNMP_ERR_NOCREATION,
         nullptr},
        {"route next hop as integer",
         {with(route, {7, 198, 51, 100, 0}), integer(1)},
         SNMP_ERR_WRONGTYPE,
         "not right4"},
        {"route type 5",
         {with(route, {8, 198, 51, 100, 0}), integer(5)},
         SNMP_ERR_WRONGVALUE,
         "invalid ipRouteType\n"},
        {"route metric -2",
         {with(route, {3, 198, 51, 100, 0}), integer(-2)},
         SNMP_ERR_WRONGVALUE,
         "not right1"},
        {"route interface -1",
         {with(route, {2, 198, 51, 100, 0}), integer(-1)},
         SNMP_ERR_WRONGVALUE,
         "invalid ipRouteIfIndex\n"},
        {"route metric as text",
         {with(route, {4, 198, 51, 100, 0}), text("x")},
         SNMP_ERR_WRONGTYPE,
         "not integer\n"},
        {"route protocol",
         {with(route, {9, 198, 51, 100, 0}), integer(3)},
         SNMP_ERR_NOTWRITABLE,
         nullptr},
        {"route instance too long",
         {with(route, {8, 198, 51, 100, 0, 1}), integer(4)},
         SNMP_ERR_NOCREATION,
         "length error\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ErrorLines log;
        const Answer a = set({c.vb});
        ASSERT_TRUE(a.answered);
        EXPECT_EQ(a.errstat, c.status);
        if (c.text != nullptr) {
            EXPECT_NE(log.errors.find(c.text), std::string::npos) << log.errors;
        }
    }
}

// A new route without its metric is refused at COMMIT, before the system
// is asked; so is a new neighbour without its physical address.
TEST_F(MibII, IncompleteNewRowsAreRefusedAtCommit) {
    init_ip();
    const Oid media = {1, 3, 6, 1, 2, 1, 4, 22, 1};
    const Oid route = {1, 3, 6, 1, 2, 1, 4, 21, 1};
    {
        ErrorLines log;
        const Answer a = set({{with(media, {4, 999, 198, 51, 100, 7}), integer(4)}});
        EXPECT_EQ(a.errstat, SNMP_ERR_WRONGVALUE);
        EXPECT_NE(log.errors.find("Can't create new entry without physical address\n"),
                  std::string::npos);
    }
    {
        // Every four-byte address is one a neighbour can have: 192.0.2.200
        // passes the check and the row fails only for its missing address.
        ErrorLines log;
        const Answer a = set({{with(media, {3, 999, 198, 51, 100, 7}), ipaddress(192, 0, 2, 200)},
                              {with(media, {4, 999, 198, 51, 100, 7}), integer(4)}});
        EXPECT_EQ(a.errstat, SNMP_ERR_WRONGVALUE);
        EXPECT_EQ(log.errors.find("invalid media net address"), std::string::npos);
        EXPECT_NE(log.errors.find("Can't create new entry without physical address\n"),
                  std::string::npos);
    }
    {
        ErrorLines log;
        const Answer a = set({{with(route, {11, 198, 51, 100, 0}), ipaddress(255, 255, 255, 0)},
                              {with(route, {7, 198, 51, 100, 0}), ipaddress(192, 0, 2, 1)},
                              {with(route, {2, 198, 51, 100, 0}), integer(999)}});
        EXPECT_EQ(a.errstat, SNMP_ERR_WRONGVALUE);
        EXPECT_NE(
            log.errors.find("case COMMIT, can't create without index, mask, nextHop and metric\n"),
            std::string::npos);
    }
}

} // namespace
