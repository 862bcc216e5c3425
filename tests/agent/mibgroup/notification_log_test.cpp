// The notification log: entries and typed variable rows, the entry limit
// with its counters, and the age-out on the agent's uptime clock.
#include <cstring>
#include <iterator>

#include <varlune/agent/agent.h>
#include <varlune/pdu.h>
#include <varlune/snmp_api.h>
#include <varlune/tools.h>

#include "../helpers/agent_harness.h"
#include "mibgroup/mib_module_inits.h"
#include "mibgroup/notification-log-mib/notification_log.h"

namespace {

using namespace vlagent;

const Oid kNlm = {1, 3, 6, 1, 2, 1, 92, 1};
const Oid kLimit = with(kNlm, {1, 1, 0});
const Oid kAgeOut = with(kNlm, {1, 2, 0});
const Oid kLogged = with(kNlm, {2, 1, 0});
const Oid kBumped = with(kNlm, {2, 2, 0});
// The table constants stop at the column, while the scalars above carry their final 0. A walk of
// one lists a name per row whose last arc is the entry number here, and the variable number for
// kVarTypes.
const Oid kLogIds = with(kNlm, {3, 1, 1, 9});
const Oid kVarTypes = with(kNlm, {3, 2, 1, 3});
const oid kUptime[] = {1, 3, 6, 1, 2, 1, 1, 3, 0};
const oid kTrapOid[] = {1, 3, 6, 1, 6, 3, 1, 1, 4, 1, 0};
const oid kColdStart[] = {1, 3, 6, 1, 6, 3, 1, 1, 5, 1};

// The four bytes are copied in host order, the form in which values pass between the tests and the
// agent's library; as_uint is the inverse.
Value unsigned32(uint32_t v) {
    Value out{ASN_UNSIGNED, std::vector<u_char>(sizeof v)};
    std::memcpy(out.bytes.data(), &v, sizeof v);
    return out;
}

// A value that is not exactly four bytes long, such as an exception in the answer, gives 0. No
// test here expects 0, so such an answer fails the comparison.
uint32_t as_uint(const Value &v) {
    uint32_t out = 0;
    if (v.bytes.size() == sizeof out)
        std::memcpy(&out, v.bytes.data(), sizeof out);
    return out;
}

class NotificationLog : public AgentTest {
  protected:
    void SetUp() override {
        AgentTest::SetUp();
        init_notification_log();
    }
    // Reverse of SetUp: the module is shut down while the agent harness it was started on still
    // stands.
    void TearDown() override {
        shutdown_notification_log();
        AgentTest::TearDown();
    }
    // A TRAP2 with uptime, trap OID, a NULL and an integer varbind.
    void send_one() {
        varlune_pdu *pdu = snmp_pdu_create(SNMP_MSG_TRAP2);
        ASSERT_NE(pdu, nullptr);
        // Read from the agent at each call, so the uptime varbind follows the clock that the
        // age-out test sets just before sending.
        const uint32_t ticks = agent_uptime_ticks();
        snmp_pdu_add_variable(pdu, kUptime, std::size(kUptime), ASN_TIMETICKS, &ticks,
                              sizeof ticks);
        snmp_pdu_add_variable(pdu, kTrapOid, std::size(kTrapOid), ASN_OBJECT_ID, kColdStart,
                              sizeof kColdStart);
        // The name is reused because only the type matters: the NULL has to use up a variable
        // number without giving a row.
        snmp_pdu_add_variable(pdu, kUptime, std::size(kUptime), ASN_NULL, nullptr, 0);
        const int32_t n = 7;
        snmp_pdu_add_variable(pdu, kUptime, std::size(kUptime), ASN_INTEGER, &n, sizeof n);
        nlm_log_notification(pdu, nullptr);
        // The caller still owns the PDU after logging, so the log's entries cannot depend on it.
        snmp_free_pdu(pdu);
    }
    // The all-ones result marks an answer without varbinds and differs from every count the tests
    // expect.
    uint32_t read(const Oid &name) {
        const Answer a = get({name});
        return a.vbs.empty() ? 0xffffffffu : as_uint(a.vbs[0].value);
    }
};

TEST_F(NotificationLog, EntryWithTypedVariableRowsAndAGapForNull) {
    send_one();
    EXPECT_EQ(read(kLogged), 1u);
    // The row index is the log name, preceded by its length (7 for "default"), and then the entry
    // number.
    const Oid entry = {7, 'd', 'e', 'f', 'a', 'u', 'l', 't', 1};
    const Answer id = get({[&] {
        Oid o = kLogIds;
        o.insert(o.end(), entry.begin(), entry.end());
        return o;
    }()});
    ASSERT_EQ(id.vbs.size(), 1u);
    EXPECT_EQ(as_oid(id.vbs[0].value), Oid(std::begin(kColdStart), std::end(kColdStart)));
    // sysUpTime.0 is row 1, the NULL leaves 2 unused, the integer is 3.
    std::vector<Oid> rows = walk(kVarTypes);
    // Four varbinds give two rows. The trap OID belongs to the entry itself, read above through
    // kLogIds, and takes no variable number, which is why the integer is 3 and not 4.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].back(), 1u);
    EXPECT_EQ(rows[1].back(), 3u);
}

TEST_F(NotificationLog, LimitBumpsTheOldestAndZeroEmpties) {
    ASSERT_EQ(set({{kLimit, unsigned32(3)}}).errstat, 0);
    for (int i = 0; i < 4; ++i)
        send_one();
    // The logged counter does not go down when an entry is bumped: with a limit of 3, four
    // notifications count as 4 logged and 1 bumped.
    EXPECT_EQ(read(kLogged), 4u);
    EXPECT_EQ(read(kBumped), 1u);
    std::vector<Oid> ids = walk(kLogIds);
    ASSERT_EQ(ids.size(), 3u);
    // Entries keep their numbers when the oldest goes, so 2, 3 and 4 remain.
    EXPECT_EQ(ids[0].back(), 2u);
    ASSERT_EQ(set({{kLimit, unsigned32(0)}}).errstat, 0);
    EXPECT_TRUE(walk(kLogIds).empty());
    EXPECT_TRUE(walk(kVarTypes).empty());
}

// An SNMPv1 trap is logged in its SNMPv2 form, without the community it
// carried: that form's snmpTrapCommunity.0 gets no variable row.
TEST_F(NotificationLog, V1TrapLoggedWithoutItsCommunity) {
    varlune_pdu *pdu = snmp_pdu_create(SNMP_MSG_TRAP);
    ASSERT_NE(pdu, nullptr);
    const oid enterprise[] = {1, 3, 6, 1, 4, 1, 8072};
    pdu->enterprise = static_cast<oid *>(varlune_memdup(enterprise, sizeof enterprise));
    pdu->enterprise_length = std::size(enterprise);
    pdu->trap_type = 0;
    pdu->community = static_cast<u_char *>(varlune_memdup("secret", 6));
    // The length leaves out the terminating NUL: the community is counted octets, not a C string.
    pdu->community_len = 6;
    const int32_t n = 7;
    snmp_pdu_add_variable(pdu, kUptime, std::size(kUptime), ASN_INTEGER, &n, sizeof n);
    nlm_log_notification(pdu, nullptr);
    snmp_free_pdu(pdu);
    const Oid community = {1, 3, 6, 1, 6, 3, 18, 1, 4, 0};
    const Oid names = with(kNlm, {3, 2, 1, 2});
    // Guards against an empty pass: if the walk found no rows, the loop would check nothing and
    // the missing community would prove nothing.
    bool seen_uptime = false;
    for (const Oid &row : walk(names)) {
        const Answer a = get({row});
        ASSERT_EQ(a.vbs.size(), 1u);
        EXPECT_NE(as_oid(a.vbs[0].value), community);
        seen_uptime |= as_oid(a.vbs[0].value) == Oid(std::begin(kUptime), std::end(kUptime));
    }
    EXPECT_TRUE(seen_uptime);
}

// However high the limit is set, a flood of notifications takes no more
// than the log's own ceiling.
TEST_F(NotificationLog, EntriesStayBelowTheCeilingWhateverTheLimit) {
    ASSERT_EQ(set({{kLimit, unsigned32(0xffffffffu)}}).errstat, 0);
    for (int i = 0; i < 10005; ++i)
        send_one();
    // 10005 logged less 5 bumped leaves 10000 entries, the ceiling that holds although the limit
    // asks for far more.
    EXPECT_EQ(read(kLogged), 10005u);
    EXPECT_EQ(read(kBumped), 5u);
}

TEST_F(NotificationLog, AgeOutOnTheUptimeClock) {
    struct Case {
        uint32_t age_out;
        uint32_t logged_at;
        uint32_t now;
        bool kept;
    };
    // Age-out is in minutes and the clock in hundredths of a second, 6000 to the minute. Ten
    // minutes from tick 100 end at 60100: the entry is kept at 60099 and gone at 60100. Zero turns
    // age-out off. 715828 * 6000 is 4294968000, which would wrap to 704 in 32 bits and drop the
    // last entry far too early.
    const Case cases[] = {
        {10, 100, 100 + 10 * 6000 - 1, true},
        {10, 100, 100 + 10 * 6000, false},
        {0, 100, 0xfffffff0u, true},
        // 715,828 minutes are more hundredths than 32 bits hold.
        {715828, 100, 0xfffffff0u, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.age_out);
        // A limit of zero empties the log, so an entry kept by the previous case is not counted in
        // this one; the next SET makes room again.
        ASSERT_EQ(set({{kLimit, unsigned32(0)}}).errstat, 0);
        ASSERT_EQ(set({{kLimit, unsigned32(1000)}, {kAgeOut, unsigned32(c.age_out)}}).errstat, 0);
        agent_set_uptime_ticks(c.logged_at);
        send_one();
        agent_set_uptime_ticks(c.now);
        // Called directly, so the result depends on the clock value just set and not on when the
        // agent would run the check itself.
        varlune::agent::nlm::check_limits();
        EXPECT_EQ(walk(kLogIds).size(), c.kept ? 1u : 0u);
    }
    agent_set_uptime_ticks(0);
}

} // namespace
