// The agent's own tables: vlModuleTable over the subtree registry and
// vlTransactionTable over the delegated requests.
#include <varlune/agent/agent.h>
#include <varlune/agent/agent_handler.h>
#include <varlune/agent/agent_registry.h>

#include "../helpers/agent_harness.h"
#include "mibgroup/mib_module_inits.h"

namespace {

using namespace vlagent;

const Oid kModuleEntry = {1, 3, 6, 1, 4, 1, 8072, 1, 2, 1, 1};
const Oid kTransactionEntry = {1, 3, 6, 1, 4, 1, 8072, 1, 8, 1, 1};
const Oid kBase = {1, 3, 6, 1, 3, 5555};

int answer_nothing(varlune_mib_handler *, varlune_handler_registration *,
                   varlune_agent_request_info *, varlune_request_info *) {
    return SNMP_ERR_NOERROR;
}

// The cell of a registration: context name with its length, OID with its
// length, priority.
Oid module_cell(oid column, const std::string &context, const Oid &at, oid priority) {
    Oid o = with(kModuleEntry, {column, static_cast<oid>(context.size())});
    for (char c : context)
        o.push_back(static_cast<unsigned char>(c));
    o.push_back(static_cast<oid>(at.size()));
    o.insert(o.end(), at.begin(), at.end());
    o.push_back(priority);
    return o;
}

class AgentTables : public AgentTest {
  protected:
    void SetUp() override {
        AgentTest::SetUp();
        init_vlModuleTable();
        init_vlTransactionTable();
    }
    int add(const char *name, const Oid &at, uint32_t modes, const char *context = nullptr,
            int timeout = 0) {
        varlune_handler_registration *reg = varlune_registration_create_for_method(
            name, answer_nothing, at.data(), at.size(), modes);
        if (reg == nullptr)
            return -9;
        if (context != nullptr)
            reg->contextName = varlune_strdup(context);
        reg->timeout = timeout;
        return varlune_register_handler(reg);
    }
};

TEST_F(AgentTables, ModuleRowsShowNameModesAndTimeout) {
    struct Case {
        const char *name;
        oid last;
        uint32_t modes;
        int timeout;
        u_char bits;
    } cases[] = {
        {"get only", 1, REG_CAN_GET, 0, 0x80},
        {"get and set", 2, REG_READ_WRITE, 3, 0xC0},
        {"get, set and getbulk", 3, REG_READ_WRITE | REG_CAN_GETBULK, 7, 0xE0},
    };
    for (const Case &c : cases)
        ASSERT_EQ(add(c.name, with(kBase, {c.last}), c.modes, nullptr, c.timeout), 0) << c.name;
    for (const Case &c : cases) {
        const Oid at = with(kBase, {c.last});
        const Answer a = get({module_cell(4, "", at, 127), module_cell(5, "", at, 127),
                              module_cell(6, "", at, 127)});
        ASSERT_EQ(a.errstat, 0) << c.name;
        ASSERT_EQ(a.vbs.size(), 3u);
        EXPECT_EQ(as_text(a.vbs[0].value), c.name);
        EXPECT_EQ(a.vbs[1].value.type, ASN_OCTET_STR);
        EXPECT_EQ(a.vbs[1].value.bytes, std::vector<u_char>{c.bits}) << c.name;
        EXPECT_EQ(as_int(a.vbs[2].value), c.timeout) << c.name;
    }
    // A row that is not registered: noSuchInstance.
    const Answer missing = get({module_cell(4, "", with(kBase, {9}), 127)});
    ASSERT_EQ(missing.vbs.size(), 1u);
    EXPECT_EQ(missing.vbs[0].value.type, SNMP_NOSUCHINSTANCE);
}

TEST_F(AgentTables, ModuleTableIsReadOnly) {
    const Oid at = with(kBase, {1});
    ASSERT_EQ(add("kept", at, REG_CAN_GET), 0);
    const Answer a = set({{module_cell(4, "", at, 127), text("changed")}});
    EXPECT_EQ(a.errstat, SNMP_ERR_NOTWRITABLE);
    EXPECT_EQ(as_text(get({module_cell(4, "", at, 127)}).vbs.at(0).value), "kept");
}

TEST_F(AgentTables, WalkListsContextsAndPassesEmptyOnes) {
    ASSERT_EQ(add("gone", with(kBase, {4}), REG_CAN_GET, "gone"), 0);
    ASSERT_EQ(unregister_mib_subtree_context(with(kBase, {4}).data(), kBase.size() + 1, 127, 0, 0,
                                             "gone"),
              0);
    ASSERT_EQ(add("in ctx", with(kBase, {5}), REG_CAN_GET, "ctx"), 0);
    const std::vector<Oid> rows = walk(with(kModuleEntry, {4}));
    bool saw_ctx = false;
    for (const Oid &row : rows) {
        const Oid gone = module_cell(4, "gone", with(kBase, {4}), 127);
        EXPECT_NE(row, gone);
        if (row == module_cell(4, "ctx", with(kBase, {5}), 127))
            saw_ctx = true;
    }
    EXPECT_TRUE(saw_ctx);
    // The default context's own registrations are there too.
    EXPECT_GT(rows.size(), 1u);
}

TEST_F(AgentTables, TransactionTableIsEmptyWhenIdleAndReadOnly) {
    EXPECT_TRUE(walk(kTransactionEntry).empty());
    const Answer a = set({{with(kTransactionEntry, {2, 1}), integer(1)}});
    EXPECT_EQ(a.errstat, SNMP_ERR_NOTWRITABLE);
}

} // namespace
