// The table-data helper: rows kept in index order whatever the order they
// came in, their look-ups, and the table answering through the agent.
#include "table_harness.h"

#include <cstring>

namespace {

using namespace tabletest;
using vlfixture::table_oid;

// Builds a row with the index (INTEGER, OCTET STRING), in that order. The caller owns it until a
// table has accepted it. An empty string is allowed and gives an index part of length 0.
varlune_table_row *row_of(int32_t n, const char *s, void *data = nullptr) {
    varlune_table_row *row = varlune_table_row_create_with_data(data);
    snmp_varlist_add_variable(&row->indexes, nullptr, 0, ASN_INTEGER, &n, sizeof n);
    snmp_varlist_add_variable(&row->indexes, nullptr, 0, ASN_OCTET_STR, s, std::strlen(s));
    return row;
}

// Copies the row's encoded index, so the result stays usable after the row is gone. It is called
// here on rows that a table holds.
Oid index_of(const varlune_table_row *row) {
    return Oid(row->index_oid, row->index_oid + row->index_oid_len);
}

TEST(TableData, RowsAddedOutOfOrderStayInIndexOrderAndDuplicatesAreRefused) {
    varlune_table_data *t = varlune_table_data_create("order");
    LogLines log;
    // The keys are out of order and share integers, so both index parts have to decide the order.
    // A string is encoded with its length first: (3, "a") is 3.1.97 and comes before (3, "zz"),
    // which is 3.2.122.122.
    const struct {
        int32_t n;
        const char *s;
    } keys[] = {{5, "a"}, {1, "b"}, {3, "zz"}, {3, "a"}, {9, ""}, {1, "a"}};
    for (const auto &k : keys)
        ASSERT_EQ(table_data_add_data(t, row_of(k.n, k.s)), 0);
    // A second row with the index of one already in the table. It is refused with -1 and stays
    // with the caller, which is why it is freed here and the count stays at 6.
    varlune_table_row *dup = row_of(3, "zz");
    EXPECT_EQ(table_data_add_data(t, dup), -1);
    EXPECT_EQ(log.count("duplicate table data attempted to be entered. row exists\n"), 1);
    varlune_table_row_free(dup);
    EXPECT_EQ(varlune_table_data_row_count(t), 6);

    const std::vector<Oid> want = {{1, 1, 97},       {1, 1, 98}, {3, 1, 97},
                                   {3, 2, 122, 122}, {5, 1, 97}, {9, 0}};
    std::vector<Oid> got;
    varlune_table_row *prev = nullptr;
    // Follows the forward links and checks the backward link of each row against the row seen just
    // before it.
    for (varlune_table_row *r = varlune_table_data_first_row(t); r != nullptr;
         r = varlune_table_data_next_row(t, r)) {
        EXPECT_EQ(r->prev, prev);
        EXPECT_EQ(r->indexes, nullptr) << "index values are dropped unless stored";
        got.push_back(index_of(r));
        prev = r;
    }
    EXPECT_EQ(got, want);
    // After the loop prev is the last row reached, which must also be the table's own tail.
    EXPECT_EQ(t->last_row, prev);

    // Look-ups by OID and by index values.
    const oid three_a[] = {3, 1, 97};
    // An exact look-up needs the full encoded index, here 3, then length 1, then 97 for "a".
    varlune_table_row *r = varlune_table_data_get_by_oid(t, three_a, 3);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(index_of(r), Oid(three_a, three_a + 3));
    // The next look-up is strict: asked with the index of an existing row, it gives the row after
    // it, 3.2.122.122.
    EXPECT_EQ(index_of(varlune_table_data_get_next_by_oid(t, three_a, 3)), want[3]);
    // A next look-up also takes an OID that is no full index. 4 lies after the rows of 3 and
    // before 5.1.97.
    const oid between[] = {4};
    EXPECT_EQ(index_of(varlune_table_data_get_next_by_oid(t, between, 1)), want[4]);
    // This row is never added; it only carries index values for the two look-ups and is freed
    // after them.
    varlune_table_row *key = row_of(5, "a");
    EXPECT_EQ(index_of(varlune_table_data_get(t, key->indexes)), want[4]);
    EXPECT_EQ(index_of(varlune_table_data_get_next(t, key->indexes)), want[5]);
    varlune_table_row_free(key);
    // 3.1.98 falls between two existing rows, and an exact look-up must not slide on to the next
    // one.
    const oid missing[] = {3, 1, 98};
    EXPECT_EQ(varlune_table_data_get_by_oid(t, missing, 3), nullptr);

    // Unlinking the first and the last rows keeps both ends right.
    varlune_table_row *first = varlune_table_data_first_row(t);
    // Of the six rows want[0] and want[5] are unlinked, so want[1] and want[4] become the ends.
    varlune_table_data_remove_row(t, first);
    varlune_table_data_remove_row(t, t->last_row);
    EXPECT_EQ(varlune_table_data_row_count(t), 4);
    EXPECT_EQ(index_of(t->first_row), want[1]);
    EXPECT_EQ(index_of(t->last_row), want[4]);
    // The new ends must not keep a link to the rows just taken out.
    EXPECT_EQ(t->first_row->prev, nullptr);
    EXPECT_EQ(t->last_row->next, nullptr);
    varlune_table_data_free(t);
}

// Without index values there is no place for a row in the order. The table refuses it, names
// itself in the log, and the row remains the caller's to free.
TEST(TableData, ARowWithoutIndexIsRefused) {
    varlune_table_data *t = varlune_table_data_create("empty");
    LogLines log;
    varlune_table_row *row = varlune_table_row_create();
    EXPECT_EQ(table_data_add_data(t, row), -1);
    EXPECT_EQ(log.count("illegal data attempted to be added to table empty (no index)\n"), 1);
    varlune_table_row_free(row);
    varlune_table_data_free(t);
}

using TableDataAgent = Agent;

TEST_F(TableDataAgent, WalksInIndexOrderAndAnswersExactRows) {
    const std::vector<Vb> got = walk(table_oid({2}));
    const Oid e = table_oid({2, 1});
    // Builds a cell name from column and encoded index. An empty index is allowed and names the
    // column alone.
    auto at = [&](oid column, std::initializer_list<oid> index) {
        Oid o = e;
        o.push_back(column);
        o.insert(o.end(), index);
        return o;
    };
    // The rows are (1, "zz"), (2, "a") and (2, "b"), given completely for column 2 before column 3
    // starts.
    const std::vector<Oid> want = {at(2, {1, 2, 122, 122}), at(2, {2, 1, 97}), at(2, {2, 1, 98}),
                                   at(3, {1, 2, 122, 122}), at(3, {2, 1, 97}), at(3, {2, 1, 98})};
    EXPECT_EQ(names_of(got), want);
    EXPECT_TRUE(strictly_increasing(got));
    // The values below are read by position, so a short walk has to stop the test here.
    ASSERT_EQ(got.size(), 6u);
    // Values are the integer index x 100 + column: row 1 in column 2 gives 102, row 2 in column 3
    // gives 203.
    EXPECT_EQ(got[0].integer, 102);
    EXPECT_EQ(got[4].integer, 203);

    // One existing cell, one column without any index, and one index past the last row. The last
    // two get noSuchInstance on their own varbind, while the first is still answered.
    const Answer get = ask(SNMP_MSG_GET, {at(3, {2, 1, 98}), at(2, {}), at(2, {2, 1, 99})});
    ASSERT_EQ(get.vbs.size(), 3u);
    EXPECT_EQ(get.vbs[0].integer, 203);
    EXPECT_EQ(get.vbs[1].type, SNMP_NOSUCHINSTANCE);
    EXPECT_EQ(get.vbs[2].type, SNMP_NOSUCHINSTANCE);
}

// A writable registration whose SETs the read-only front refuses.
int answer_one(varlune_mib_handler *, varlune_handler_registration *,
               varlune_agent_request_info *reqinfo, varlune_request_info *requests) {
    for (varlune_request_info *r = requests; r != nullptr; r = r->next) {
        // The handler runs in the test's process, so a failed check in it counts against the
        // running test.
        EXPECT_FALSE(MODE_IS_SET(reqinfo->mode)) << "a SET reached the module";
        // The value is set only when the helper attached a row. The answer 1 in the test below
        // therefore also proves that the row was found.
        if (reqinfo->mode == MODE_GET && varlune_table_data_extract_row(r) != nullptr)
            snmp_set_var_typed_integer(r->requestvb, ASN_INTEGER, 1);
    }
    return SNMP_ERR_NOERROR;
}

TEST_F(TableDataAgent, ReadOnlyRegistrationRefusesEverySet) {
    static const Oid root = {1, 3, 6, 1, 4, 1, 99996, 2};
    varlune_table_data *t = varlune_table_data_create("read_only_table");
    ASSERT_EQ(table_data_add_data(t, row_of(4, "x")), 0);
    auto *info =
        static_cast<varlune_table_reginfo *>(varlune_calloc(1, sizeof(varlune_table_reginfo)));
    varlune_table_add_indexes(info, ASN_INTEGER, ASN_OCTET_STR, 0);
    info->min_column = 2;
    info->max_column = 2;
    varlune_handler_registration *reg = varlune_registration_create_for_method(
        "read_only_table", answer_one, root.data(), root.size(), REG_READ_WRITE);
    ASSERT_EQ(varlune_table_data_register_read_only(reg, t, info), 0);
    Oid cell = root;
    // After the root come entry 1, column 2 and the index (4, "x"), encoded as 4, length 1, 120.
    for (oid s : {1u, 2u, 4u, 1u, 120u})
        cell.push_back(s);
    const Answer set = ask(SNMP_MSG_SET, {cell}, {7});
    EXPECT_EQ(set.errstat, SNMP_ERR_NOTWRITABLE);
    // Error indexes count from 1, so 1 is the first and only varbind.
    EXPECT_EQ(set.errindex, 1);
    // The same cell still answers a GET, so the refusal above is about writing and not about a
    // missing row.
    const Answer get = ask(SNMP_MSG_GET, {cell});
    ASSERT_EQ(get.vbs.size(), 1u);
    EXPECT_EQ(get.vbs[0].integer, 1);
    // The registration refers to the table and its info, so it goes before either of them is
    // freed.
    varlune_table_data_unregister(reg);
    varlune_table_data_free(t);
    varlune_table_reginfo_free(info);
}

} // namespace
