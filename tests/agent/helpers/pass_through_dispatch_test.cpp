// Pass-through helpers behind the dispatcher: a SET's phases and the
// response a manager gets.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include <varlune/agent/agent.h>
#include <varlune/snmp_errors.h>

#include "agent_internal.h"
#include "agent_loopback.h"

namespace {

using vlloopback::Answer;
using vlloopback::Oid;

const Oid t1 = {1, 3, 6, 1, 4, 1, 99995, 3, 1};

Oid col(oid column, oid index) {
    Oid o = t1;
    o.push_back(column);
    o.push_back(index);
    return o;
}

// A writable table module behind row merge: it checks that every call gets
// one row in PDU order, keeps values at ACTION and counts first and last
// rows per phase.
struct Table {
    std::map<Oid, int32_t> values;
    std::map<int, int> rows, firsts, lasts; // by mode
    std::map<int, int> last_row_number;     // the row during which is_last was 1
    std::vector<std::string> faults;
    std::vector<std::vector<int>> row_members; // PDU positions handed on together
};
Table *table = nullptr;

int table_handler(varlune_mib_handler *, varlune_handler_registration *reginfo,
                  varlune_agent_request_info *reqinfo, varlune_request_info *requests) {
    const int mode = reqinfo->mode;
    const int row = ++table->rows[mode];
    table->firsts[mode] += varlune_row_merge_is_first(reginfo, reqinfo);
    if (varlune_row_merge_is_last(reginfo, reqinfo) != 0) {
        ++table->lasts[mode];
        table->last_row_number[mode] = row;
    }
    const size_t index_at = t1.size() + 1;
    const varlune_varbind *head = requests->requestvb;
    int previous = 0;
    table->row_members.emplace_back();
    for (varlune_request_info *r = requests; r != nullptr; r = r->next) {
        table->row_members.back().push_back(r->index);
        const varlune_varbind *vb = r->requestvb;
        if (vb->name_length != index_at + 1 || vb->name[index_at] != head->name[index_at])
            table->faults.push_back("two indexes in one row");
        if (r->index <= previous)
            table->faults.push_back("row out of PDU order");
        previous = r->index;
        switch (mode) {
        case MODE_SET_RESERVE1:
            if (vb->type != ASN_INTEGER)
                varlune_request_set_error(r, SNMP_ERR_WRONGTYPE);
            break;
        case MODE_SET_ACTION:
            table->values[Oid(vb->name, vb->name + vb->name_length)] = *vb->val.integer;
            break;
        default:
            break;
        }
    }
    return SNMP_ERR_NOERROR;
}

struct PassThroughDispatch : vlloopback::AgentOnLoopback {
    Table tab;
    void SetUp() override {
        AgentOnLoopback::SetUp();
        table = &tab;
    }
    void TearDown() override {
        table = nullptr;
        AgentOnLoopback::TearDown();
    }
};

TEST_F(PassThroughDispatch, ARowMergedSetOfTwoHundredVarbindsIsAnsweredWhole) {
    varlune_handler_registration *reg = varlune_registration_create_for_method(
        "rowtable", table_handler, t1.data(), t1.size(), REG_READ_WRITE);
    ASSERT_EQ(varlune_register_row_merge(reg), 0);

    // 100 rows of two columns, the columns of a row far apart in the PDU.
    constexpr int rows = 100;
    std::vector<Oid> names;
    std::vector<int32_t> values;
    for (int column : {2, 3})
        for (int i = 1; i <= rows; ++i) {
            names.push_back(col(oid(column), oid(i)));
            values.push_back(column * 1000 + i);
        }
    const Answer a = ask(SNMP_MSG_SET, names, values);
    ASSERT_TRUE(a.answered);
    EXPECT_EQ(a.errstat, 0);
    EXPECT_EQ(a.errindex, 0);
    ASSERT_EQ(a.vbs.size(), names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(a.vbs[i].name, names[i]) << i;
        EXPECT_EQ(a.vbs[i].integer, values[i]) << i;
        EXPECT_EQ(tab.values[names[i]], values[i]) << i;
    }
    EXPECT_TRUE(tab.faults.empty()) << tab.faults.front();
    for (int mode : {MODE_SET_RESERVE1, MODE_SET_RESERVE2, MODE_SET_ACTION, MODE_SET_COMMIT}) {
        SCOPED_TRACE(mode);
        EXPECT_EQ(tab.rows[mode], rows);
        EXPECT_EQ(tab.firsts[mode], 1);
        EXPECT_EQ(tab.lasts[mode], 1);
        EXPECT_EQ(tab.last_row_number[mode], rows);
    }
}

TEST_F(PassThroughDispatch, ReadOnlyInFrontOfAWritableModuleAnswersNotWritable) {
    varlune_handler_registration *reg = varlune_registration_create_for_method(
        "rotable", table_handler, t1.data(), t1.size(), REG_READ_WRITE);
    ASSERT_EQ(varlune_inject_handler(reg, varlune_get_read_only_handler(), nullptr), 0);
    ASSERT_EQ(varlune_register_handler(reg), 0);

    const Answer a = ask(SNMP_MSG_SET, {col(2, 1), col(3, 1)}, {5, 6});
    ASSERT_TRUE(a.answered);
    EXPECT_EQ(a.errstat, SNMP_ERR_NOTWRITABLE);
    EXPECT_EQ(a.errindex, 1);
    EXPECT_TRUE(tab.values.empty()) << "no SET got as far as ACTION";
    EXPECT_EQ(tab.rows.count(MODE_SET_ACTION), 0u);
}

std::vector<std::string> chain_of(const Oid &root) {
    std::vector<std::string> names;
    varlune_subtree *tree = subtree_find(root.data(), root.size(), nullptr, "");
    if (tree == nullptr || tree->registration == nullptr)
        return names;
    for (varlune_mib_handler *h = tree->registration->handler; h != nullptr; h = h->next)
        names.emplace_back(h->handler_name != nullptr ? h->handler_name : "");
    return names;
}

// The helpers are known to injectHandler by name, and a row merge put in
// that way compares past the root and column of the registration it joins.
TEST_F(PassThroughDispatch, InjectedByNameTheHelpersJoinTheChain) {
    varlune::agent::reset_handler_config_for_tests();
    const Oid other = {1, 3, 6, 1, 4, 1, 99995, 4};
    ASSERT_EQ(varlune_register_handler(varlune_registration_create_for_method(
                  "names", table_handler, other.data(), other.size(), REG_READ_WRITE)),
              0);
    ASSERT_EQ(varlune_register_handler(varlune_registration_create_for_method(
                  "rowtable", table_handler, t1.data(), t1.size(), REG_READ_ONLY)),
              0);
    for (const char *line :
         {"debug names", "serialize names", "read_only names", "row_merge names"}) {
        std::string text = line;
        parse_injectHandler_conf("injectHandler", text.data());
    }
    EXPECT_EQ(chain_of(other), (std::vector<std::string>{"row_merge", "read_only", "serialize",
                                                         "debug", "bulk_to_next", "names"}));

    std::string text = "row_merge rowtable";
    parse_injectHandler_conf("injectHandler", text.data());
    ASSERT_EQ(chain_of(t1).front(), "row_merge");
    const Answer a = ask(SNMP_MSG_GET, {col(2, 7), col(3, 7), col(2, 8)});
    ASSERT_TRUE(a.answered);
    EXPECT_EQ(tab.row_members, (std::vector<std::vector<int>>{{1, 2}, {3}}));
    EXPECT_EQ(tab.lasts[MODE_GET], 1);
    EXPECT_EQ(tab.last_row_number[MODE_GET], 2);
}

} // namespace
