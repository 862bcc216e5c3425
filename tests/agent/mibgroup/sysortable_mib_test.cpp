// The sysORTable module over the registry, and the snmp group's counters
// and snmpEnableAuthenTraps with its persistent line.
#include <string>

#include <varlune/agent/agent.h>
#include <varlune/logging.h>
#include <varlune/read_config.h>
#include <varlune/snmp_api.h>
#include <varlune/snmp_errors.h>

#include "../helpers/agent_harness.h"
#include "agent_trap_internal.h"
#include "mibgroup/mib_module_inits.h"

namespace {

using namespace vlagent;

// The id is the last arc, so one row's columns differ only in the arc before it.
Oid or_col(oid column, oid id) {
    return {1, 3, 6, 1, 2, 1, 1, 9, 1, column, id};
}

// Each OID has nine arcs, the length passed with it to the register and unregister calls.
const oid kA[] = {1, 3, 6, 1, 4, 1, 99999, 100, 1};
const oid kB[] = {1, 3, 6, 1, 4, 1, 99999, 100, 2};
const oid kC[] = {1, 3, 6, 1, 4, 1, 99999, 100, 3};
const oid kD[] = {1, 3, 6, 1, 4, 1, 99999, 100, 4};

class SysORTableMib : public AgentTest {};

TEST_F(SysORTableMib, RowsFollowTheRegistryAndIdsMoveOn) {
    // Registered before the module starts, to show that the table also serves entries older than
    // itself. Ids follow the order of registration: a is 1, the module's own entry 2, b 3 and c 4.
    ASSERT_EQ(agent_sysORTable_register_local(kA, 9, "entry a"), 0);
    init_sysORTable();
    ASSERT_EQ(agent_sysORTable_register_local(kB, 9, "entry b"), 0);
    ASSERT_EQ(agent_sysORTable_register_local(kC, 9, "entry c"), 0);
    // The module's own entry came in between.
    const std::vector<Oid> ids = walk({1, 3, 6, 1, 2, 1, 1, 9, 1, 2});
    ASSERT_EQ(ids.size(), 4u);
    // sysUpTime.0 is asked for last in the same request, so the row's time stamp can be compared
    // with it and must not be later.
    const Answer a = get({or_col(2, 1), or_col(3, 1), or_col(4, 1), {1, 3, 6, 1, 2, 1, 1, 3, 0}});
    ASSERT_EQ(a.vbs.size(), 4u);
    EXPECT_EQ(as_oid(a.vbs[0].value), Oid(kA, kA + 9));
    EXPECT_EQ(as_text(a.vbs[1].value), "entry a");
    EXPECT_EQ(a.vbs[2].value.type, ASN_TIMETICKS);
    EXPECT_LE(uint32_t(as_int(a.vbs[2].value)), uint32_t(as_int(a.vbs[3].value)));
    EXPECT_EQ(as_text(get({or_col(3, 2)}).vbs.at(0).value), "The MIB module for SNMPv2 entities");

    // Removing an entry removes its row; the next entry takes a new id.
    ASSERT_EQ(agent_sysORTable_unregister_local(kB, 9), 0);
    // Id 3 was b's. It stays empty even after d is registered, because d takes 5, the next unused
    // id, and a manager never sees an old id name something else.
    EXPECT_EQ(get({or_col(3, 3)}).vbs.at(0).value.type, SNMP_NOSUCHINSTANCE);
    ASSERT_EQ(agent_sysORTable_register_local(kD, 9, "entry d"), 0);
    EXPECT_EQ(as_text(get({or_col(3, 5)}).vbs.at(0).value), "entry d");
    EXPECT_EQ(get({or_col(3, 3)}).vbs.at(0).value.type, SNMP_NOSUCHINSTANCE);
    // A column that the table does not have answers noSuchObject, unlike the missing row above,
    // which answers noSuchInstance.
    EXPECT_EQ(get({or_col(5, 1)}).vbs.at(0).value.type, SNMP_NOSUCHOBJECT);
    const Answer last = get({{1, 3, 6, 1, 2, 1, 1, 8, 0}});
    EXPECT_EQ(last.vbs.at(0).value.type, ASN_TIMETICKS);
}

class SnmpMib : public AgentTest {
  protected:
    const Oid enable_ = {1, 3, 6, 1, 2, 1, 11, 30, 0};
    // The module has to be started before the files are read, since its start is what makes its
    // directives known to the reader. The switch is reset first because it belongs to the agent
    // and would carry a value over from an earlier test.
    void start(const std::string &conf) {
        // The agent's switch as a fresh start has it: disabled, not set.
        *varlune::agent::authtrap_switch() = 2;
        *varlune::agent::authtrap_set_state() = 0;
        dir_.write("conf/" + std::string(kApp) + ".conf", conf);
        init_snmp_mib();
        read_configs();
    }
};

TEST_F(SnmpMib, CountersAnswerFromTheLibrary) {
    start("");
    const Oid in_gets = {1, 3, 6, 1, 2, 1, 11, 15, 0};
    // This GET counts itself before it is answered, so the next one must read exactly one more,
    // however many varbinds it holds.
    const uint32_t first = uint32_t(as_int(get({in_gets}).vbs.at(0).value));
    const Answer a = get({in_gets, {1, 3, 6, 1, 2, 1, 11, 7, 0}, {1, 3, 6, 1, 2, 1, 11, 1, 0}});
    ASSERT_EQ(a.vbs.size(), 3u);
    EXPECT_EQ(a.vbs[0].value.type, ASN_COUNTER);
    EXPECT_EQ(uint32_t(as_int(a.vbs[0].value)), first + 1);
    EXPECT_EQ(a.vbs[1].value.type, SNMP_NOSUCHOBJECT);
    EXPECT_EQ(a.vbs[2].value.type, ASN_COUNTER);
    // A walk passes over the undefined 7 and 23.
    const std::vector<Oid> names = walk({1, 3, 6, 1, 2, 1, 11});
    // Arcs 1 to 32 without 7 and 23 make 30 names; n[7] below is the arc right after the group's
    // own seven.
    EXPECT_EQ(names.size(), 30u);
    for (const Oid &n : names)
        EXPECT_TRUE(n[7] != 7 && n[7] != 23) << n[7];
}

TEST_F(SnmpMib, EnableAuthenTrapsIsATruthValueKeptByItsLine) {
    start("");
    EXPECT_EQ(as_int(get({enable_}).vbs.at(0).value), 2);
    // Only 1 (enabled) and 2 (disabled) are taken; the refused 3 must leave the old value in
    // place.
    EXPECT_EQ(set({{enable_, integer(3)}}).errstat, SNMP_ERR_WRONGVALUE);
    EXPECT_EQ(as_int(get({enable_}).vbs.at(0).value), 2);
    ASSERT_EQ(set({{enable_, integer(1)}}).errstat, 0);
    EXPECT_EQ(as_int(get({enable_}).vbs.at(0).value), 1);
    snmp_store(kApp);
    const std::string stored = vltest::read_file(persist_dir_ + "/" + kApp + ".conf");
    // The line breaks at both ends make this match a whole line, not part of a longer one.
    EXPECT_NE(stored.find("\npauthtrapenable 1\n"), std::string::npos) << stored;
}

// A value from the plain directive is fixed by the administrator: it is served, but a SET is
// refused, even one with a valid value. In the test above nothing was configured and the SET was
// taken.
TEST_F(SnmpMib, ConfiguredEnableAuthenTrapsIsNotWritable) {
    start("authtrapenable 1\n");
    EXPECT_EQ(set({{enable_, integer(2)}}).errstat, SNMP_ERR_NOTWRITABLE);
    EXPECT_EQ(as_int(get({enable_}).vbs.at(0).value), 1);
}

} // namespace
