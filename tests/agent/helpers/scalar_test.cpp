// The scalar and scalar-group helpers, asked through the agent engine.
#include <set>

#include <varlune/agent/agent.h>
#include <varlune/snmp_api.h>

#include "agent_harness.h"

namespace {

using namespace vlagent;

// Answers every GET it is handed with its own last-but-one sub-identifier,
// except for the columns listed as unanswered.
std::set<oid> unanswered;

int column_module(varlune_mib_handler *, varlune_handler_registration *reginfo,
                  varlune_agent_request_info *reqinfo, varlune_request_info *requests) {
    if (reqinfo->mode != MODE_GET)
        return SNMP_ERR_NOERROR;
    // Behind the helpers the root is the instance itself: ...column.0.
    const oid column = reginfo->root_oid[reginfo->root_oid_len - 2];
    if (unanswered.count(column) == 0) {
        const int32_t v = int32_t(column);
        snmp_set_var_typed_value(requests->requestvb, ASN_INTEGER, &v, sizeof v);
    }
    return SNMP_ERR_NOERROR;
}

const Oid kSysName = {1, 3, 6, 1, 2, 1, 1, 5};
const Oid kLocation = {1, 3, 6, 1, 2, 1, 1, 6};
const Oid kGroup = {1, 3, 6, 1, 2, 1, 11};
const Oid kAfterGroup = {1, 3, 6, 1, 2, 1, 12};

class Scalars : public AgentTest {
  protected:
    void SetUp() override {
        AgentTest::SetUp();
        unanswered = {4, 8, 9, 17, 32};
        auto reg = [](const char *name, const Oid &o, uint32_t modes) {
            return varlune_registration_create_for_method(name, column_module, o.data(), o.size(),
                                                          modes);
        };
        ASSERT_EQ(varlune_scalar_register(reg("name", kSysName, REG_READ_WRITE)), 0);
        ASSERT_EQ(varlune_scalar_register_read_only(reg("location", kLocation, REG_READ_WRITE)), 0);
        ASSERT_EQ(varlune_scalar_group_register(reg("group", kGroup, REG_READ_WRITE), 1, 32), 0);
        ASSERT_EQ(varlune_scalar_register(reg("after", kAfterGroup, REG_CAN_GET)), 0);
    }
    void TearDown() override {
        unanswered.clear();
        AgentTest::TearDown();
    }
};

TEST_F(Scalars, AnswerOnlyTheirInstances) {
    struct Case {
        const char *what;
        int command;
        Oid name;
        int errstat;
        Oid answer_name;
        u_char answer_type;
    };
    const Value one = integer(1);
    const Case cases[] = {
        {"GET .5.0", SNMP_MSG_GET, with(kSysName, {0}), 0, with(kSysName, {0}), ASN_INTEGER},
        {"GET .5.1", SNMP_MSG_GET, with(kSysName, {1}), 0, with(kSysName, {1}),
         SNMP_NOSUCHINSTANCE},
        // The object's own OID lies at the object: the instance helper
        // behind finds it is not the instance.
        {"GET .5", SNMP_MSG_GET, kSysName, 0, kSysName, SNMP_NOSUCHINSTANCE},
        {"GETNEXT .5", SNMP_MSG_GETNEXT, kSysName, 0, with(kSysName, {0}), ASN_INTEGER},
        {"GETNEXT .5.0", SNMP_MSG_GETNEXT, with(kSysName, {0}), 0, with(kLocation, {0}),
         ASN_INTEGER},
        {"SET .5.1", SNMP_MSG_SET, with(kSysName, {1}), SNMP_ERR_NOCREATION, with(kSysName, {1}),
         ASN_INTEGER},
        {"SET .5.0", SNMP_MSG_SET, with(kSysName, {0}), 0, with(kSysName, {0}), ASN_INTEGER},
        {"SET read-only .6.0", SNMP_MSG_SET, with(kLocation, {0}), SNMP_ERR_NOTWRITABLE,
         with(kLocation, {0}), ASN_INTEGER},
        {"group GET .11.3.0", SNMP_MSG_GET, with(kGroup, {3, 0}), 0, with(kGroup, {3, 0}),
         ASN_INTEGER},
        {"group GET .11.33.0", SNMP_MSG_GET, with(kGroup, {33, 0}), 0, with(kGroup, {33, 0}),
         SNMP_NOSUCHOBJECT},
        {"group GET .11.3.1", SNMP_MSG_GET, with(kGroup, {3, 1}), 0, with(kGroup, {3, 1}),
         SNMP_NOSUCHINSTANCE},
        {"group GETNEXT .11", SNMP_MSG_GETNEXT, kGroup, 0, with(kGroup, {1, 0}), ASN_INTEGER},
        {"group GETNEXT .11.3", SNMP_MSG_GETNEXT, with(kGroup, {3}), 0, with(kGroup, {3, 0}),
         ASN_INTEGER},
        {"group GETNEXT .11.3.0 skips 4", SNMP_MSG_GETNEXT, with(kGroup, {3, 0}), 0,
         with(kGroup, {5, 0}), ASN_INTEGER},
        {"group GETNEXT .11.7.0 skips 8 and 9", SNMP_MSG_GETNEXT, with(kGroup, {7, 0}), 0,
         with(kGroup, {10, 0}), ASN_INTEGER},
        {"group GETNEXT .11.31.0 leaves the group", SNMP_MSG_GETNEXT, with(kGroup, {31, 0}), 0,
         with(kAfterGroup, {0}), ASN_INTEGER},
        {"group SET .11.33.0", SNMP_MSG_SET, with(kGroup, {33, 0}), SNMP_ERR_NOCREATION,
         with(kGroup, {33, 0}), ASN_INTEGER},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Answer a = ask(c.command, {{c.name, c.command == SNMP_MSG_SET ? one : Value{}}});
        ASSERT_TRUE(a.answered);
        EXPECT_EQ(a.errstat, c.errstat);
        ASSERT_EQ(a.vbs.size(), 1u);
        EXPECT_EQ(a.vbs[0].name, c.answer_name);
        EXPECT_EQ(a.vbs[0].value.type, c.answer_type);
    }
}

TEST_F(Scalars, GroupWalksEveryAnsweredColumnInOrder) {
    std::vector<Oid> expected;
    for (oid column = 1; column <= 32; ++column)
        if (unanswered.count(column) == 0)
            expected.push_back(with(kGroup, {column, 0}));
    EXPECT_EQ(walk(kGroup), expected);
}

} // namespace
