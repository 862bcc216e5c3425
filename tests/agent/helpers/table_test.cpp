// The table helper through the agent engine: where requests land, which
// errors they get, valid columns, the sparse pass and hostile index
// sub-identifiers.
#include "table_harness.h"

#include <cstring>
#include <map>
#include <string>

namespace {

using namespace tabletest;
using vlfixture::table_oid;

Oid cat(Oid a, std::initializer_list<oid> tail) {
    a.insert(a.end(), tail);
    return a;
}

using Table = Agent;

TEST_F(Table, RequestsLandWhereTheTableSaysAsOneTableOfCases) {
    const Oid T = table_oid({1});
    const Oid next_subtree = table_oid({2, 1, 2, 1, 2, 122, 122}); // the table-data table
    struct Case {
        const char *what;
        int command;
        Oid asked;
        Oid name; // of the answer
        u_char type;
        int32_t value;
    };
    const Case cases[] = {
        {"GETNEXT on the table", SNMP_MSG_GETNEXT, T, cat(T, {1, 2, 1}), ASN_INTEGER, 102},
        {"GETNEXT on table.0 becomes table.1", SNMP_MSG_GETNEXT, cat(T, {0}), cat(T, {1, 2, 1}),
         ASN_INTEGER, 102},
        {"GETNEXT on table.2 is outside", SNMP_MSG_GETNEXT, cat(T, {2}), next_subtree, ASN_INTEGER,
         102},
        {"GETNEXT below the first column", SNMP_MSG_GETNEXT, cat(T, {1, 1, 9}), cat(T, {1, 2, 1}),
         ASN_INTEGER, 102},
        {"GETNEXT past a column's last row", SNMP_MSG_GETNEXT, cat(T, {1, 2, 7}), cat(T, {1, 3, 1}),
         ASN_INTEGER, 103},
        {"GETNEXT past the last column", SNMP_MSG_GETNEXT, cat(T, {1, 4, 7}), next_subtree,
         ASN_INTEGER, 102},
        {"GETNEXT above the last column", SNMP_MSG_GETNEXT, cat(T, {1, 5}), next_subtree,
         ASN_INTEGER, 102},
        {"GETNEXT with a partial index", SNMP_MSG_GETNEXT, cat(T, {1, 4}), cat(T, {1, 4, 1}),
         ASN_INTEGER, 104},
        {"GET of a row", SNMP_MSG_GET, cat(T, {1, 2, 3}), cat(T, {1, 2, 3}), ASN_INTEGER, 302},
        {"GET above the last column", SNMP_MSG_GET, cat(T, {1, 5, 1}), cat(T, {1, 5, 1}),
         SNMP_NOSUCHOBJECT, 0},
        {"GET below the first column", SNMP_MSG_GET, cat(T, {1, 1, 1}), cat(T, {1, 1, 1}),
         SNMP_NOSUCHOBJECT, 0},
        {"GET of another entry", SNMP_MSG_GET, cat(T, {2, 2, 1}), cat(T, {2, 2, 1}),
         SNMP_NOSUCHOBJECT, 0},
        {"GET with a missing index", SNMP_MSG_GET, cat(T, {1, 2}), cat(T, {1, 2}),
         SNMP_NOSUCHINSTANCE, 0},
        {"GET with a missing index sub-identifier", SNMP_MSG_GET, table_oid({2, 1, 2, 1, 2, 122}),
         table_oid({2, 1, 2, 1, 2, 122}), SNMP_NOSUCHINSTANCE, 0},
        {"GET with an extra index sub-identifier", SNMP_MSG_GET, cat(T, {1, 2, 1, 9}),
         cat(T, {1, 2, 1, 9}), SNMP_NOSUCHINSTANCE, 0},
        {"GET of a sparse cell", SNMP_MSG_GET, cat(T, {1, 3, 3}), cat(T, {1, 3, 3}),
         SNMP_NOSUCHINSTANCE, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const Answer a = ask(c.command, {c.asked});
        ASSERT_TRUE(a.answered);
        EXPECT_EQ(a.errstat, 0);
        ASSERT_EQ(a.vbs.size(), 1u);
        EXPECT_EQ(a.vbs[0].name, c.name);
        EXPECT_EQ(a.vbs[0].type, c.type);
        if (c.type == ASN_INTEGER) {
            EXPECT_EQ(a.vbs[0].integer, c.value);
        }
    }
}

TEST_F(Table, Reserve1WithABadIndexFailsTheWholeSetBeforeTheModule) {
    const Oid T = table_oid({1});
    struct Case {
        const char *what;
        std::vector<Oid> names;
        int errstat, errindex;
    };
    const Case cases[] = {
        {"extra index sub-identifier", {cat(T, {1, 2, 1, 9})}, SNMP_ERR_NOCREATION, 1},
        {"missing index", {cat(T, {1, 2})}, SNMP_ERR_NOCREATION, 1},
        {"above the last column", {cat(T, {1, 5, 1})}, SNMP_ERR_NOTWRITABLE, 1},
        {"a good varbind and a bad index",
         {cat(T, {1, 2, 1}), cat(T, {1, 3, 1, 0})},
         SNMP_ERR_NOCREATION,
         2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        vlfixture::plain_modes.clear();
        const Answer a = ask(SNMP_MSG_SET, c.names, std::vector<int32_t>(c.names.size(), 55));
        ASSERT_TRUE(a.answered);
        EXPECT_EQ(a.errstat, c.errstat);
        EXPECT_EQ(a.errindex, c.errindex);
        for (int mode : vlfixture::plain_modes)
            EXPECT_FALSE(MODE_IS_SET(mode)) << "the module saw SET mode " << mode;
    }
    const Answer unchanged = ask(SNMP_MSG_GET, {cat(T, {1, 2, 1})});
    ASSERT_EQ(unchanged.vbs.size(), 1u);
    EXPECT_EQ(unchanged.vbs[0].integer, 102);

    const Answer set = ask(SNMP_MSG_SET, {cat(T, {1, 2, 1})}, {55});
    EXPECT_EQ(set.errstat, 0);
    EXPECT_EQ(ask(SNMP_MSG_GET, {cat(T, {1, 2, 1})}).vbs.at(0).integer, 55);
}

TEST_F(Table, AWalkCrossesColumnsThroughTheSparsePass) {
    const std::vector<Vb> got = walk(table_oid({1}));
    const Oid e = table_oid({1, 1});
    const std::vector<Oid> want = {cat(e, {2, 1}), cat(e, {2, 3}), cat(e, {2, 7}), cat(e, {3, 1}),
                                   cat(e, {3, 7}), cat(e, {4, 1}), cat(e, {4, 3}), cat(e, {4, 7})};
    EXPECT_EQ(names_of(got), want);
    for (const Vb &v : got)
        EXPECT_EQ(v.integer, int32_t(v.name.back() * 100 + v.name[v.name.size() - 2]));
}

// A test table under .99996.1 with a choice of valid columns: rows 1 and 2
// in every column; a GETNEXT past a column's rows answers noSuchObject.
std::map<uint32_t, int> grid_calls;

int grid_handler(varlune_mib_handler *, varlune_handler_registration *reginfo,
                 varlune_agent_request_info *reqinfo, varlune_request_info *requests) {
    for (varlune_request_info *r = requests; r != nullptr; r = r->next) {
        varlune_table_reqinfo *t = varlune_table_extract_reqinfo(r);
        if (r->processed || t == nullptr)
            continue;
        ++grid_calls[t->colnum];
        const oid index = t->index_oid_len > 0 ? t->index_oid[0] : 0;
        const oid next = reqinfo->mode == MODE_GET ? index : index + 1;
        if (next < 1 || next > 2 || (reqinfo->mode == MODE_GET && t->index_oid_len != 1)) {
            if (reqinfo->mode == MODE_GETNEXT)
                varlune_request_set_error(r, SNMP_NOSUCHOBJECT);
            continue;
        }
        snmp_set_var_typed_integer(t->indexes, ASN_INTEGER, static_cast<int32_t>(next));
        const int32_t v = static_cast<int32_t>(next * 100 + t->colnum);
        varlune_table_build_result(reginfo, r, t, ASN_INTEGER, &v, sizeof v);
    }
    return SNMP_ERR_NOERROR;
}

const Oid kGrid = {1, 3, 6, 1, 4, 1, 99996, 1};

TEST_F(Table, ValidColumnsTwoAndFourOnly) {
    uint32_t cols[] = {2, 4};
    varlune_column_info valid{};
    valid.list_count = 2;
    valid.details.list = cols;
    auto *info =
        static_cast<varlune_table_reginfo *>(varlune_calloc(1, sizeof(varlune_table_reginfo)));
    varlune_table_add_indexes(info, ASN_INTEGER, 0);
    info->min_column = 1;
    info->max_column = 6;
    info->valid_columns = &valid;
    varlune_table_own_reginfo(nullptr); // only logs
    varlune_handler_registration *reg = varlune_registration_create_for_method(
        "grid", grid_handler, kGrid.data(), kGrid.size(), REG_READ_ONLY);
    varlune_mib_handler *table = varlune_get_table_handler(info);
    varlune_table_own_reginfo(table); // the chain frees it now, and clones copy it
    ASSERT_EQ(varlune_inject_handler_at_head(reg, table), 0);
    ASSERT_EQ(varlune_register_handler(reg), 0);

    struct Case {
        const char *what;
        Oid asked;
        Oid name;
    };
    const Oid tables = table_oid({1, 1, 2, 1}); // the next registration's first answer
    const Case cases[] = {
        {"the table starts at column 2", kGrid, cat(kGrid, {1, 2, 1})},
        {"column 1 is not valid", cat(kGrid, {1, 1, 2}), cat(kGrid, {1, 2, 1})},
        {"column 3 goes on at column 4, index dropped", cat(kGrid, {1, 3, 2}),
         cat(kGrid, {1, 4, 1})},
        {"past column 2's rows to column 4", cat(kGrid, {1, 2, 2}), cat(kGrid, {1, 4, 1})},
        {"past the last valid column", cat(kGrid, {1, 4, 2}), tables},
        {"column 5 is passed over", cat(kGrid, {1, 5}), tables},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        grid_calls.clear();
        const Answer a = ask(SNMP_MSG_GETNEXT, {c.asked});
        ASSERT_EQ(a.vbs.size(), 1u);
        EXPECT_EQ(a.vbs[0].name, c.name);
        EXPECT_EQ(grid_calls.count(3), 0u) << "column 3 reached the module";
        EXPECT_EQ(grid_calls.count(5), 0u) << "column 5 reached the module";
    }
    const Answer get = ask(SNMP_MSG_GET, {cat(kGrid, {1, 3, 1}), cat(kGrid, {1, 4, 2})});
    ASSERT_EQ(get.vbs.size(), 2u);
    EXPECT_NE(get.vbs[0].type, ASN_INTEGER);
    EXPECT_EQ(get.vbs[1].integer, 204);
}

TEST_F(Table, SparseHandlerWarnsOnceAndNeverCallsTheModuleBehindIt) {
    auto *info =
        static_cast<varlune_table_reginfo *>(varlune_calloc(1, sizeof(varlune_table_reginfo)));
    varlune_table_add_indexes(info, ASN_INTEGER, 0);
    info->min_column = 2;
    info->max_column = 3;
    varlune_handler_registration *reg = varlune_registration_create_for_method(
        "grid", grid_handler, kGrid.data(), kGrid.size(), REG_READ_ONLY);
    LogLines log;
    ASSERT_EQ(varlune_sparse_table_register(reg, info), 0);
    grid_calls.clear();
    for (int i = 0; i < 3; ++i)
        ask(SNMP_MSG_GETNEXT, {kGrid});
    EXPECT_TRUE(grid_calls.empty());
    EXPECT_EQ(log.count("handler (grid) registered after sparse table hander will not be called\n"),
              1);
    varlune_table_reginfo_free(info);
}

TEST_F(Table, HostileIndexSubIdentifiersNeverOverrun) {
    // The table-data table has an INTEGER and an OCTET STRING index.
    const Oid column = table_oid({2, 1, 2});
    std::vector<Oid> hostile = {
        cat(column, {1, 300, 1, 2}),      // string length beyond 128
        cat(column, {1, 2, 256, 97}),     // a string byte above 255
        cat(column, {1, 4294967295u, 1}), // a length of 2^32 - 1
        cat(column, {1, 200}),            // a length with nothing after it
    };
    Oid longest = column; // 128 sub-identifiers in all
    longest.push_back(1);
    longest.push_back(125);
    while (longest.size() < VARLUNE_MAX_OID_LEN)
        longest.push_back(97);
    hostile.push_back(longest);
    Oid over = column; // a length that claims more than is left
    over.push_back(2);
    over.push_back(127);
    while (over.size() < VARLUNE_MAX_OID_LEN)
        over.push_back(98);
    hostile.push_back(over);
    // The longest names the protocol carries, under every kind of table.
    for (oid table : {1u, 3u, 5u}) {
        Oid name = table_oid({table, 1, 2});
        while (name.size() < VARLUNE_MAX_OID_LEN)
            name.push_back(4294967295u);
        hostile.push_back(name);
    }
    for (const Oid &name : hostile) {
        SCOPED_TRACE(name.size());
        const Answer get = ask(SNMP_MSG_GET, {name});
        ASSERT_TRUE(get.answered);
        ASSERT_EQ(get.vbs.size(), 1u);
        EXPECT_EQ(get.vbs[0].type, SNMP_NOSUCHINSTANCE);
        const Answer next = ask(SNMP_MSG_GETNEXT, {name});
        ASSERT_TRUE(next.answered);
        ASSERT_EQ(next.vbs.size(), 1u);
        EXPECT_GT(snmp_oid_compare(next.vbs[0].name.data(), next.vbs[0].name.size(), name.data(),
                                   name.size()),
                  0);
        const Answer set = ask(SNMP_MSG_SET, {name}, {1});
        EXPECT_NE(set.errstat, 0);
    }
}

TEST(TablePieces, OwnedRegistrationInfoIsCopiedWithTheChain) {
    auto *info =
        static_cast<varlune_table_reginfo *>(varlune_calloc(1, sizeof(varlune_table_reginfo)));
    varlune_table_add_indexes(info, ASN_INTEGER, ASN_OCTET_STR | 0x100, 0);
    info->max_column = 3;
    varlune_mib_handler *h = varlune_get_table_handler(info);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(info->index_count, 2u);
    EXPECT_EQ(info->indexes->next->type, ASN_OCTET_STR);
    varlune_table_own_reginfo(h);
    varlune_mib_handler *copy = varlune_handler_clone(h);
    ASSERT_NE(copy, nullptr);
    auto *copied = static_cast<varlune_table_reginfo *>(copy->myvoid);
    ASSERT_NE(copied, info);
    EXPECT_NE(copied->indexes, info->indexes);
    EXPECT_EQ(copied->max_column, 3u);
    varlune_handler_free(h); // frees info
    varlune_handler_free(copy);
}

TEST(TablePieces, IndexValuesAndSuffixesRoundTrip) {
    varlune_table_reqinfo t{};
    snmp_varlist_add_variable(&t.indexes, nullptr, 0, ASN_INTEGER, nullptr, 0);
    snmp_varlist_add_variable(&t.indexes, nullptr, 0, ASN_OCTET_STR, nullptr, 0);
    const oid suffix[] = {5, 2, 97, 98};
    std::memcpy(t.index_oid, suffix, sizeof suffix);
    t.index_oid_len = 4;
    ASSERT_EQ(varlune_table_index_to_values(&t), 0);
    EXPECT_EQ(*t.indexes->val.integer, 5);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(t.indexes->next->val.string),
                          t.indexes->next->val_len),
              "ab");
    t.index_oid_len = 3; // a string shorter than its length
    EXPECT_NE(varlune_table_index_to_values(&t), 0);
    std::memset(t.index_oid, 0, sizeof t.index_oid);
    snmp_set_var_typed_integer(t.indexes, ASN_INTEGER, 9);
    snmp_set_var_typed_value(t.indexes->next, ASN_OCTET_STR, "xyz", 3);
    ASSERT_EQ(varlune_table_values_to_index(&t), 0);
    EXPECT_EQ(Oid(t.index_oid, t.index_oid + t.index_oid_len), (Oid{9, 3, 120, 121, 122}));
    const std::string huge(200, 'h'); // more than an index holds
    snmp_set_var_typed_value(t.indexes->next, ASN_OCTET_STR, huge.data(), huge.size());
    EXPECT_EQ(varlune_table_values_to_index(&t), -1);
    snmp_free_varbind(t.indexes);
}

TEST(TablePieces, RowStashIsMadeOnceAndFreedWithThePdu) {
    varlune_agent_request_info reqinfo{};
    varlune_oid_stash_node **a = varlune_table_get_or_create_row_stash(&reqinfo, "rows:");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(*a, nullptr);
    const oid name[] = {1, 2};
    ASSERT_EQ(varlune_oid_stash_add_data(a, name, 2, varlune_calloc(1, 8)), 0);
    EXPECT_EQ(varlune_table_get_or_create_row_stash(&reqinfo, "rows:"), a);
    EXPECT_NE(varlune_table_get_or_create_row_stash(&reqinfo, "other:"), a);
    agent_reqinfo_free_all_data(&reqinfo); // the sanitizers see the stash go
}

TEST(TableColumns, ClosestColumnOverRangesAndLists) {
    uint32_t list[] = {3, 7, 9};
    varlune_column_info lists{};
    lists.list_count = 3;
    lists.details.list = list;
    varlune_column_info range{};
    range.is_range = 1;
    range.details.range[0] = 12;
    range.details.range[1] = 14;
    lists.next = &range;
    const struct {
        uint32_t asked, closest;
    } cases[] = {{1, 3}, {3, 3}, {4, 7}, {8, 9}, {9, 9}, {10, 12}, {13, 13}, {15, 0}};
    for (const auto &c : cases)
        EXPECT_EQ(varlune_closest_column(c.asked, &lists), c.closest) << c.asked;
}

} // namespace
