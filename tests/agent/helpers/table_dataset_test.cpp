// The data-set helper through the agent: rows created by their row status,
// the row copies a module finds while a SET of two rows runs, a SET failing
// after ACTION leaving the table as it was, and the column store.
#include "table_harness.h"

#include <cstring>

namespace {

using namespace tabletest;

// Index INTEGER; column 2 a writable INTEGER (default 0), 3 read-only, 4 the
// row status. Rows 1 and 3 hold 100 x index + column.
const Oid kRoot = {1, 3, 6, 1, 4, 1, 99996, 7};
constexpr uint32_t kValue = 2, kFixed = 3, kStatus = 4;
constexpr int32_t kFailAction = 99; // the module refuses this value in ACTION

// Names one cell under kRoot: entry 1, the column, then the integer index as a single
// sub-identifier.
Oid cell(uint32_t column, oid row) {
    Oid o = kRoot;
    o.insert(o.end(), {1, column, row});
    return o;
}

// What the module behind the data set found while a SET ran: per request in
// RESERVE2, the index of the row copy varlune_dataset_get_new_row gave (0
// for none).
std::vector<int32_t> copies_seen;
// The module is a plain function without a pointer of its own, so it finds the data set here.
// SetUp points it at the fixture's set and TearDown clears it.
varlune_table_data_set *the_set = nullptr;

// Gives 0 for a null row and for a row without index values. Row indexes used here start at 1, so
// a recorded 0 can only mean that no copy was found.
int32_t first_index(const varlune_table_row *row) {
    int32_t v = 0;
    if (row != nullptr && row->indexes != nullptr && row->indexes->val.integer != nullptr)
        v = static_cast<int32_t>(*row->indexes->val.integer);
    return v;
}

// Runs behind the data set helper and acts in two modes: in RESERVE2 it records which row copy
// belongs to a request, and in ACTION it refuses kFailAction.
int module(varlune_mib_handler *, varlune_handler_registration *reginfo,
           varlune_agent_request_info *reqinfo, varlune_request_info *requests) {
    for (varlune_request_info *r = requests; r != nullptr; r = r->next) {
        // A request that has already been settled is left alone, so it adds nothing to
        // copies_seen.
        if (r->processed)
            continue;
        if (reqinfo->mode == MODE_SET_RESERVE2) {
            varlune_table_row *copy =
                varlune_dataset_get_new_row(r->requestvb, reqinfo, reginfo->root_oid_len, the_set,
                                            varlune_table_extract_reqinfo(r));
            copies_seen.push_back(first_index(copy));
        }
        // The type is tested first, because the value may be read as an integer only if it is one.
        // The error is set on the single request, and the function itself still returns no error.
        if (reqinfo->mode == MODE_SET_ACTION && r->requestvb->type == ASN_INTEGER &&
            *r->requestvb->val.integer == kFailAction)
            varlune_request_set_error(r, SNMP_ERR_GENERR);
    }
    return SNMP_ERR_NOERROR;
}

// Builds a complete row: index 1 gives 102 in kValue, 103 in kFixed and 1, active, in kStatus. The
// caller owns it until it is added to a set.
varlune_table_row *row_of(int32_t index) {
    varlune_table_row *row = varlune_table_row_create();
    snmp_varlist_add_variable(&row->indexes, nullptr, 0, ASN_INTEGER, &index, sizeof index);
    for (uint32_t column : {kValue, kFixed, kStatus}) {
        const int32_t v = column == kStatus ? 1 : index * 100 + int32_t(column);
        varlune_set_row_column(row, column, ASN_INTEGER, &v, sizeof v);
        // kFixed stays unmarked, and that is what makes a SET on it fail as not writable.
        if (column != kFixed)
            varlune_mark_row_column_writable(row, column, 1);
    }
    return row;
}

// Every test gets a fresh set with rows 1 and 3, registered under kRoot behind module. The base
// class runs first in SetUp and last in TearDown, so the agent is there for as long as the
// registration is.
class Dataset : public Agent {
  protected:
    void SetUp() override {
        Agent::SetUp();
        set_ = varlune_dataset_create("dataset_test");
        ASSERT_NE(set_, nullptr);
        the_set = set_;
        varlune_dataset_add_indexes(set_, ASN_INTEGER, 0);
        const int32_t zero = 0;
        // Each column takes five arguments: number, type, writable, default value and its length;
        // a 0 column ends the list. Variadic arguments are not converted to the callee's type,
        // hence the explicit size_t(0).
        varlune_dataset_add_columns(set_, kValue, ASN_INTEGER, 1, &zero, sizeof zero, kFixed,
                                    ASN_INTEGER, 0, nullptr, size_t(0), kStatus, ASN_INTEGER, 1,
                                    nullptr, size_t(0), 0u);
        // Names the column whose values create and destroy rows; without it kStatus would be an
        // ordinary integer column.
        set_->rowstatus_column = kStatus;
        // Row 3 is added before row 1, so the tests also rely on the table sorting its rows.
        for (int32_t i : {3, 1})
            ASSERT_EQ(varlune_dataset_row_add(set_, row_of(i)), 0);
        reg_ = varlune_registration_create_for_method("dataset_test", module, kRoot.data(),
                                                      kRoot.size(), REG_READ_WRITE);
        ASSERT_EQ(varlune_dataset_register(reg_, set_, nullptr), 0);
        // The vector outlives a single test, so entries of an earlier one are dropped here.
        copies_seen.clear();
    }
    void TearDown() override {
        // The agent must stop using the set before it is freed.
        varlune_table_data_unregister(reg_);
        varlune_dataset_free(set_);
        the_set = nullptr;
        Agent::TearDown();
    }

    // Every value of the table, by walk.
    std::vector<std::pair<Oid, int32_t>> contents() {
        std::vector<std::pair<Oid, int32_t>> got;
        // walk gives up after 200 answers. That is ample for the two rows of the fixture, but a
        // comparison of a much larger table would cover only its first part.
        for (const Vb &v : walk(kRoot))
            got.emplace_back(v.name, v.integer);
        return got;
    }

    varlune_table_data_set *set_ = nullptr;
    varlune_handler_registration *reg_ = nullptr;
};

// Row 5 is created by createAndGo (4) and row 6 by createAndWait (5). The value 66 for row 6
// stands before the status that creates the row, so the order within the request must not matter.
TEST_F(Dataset, OneSetCreatingTwoRowsKeepsACopyForEach) {
    const Answer set =
        ask(SNMP_MSG_SET, {cell(kStatus, 5), cell(kValue, 6), cell(kStatus, 6)}, {4, 66, 5});
    EXPECT_EQ(set.errstat, 0);
    // Each request finds its own row's copy, under the row's own index.
    EXPECT_EQ(copies_seen, (std::vector<int32_t>{5, 6, 6}));
    const Answer get = ask(SNMP_MSG_GET, {cell(kStatus, 5), cell(kValue, 5), cell(kFixed, 5),
                                          cell(kStatus, 6), cell(kValue, 6)});
    // The answers are read by position below, so all five have to be there.
    ASSERT_EQ(get.vbs.size(), 5u);
    EXPECT_EQ(get.vbs[0].integer, 1) << "createAndGo reads active";
    EXPECT_EQ(get.vbs[1].integer, 0) << "the default value";
    EXPECT_EQ(get.vbs[2].type, SNMP_NOSUCHINSTANCE) << "a column without a value";
    EXPECT_EQ(get.vbs[3].integer, 2) << "createAndWait reads notInService";
    EXPECT_EQ(get.vbs[4].integer, 66);
    // Two rows from SetUp and two created by the SET.
    EXPECT_EQ(varlune_dataset_row_count(set_), 4);
}

// The module refuses 99 in ACTION, when the other half of the SET may already have been applied.
// Values, created rows and destroyed rows must all be put back.
TEST_F(Dataset, ASetFailingAfterActionLeavesTheTableAsItWas) {
    const auto before = contents();
    // Two rows of three columns. The check keeps an empty walk from passing as an unchanged table.
    ASSERT_EQ(before.size(), 6u);
    // In each case the failing value is the last varbind, paired with a change of another kind: a
    // plain value, a createAndGo (4) or a destroy (6).
    const struct {
        const char *what;
        std::vector<Oid> names;
        std::vector<int32_t> values;
    } cases[] = {
        {"two existing rows", {cell(kValue, 1), cell(kValue, 3)}, {7, kFailAction}},
        {"a row created and an existing one",
         {cell(kStatus, 8), cell(kValue, 1)},
         {4, kFailAction}},
        {"a row destroyed and an existing one",
         {cell(kStatus, 3), cell(kValue, 1)},
         {6, kFailAction}},
    };
    // The cases run on the same table without a reset, so anything one of them left behind would
    // also show in the next.
    for (const auto &c : cases) {
        const Answer set = ask(SNMP_MSG_SET, c.names, c.values);
        EXPECT_EQ(set.errstat, SNMP_ERR_GENERR) << c.what;
        EXPECT_EQ(contents(), before) << c.what;
        // The row count is checked apart from the walk, because a row without any readable value
        // would not appear in contents().
        EXPECT_EQ(varlune_dataset_row_count(set_), 2) << c.what;
    }
    // The same SET without the failing value lands.
    EXPECT_EQ(ask(SNMP_MSG_SET, {cell(kStatus, 3), cell(kValue, 1)}, {6, 7}).errstat, 0);
    // Row 3 is gone and row 1 holds the new 7, while its other two columns are as before.
    const auto after = contents();
    EXPECT_EQ(after, (std::vector<std::pair<Oid, int32_t>>{
                         {cell(kValue, 1), 7}, {cell(kFixed, 1), 103}, {cell(kStatus, 1), 1}}));
}

TEST_F(Dataset, RowStatusAndColumnErrors) {
    // Each case is a SET that must be refused with its own error. Row 1 exists and is active, row
    // 9 does not exist. Creating a row takes 4 or 5 in the status column, so writing 1 there does
    // not create row 9, even along with a value.
    const struct {
        const char *what;
        std::vector<Oid> names;
        std::vector<int32_t> values;
        int errstat;
    } cases[] = {
        {"read-only column", {cell(kFixed, 1)}, {5}, SNMP_ERR_NOTWRITABLE},
        {"missing row without row status", {cell(kValue, 9)}, {5}, SNMP_ERR_NOCREATION},
        {"active on a row this SET creates",
         {cell(kStatus, 9), cell(kValue, 9)},
         {1, 5},
         SNMP_ERR_INCONSISTENTVALUE},
        {"createAndGo on an existing row", {cell(kStatus, 1)}, {4}, SNMP_ERR_INCONSISTENTVALUE},
        {"notReady", {cell(kStatus, 1)}, {3}, SNMP_ERR_WRONGVALUE},
        {"status above destroy", {cell(kStatus, 1)}, {7}, SNMP_ERR_WRONGVALUE},
    };
    const auto before = contents();
    for (const auto &c : cases)
        EXPECT_EQ(ask(SNMP_MSG_SET, c.names, c.values).errstat, c.errstat) << c.what;
    // One comparison after all the cases is enough, since none of them may change anything.
    EXPECT_EQ(contents(), before);
}

// Uses a bare row without table or index, as the column store only needs the row's data pointer.
TEST(DatasetColumns, SetRowColumnKeepsTypesAndBytes) {
    varlune_table_row *row = varlune_table_row_create();
    const int32_t five = 5;
    EXPECT_EQ(varlune_set_row_column(row, 2, ASN_INTEGER, &five, sizeof five), 0);
    // Once a column has a type, a value of another type is refused.
    EXPECT_EQ(varlune_set_row_column(row, 2, ASN_OCTET_STR, "ab", 2), -1) << "another type";
    // A column may exist with no value yet. It then has no type to defend, and the first real
    // value sets it.
    EXPECT_EQ(varlune_set_row_column(row, 3, VARLUNE_DATASET_NO_VALUE, nullptr, 0), 0);
    EXPECT_EQ(varlune_set_row_column(row, 3, ASN_OCTET_STR, "abc", 3), 0)
        << "a column without a value takes any type";
    // The new value is shorter than the old one, so the stored length must drop from 3 to 1 as
    // well.
    EXPECT_EQ(varlune_set_row_column(row, 3, ASN_OCTET_STR, "x", 1), 0);
    // The list head is read only after the last new column was added, because a column added later
    // would take its place.
    auto *first = static_cast<varlune_dataset_column *>(row->data);
    varlune_dataset_column *c3 = varlune_dataset_column_find(first, 3);
    ASSERT_NE(c3, nullptr);
    EXPECT_EQ(first, c3) << "new values go at the head";
    ASSERT_EQ(c3->data_len, 1u);
    EXPECT_EQ(c3->data[0], 'x');
    // A null row is reported as an error and not dereferenced.
    EXPECT_EQ(varlune_set_row_column(nullptr, 2, ASN_INTEGER, &five, sizeof five), -1);

    // A clone holds copies of every value, in the same order.
    varlune_table_row *copy = varlune_dataset_row_clone(row);
    ASSERT_NE(copy, nullptr);
    auto *copied = static_cast<varlune_dataset_column *>(copy->data);
    ASSERT_NE(copied, nullptr);
    EXPECT_EQ(copied->column, 3u);
    // Different addresses show that the clone has its own bytes, which is why both rows can be
    // freed separately below.
    EXPECT_NE(copied->data, c3->data);
    ASSERT_NE(copied->next, nullptr);
    EXPECT_EQ(copied->next->column, 2u);
    varlune_dataset_row_free(copy);
    varlune_dataset_row_free(row);
}

} // namespace

namespace {

using namespace tabletest;

using DatasetNames = Agent;

// The row copies' stash is named by the table and the row's index as text:
// an index a peer makes long enough overflows no name, it is refused.
TEST_F(DatasetNames, AnIndexTooLongForTheStashNameIsRefused) {
    // Two SETs differ only in the length of the string index. The short one must create its row,
    // and the long one must fail cleanly without leaving a row behind.
    static const Oid root = {1, 3, 6, 1, 4, 1, 99996, 9};
    varlune_table_data_set *set = varlune_dataset_create("dataset_names");
    varlune_dataset_add_indexes(set, ASN_OCTET_STR, 0);
    varlune_dataset_add_column(set, 2, ASN_INTEGER, 1, nullptr, 0);
    // The set has no row status column, so this flag is what lets a SET of a plain value create a
    // row.
    set->allow_creation = 1;
    // No module handler is given; the data set helper answers alone.
    varlune_handler_registration *reg = varlune_registration_create_for_method(
        "dataset_names", nullptr, root.data(), root.size(), REG_READ_WRITE);
    ASSERT_EQ(varlune_dataset_register(reg, set, nullptr), 0);

    // A string index is its length followed by one sub-identifier per byte. With 100 bytes the
    // name has 8 + 2 + 1 + 100 = 111 sub-identifiers, still within the 128 of an OID, so the
    // refusal is not about the OID's length. As text, though, the bytes alone take 300 characters,
    // ".97" a hundred times, against 180 for 60 bytes.
    auto cell = [](size_t name_len) {
        Oid o = root;
        o.insert(o.end(), {1, 2, oid(name_len)});
        o.insert(o.end(), name_len, oid(97));
        return o;
    };
    LogLines log;
    // Short enough: the row is made; far too long: refused with the log line.
    EXPECT_EQ(ask(SNMP_MSG_SET, {cell(60)}, {1}).errstat, 0);
    EXPECT_EQ(ask(SNMP_MSG_SET, {cell(100)}, {1}).errstat, SNMP_ERR_GENERR);
    // At least one line, since the name may be built more than once during a single SET.
    EXPECT_GE(log.count("dataset_names oid or name too long\n"), 1);
    // Only the row with the 60 byte index was made.
    EXPECT_EQ(varlune_dataset_row_count(set), 1);
    varlune_table_data_unregister(reg);
    varlune_dataset_free(set);
}

} // namespace

namespace {

// add_row reads each word into a buffer of its own: an OID value is read
// into room counted in sub-identifiers, so the longest a line can hold does
// not run past it.
TEST(DatasetAddRow, AnOidValueStaysWithinItsBuffer) {
    // The first line carries an OID far beyond what fits, the second a normal one. The second is
    // checked in full, so the parser must also come out of the first in working order.
    varlune_table_data_set *set = varlune_dataset_create("oid_rows");
    varlune_dataset_add_indexes(set, ASN_INTEGER, 0);
    varlune_dataset_add_column(set, 2, ASN_OBJECT_ID, 0, nullptr, 0);
    // An add_row line starts with a table name, and this call makes the set known for that
    // look-up. With no name given, the lines use the one from the creation, "oid_rows".
    varlune_dataset_add_named(set, nullptr);

    // The value has 1 + 400 = 401 sub-identifiers, while an OID holds at most 128.
    std::string huge = "oid_rows 1 .1";
    for (int i = 0; i < 400; ++i)
        huge += ".7";
    std::string fine = "oid_rows 2 .1.3.6.1";
    // The parser takes a writable char pointer, so the lines are held in strings of their own and
    // not passed as literals.
    varlune_config_parse_add_row("add_row", huge.data());
    varlune_config_parse_add_row("add_row", fine.data());

    int32_t two = 2;
    // A look-up by index values needs a varbind chain, here of one integer. It is only the key and
    // is freed right after the look-up.
    varlune_varbind *key = nullptr;
    snmp_varlist_add_variable(&key, nullptr, 0, ASN_INTEGER, &two, sizeof two);
    varlune_table_row *row = varlune_table_data_get(set->table, key);
    snmp_free_varbind(key);
    ASSERT_NE(row, nullptr);
    varlune_dataset_column *value =
        varlune_dataset_column_find(static_cast<varlune_dataset_column *>(row->data), 2);
    ASSERT_NE(value, nullptr);
    const oid want[] = {1, 3, 6, 1};
    // data_len counts bytes and not sub-identifiers, so four of them make 4 x sizeof(oid).
    ASSERT_EQ(value->data_len, sizeof want);
    EXPECT_EQ(std::memcmp(value->data, want, sizeof want), 0);

    // The name must go before the set is freed, or the look-up by name would still lead to it.
    EXPECT_EQ(varlune_dataset_remove_named(set, nullptr), 0);
    varlune_dataset_free(set);
}

} // namespace

namespace {

using namespace tabletest;

constexpr int kMaxRows = 10000; // the rows a data set takes from SETs and add_row lines

// Looks for the text anywhere in a line, unlike LogLines::count, which wants the whole line to
// match.
bool logged(const LogLines &log, const std::string &text) {
    for (const auto &l : log.lines)
        if (l.find(text) != std::string::npos)
            return true;
    return false;
}

TEST_F(Dataset, APeerCannotCreateRowsPastTheLimit) {
    // Rows 1 and 3 exist already, so the loop adds 9998 more, with indexes 10 to 10007. Index 5
    // stays free for the SETs below.
    for (int32_t i = 10; varlune_dataset_row_count(set_) < kMaxRows; ++i)
        ASSERT_EQ(varlune_dataset_row_add(set_, row_of(i)), 0);
    // The row status value is a valid createAndGo, so only the number of rows stands in its way.
    EXPECT_EQ(ask(SNMP_MSG_SET, {cell(kStatus, 5)}, {4}).errstat, SNMP_ERR_RESOURCEUNAVAILABLE);
    EXPECT_EQ(varlune_dataset_row_count(set_), kMaxRows);
    // Room again once a row is destroyed.
    EXPECT_EQ(ask(SNMP_MSG_SET, {cell(kStatus, 3)}, {6}).errstat, 0);
    // The destroy left 9999 rows, so the SET refused before now succeeds and the table is full
    // again.
    EXPECT_EQ(ask(SNMP_MSG_SET, {cell(kStatus, 5)}, {4}).errstat, 0);
    EXPECT_EQ(varlune_dataset_row_count(set_), kMaxRows);
}

// The limit holds for configuration lines as well as for SETs, but here the refusal can only be
// seen in the log and in the row count.
TEST(DatasetAddRow, LinesPastTheLimitAddNoRow) {
    varlune_table_data_set *set = varlune_dataset_create("many_rows");
    varlune_dataset_add_indexes(set, ASN_INTEGER, 0);
    varlune_dataset_add_column(set, 2, ASN_INTEGER, 1, nullptr, 0);
    varlune_dataset_add_named(set, nullptr);
    LogLines log;
    // One line more than the limit, so exactly the last one is refused.
    for (int i = 1; i <= kMaxRows + 1; ++i) {
        std::string line = "many_rows " + std::to_string(i) + " 7";
        varlune_config_parse_add_row("add_row", line.data());
    }
    EXPECT_EQ(varlune_dataset_row_count(set), kMaxRows);
    EXPECT_TRUE(logged(log, "too many rows in the table, row not added"));
    EXPECT_EQ(varlune_dataset_remove_named(set, nullptr), 0);
    varlune_dataset_free(set);
}

} // namespace

namespace {

using namespace tabletest;

// An index value longer than an OID can carry makes no row.
TEST(DatasetAddRow, AnIndexTooLongForAnOidAddsNoRow) {
    // The lengths lie on both sides of the limit: 127 bytes need 1 + 127 = 128 sub-identifiers and
    // fit, 128 bytes need 129 and do not.
    varlune_table_data_set *set = varlune_dataset_create("long_index");
    varlune_dataset_add_indexes(set, ASN_OCTET_STR, 0);
    varlune_dataset_add_column(set, 2, ASN_INTEGER, 1, nullptr, 0);
    varlune_dataset_add_named(set, nullptr);
    LogLines log;
    for (size_t len : {size_t(100), size_t(127), size_t(128), size_t(1000)}) {
        std::string line = "long_index " + std::string(len, 'k') + " 7";
        varlune_config_parse_add_row("add_row", line.data());
    }
    // The length takes one sub-identifier: 127 bytes are the most that fit.
    EXPECT_EQ(varlune_dataset_row_count(set), 2);
    // The count alone would not show an index that was stored too long, so the rows are also
    // measured one by one.
    for (varlune_table_row *r = varlune_dataset_first_row(set); r != nullptr;
         r = varlune_dataset_next_row(set, r))
        EXPECT_LE(r->index_oid_len, size_t(VARLUNE_MAX_OID_LEN));
    EXPECT_EQ(varlune_dataset_remove_named(set, nullptr), 0);
    varlune_dataset_free(set);
}

} // namespace
