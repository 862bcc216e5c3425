// The context table and snmpSetSerialNo, with its persistent line.
#include <algorithm>
#include <string>

#include <varlune/agent/agent.h>
#include <varlune/read_config.h>
#include <varlune/snmp_api.h>

#include "../helpers/agent_harness.h"
#include "mibgroup/mib_module_inits.h"
#include "mibgroup/snmpv3/snmpv3_in_context.h"

namespace {

using namespace vlagent;

const Oid kContextName = {1, 3, 6, 1, 6, 3, 16, 1, 1, 1, 1};
const Oid kSerialNo = {1, 3, 6, 1, 6, 3, 1, 1, 6, 1, 0};

class ContextAndSerial : public AgentTest {};

TEST_F(ContextAndSerial, ContextTableHasTheDefaultContextOnly) {
    init_vacm_context();
    // The index of the empty name is its length, 0.
    EXPECT_EQ(walk({1, 3, 6, 1, 6, 3, 16, 1, 1}), (std::vector<Oid>{with(kContextName, {0})}));
    const Answer a = get({with(kContextName, {0})});
    ASSERT_EQ(a.vbs.size(), 1u);
    EXPECT_EQ(a.vbs[0].value.type, ASN_OCTET_STR);
    EXPECT_EQ(as_text(a.vbs[0].value), "");
    EXPECT_EQ(set({{with(kContextName, {0}), text("x")}}).errstat, SNMP_ERR_NOTWRITABLE);
}

// The engine variables and the user table registered in a context of
// their own, as the trap receiver does: that context becomes a row.
TEST_F(ContextAndSerial, AContextWithRegistrationsIsARow) {
    init_vacm_context();
    ASSERT_EQ(register_snmpEngine_in_context("brisold"), MIB_REGISTERED_OK);
    ASSERT_EQ(register_usmUser_in_context("brisold"), MIB_REGISTERED_OK);
    const Oid named = with(kContextName, {7, 'b', 'r', 'i', 's', 'o', 'l', 'd'});
    const std::vector<Oid> rows = walk({1, 3, 6, 1, 6, 3, 16, 1, 1});
    EXPECT_EQ(rows.size(), 2u);
    EXPECT_NE(std::find(rows.begin(), rows.end(), with(kContextName, {0})), rows.end());
    EXPECT_NE(std::find(rows.begin(), rows.end(), named), rows.end());
    EXPECT_EQ(as_text(get({named}).vbs.at(0).value), "brisold");
    // Registered there only: the default context has no engine variables.
    EXPECT_EQ(get({{1, 3, 6, 1, 6, 3, 10, 2, 1, 4, 0}}).vbs.at(0).value.type, SNMP_NOSUCHOBJECT);
}

TEST_F(ContextAndSerial, SerialNumberComesBackOneHigherAndMovesOnEachSet) {
    dir_.write("persist/" + std::string(kApp) + ".conf", "setserialno 41\n");
    init_setSerialNo();
    read_configs();
    EXPECT_EQ(as_int(get({kSerialNo}).vbs.at(0).value), 42);
    EXPECT_EQ(set({{kSerialNo, integer(42)}}).errstat, 0);
    EXPECT_EQ(as_int(get({kSerialNo}).vbs.at(0).value), 43);
    EXPECT_EQ(set({{kSerialNo, integer(42)}}).errstat, SNMP_ERR_INCONSISTENTVALUE);
    snmp_store(kApp);
    const std::string stored = vltest::read_file(persist_dir_ + "/" + kApp + ".conf");
    EXPECT_NE(stored.find("\nsetserialno 43\n"), std::string::npos) << stored;
}

} // namespace
