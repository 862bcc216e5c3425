// Index-ordered row lists: the index encoding both ways, order and
// duplicates, and the old-style lookup over the rows.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <varlune/agent/header_complex.h>
#include <varlune/callback.h>
#include <varlune/logging.h>
#include <varlune/pdu.h>

namespace {

using Oid = std::vector<oid>;

// An index list built value by value; freed unless handed on.
struct Indexes {
    // Owned by this struct until release. Copying an Indexes copies just the pointer, so a filled
    // one must not be copied: both destructors would free the same list.
    varlune_varbind *list = nullptr;
    ~Indexes() { snmp_free_varbind(list); }
    Indexes &add(u_char type, const void *value, size_t len) {
        snmp_varlist_add_variable(&list, nullptr, 0, type, value, len);
        return *this;
    }
    // The value is passed by address together with its size in bytes, as the varbind call expects
    // for every type.
    Indexes &integer(int32_t v) { return add(ASN_INTEGER, &v, sizeof v); }
    Indexes &text(u_char type, const std::string &s) { return add(type, s.data(), s.size()); }
    Indexes &objid(u_char type, const Oid &o) {
        // The length is in bytes, not in sub-identifiers: three of them are given as 3 *
        // sizeof(oid).
        return add(type, o.data(), o.size() * sizeof(oid));
    }
    // Hands the list to the caller and forgets it, so the destructor has nothing left to free.
    varlune_varbind *release() {
        auto *l = list;
        list = nullptr;
        return l;
    }
};

// Encodes the list behind an optional prefix. A refusal is returned as the single value 99999,
// which none of the expected encodings contains, so a failure cannot pass for an empty result.
Oid encoded(Indexes &ix, const Oid &prefix = {}) {
    oid name[VARLUNE_MAX_OID_LEN];
    size_t len = 0;
    if (header_complex_generate_oid(name, &len, prefix.data(), prefix.size(), ix.list) != 0)
        return {99999};
    return Oid(name, name + len);
}

// A string or an OID is written as its length and then its parts, so "ab" becomes 2, 97, 98. The
// implied kinds leave the length out, and the numeric kinds take one sub-identifier each.
TEST(HeaderComplexEncoding, EachTypeAsItsSubIdentifiers) {
    struct Case {
        const char *what;
        Indexes ix;
        Oid oid;
    };
    // The cases are assigned with an empty Indexes and filled in place afterwards, because copying
    // a filled one would leave two owners of one list.
    std::vector<Case> cases(8);
    cases[0] = {"integer and string", {}, {5, 2, 97, 98}};
    cases[0].ix.integer(5).text(ASN_OCTET_STR, "ab");
    cases[1] = {"empty string", {}, {0}};
    cases[1].ix.text(ASN_OCTET_STR, "");
    cases[2] = {"implied string", {}, {97, 98}};
    cases[2].ix.text(ASN_PRIV_IMPLIED_OCTET_STR, "ab");
    cases[3] = {"OID", {}, {3, 1, 3, 6}};
    cases[3].ix.objid(ASN_OBJECT_ID, {1, 3, 6});
    cases[4] = {"implied OID", {}, {1, 3, 6}};
    cases[4].ix.objid(ASN_PRIV_IMPLIED_OBJECT_ID, {1, 3, 6});
    cases[5] = {"unsigned kinds", {}, {7, 8, 9}};
    for (unsigned t : {ASN_COUNTER, ASN_GAUGE, ASN_TIMETICKS}) {
        // Gives each type a value of its own, so that a mix-up in order would show: 7 for the
        // counter, 7 + 1 = 8 for the gauge and 7 + 2 = 9 for the time ticks.
        const uint32_t v = 7u + (t == ASN_GAUGE) + 2u * (t == ASN_TIMETICKS);
        cases[5].ix.add(static_cast<u_char>(t), &v, sizeof v);
    }
    cases[6] = {"opaque like a string", {}, {1, 255}};
    // The byte 0xff must come out as 255; read through a signed char it would turn negative.
    cases[6].ix.text(ASN_OPAQUE, "\xff");
    cases[7] = {"no index", {}, {}};
    for (auto &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(encoded(c.ix), c.oid);
        // The prefix must stand in front unchanged, with the same index encoding after it as
        // without a prefix.
        Oid prefixed = {1, 3};
        prefixed.insert(prefixed.end(), c.oid.begin(), c.oid.end());
        EXPECT_EQ(encoded(c.ix, {1, 3}), prefixed);
        // The case without an index has a null list and no varbind that could hold a name.
        if (c.ix.list) {
            // The varbind keeps its own encoding as its name.
            ASSERT_EQ(header_complex_generate_varoid(c.ix.list), 0);
            EXPECT_GE(c.ix.list->name_length, 1u);
        }
    }
}

// ASN_NULL is refused as an index type. The lengths are tried at the limit: 127 characters and
// their length make 128 sub-identifiers and fit, 128 characters make 129 and do not, and a prefix
// of one pushes the fitting case over as well.
TEST(HeaderComplexEncoding, RefusesWhatHasNoEncodingOrIsTooLong) {
    Indexes bad_type;
    bad_type.add(ASN_NULL, nullptr, 0);
    EXPECT_EQ(header_complex_generate_varoid(bad_type.list), -1);
    EXPECT_EQ(encoded(bad_type), Oid{99999});

    Indexes just_fits, too_long;
    just_fits.text(ASN_OCTET_STR, std::string(127, 'x'));
    too_long.text(ASN_OCTET_STR, std::string(128, 'x'));
    EXPECT_EQ(encoded(just_fits).size(), 128u);
    EXPECT_EQ(encoded(too_long), Oid{99999});
    // Fits alone, not after the prefix.
    EXPECT_EQ(encoded(just_fits, {1}), Oid{99999});
}

// The list gives the types and the parser has to use up the OID exactly. {3, 97, 98} promises
// three bytes and has two, {2, 97, 256} holds a value that is no byte, and {5, 6} leaves the 6
// unused. In the mixed case the 2 takes 1.3 and the implied OID takes the rest, 6.7.
TEST(HeaderComplexDecoding, FillsTheValuesOnlyWhenTheOidFitsThemExactly) {
    struct Case {
        const char *what;
        std::vector<u_char> types;
        Oid index;
        bool ok;
    };
    const std::vector<Case> cases = {
        {"integer and string", {ASN_INTEGER, ASN_OCTET_STR}, {5, 2, 97, 98}, true},
        {"string length past the end", {ASN_OCTET_STR}, {3, 97, 98}, false},
        {"a byte of 256", {ASN_OCTET_STR}, {2, 97, 256}, false},
        {"implied string with 256", {ASN_PRIV_IMPLIED_OCTET_STR}, {97, 256}, false},
        {"left over", {ASN_INTEGER}, {5, 6}, false},
        {"empty OID", {ASN_INTEGER}, {}, false},
        {"OID count past the end", {ASN_OBJECT_ID}, {4, 1, 3, 6}, false},
        {"OID then implied OID",
         {ASN_OBJECT_ID, ASN_PRIV_IMPLIED_OBJECT_ID},
         {2, 1, 3, 6, 7},
         true},
        {"unknown type", {ASN_NULL}, {1}, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        Indexes ix;
        // The varbinds get a type and no value: the types tell the parser how to read the
        // sub-identifiers.
        for (u_char t : c.types)
            ix.add(t, nullptr, 0);
        EXPECT_EQ(header_complex_parse_oid(c.index.data(), c.index.size(), ix.list), c.ok ? 0 : -1);
    }

    Indexes ix;
    ix.add(ASN_INTEGER, nullptr, 0).add(ASN_OCTET_STR, nullptr, 0).add(ASN_OBJECT_ID, nullptr, 0);
    // Reads as 4294967295 for the integer, 2 and "ab" for the string, then 2 and 1.3 for the OID.
    // The integer is stored as a signed 32-bit value and so becomes -1.
    const Oid index = {4294967295u, 2, 97, 98, 2, 1, 3};
    ASSERT_EQ(header_complex_parse_oid(index.data(), index.size(), ix.list), 0);
    EXPECT_EQ(*ix.list->val.integer, -1);
    EXPECT_EQ(ix.list->next->val_len, 2u);
    // The comparison also needs a terminator behind the two bytes that val_len counts.
    EXPECT_STREQ(reinterpret_cast<const char *>(ix.list->next->val.string), "ab");
    const auto *o = ix.list->next->next;
    // The length of an OID value is in bytes, so it is divided by the size of one sub-identifier
    // to find its end.
    EXPECT_EQ(Oid(o->val.objid, o->val.objid + o->val_len / sizeof(oid)), (Oid{1, 3}));
}

// Keeps each logged message as its own line, with the priority number in front: 4 is LOG_WARNING
// and 3 is LOG_ERR. As the callback gets this object's address, it must not move while it is
// registered.
struct Warnings {
    std::vector<std::string> lines;
    varlune_log_handler *handler;
    Warnings() {
        handler = varlune_register_loghandler(VARLUNE_LOGHANDLER_CALLBACK, LOG_DEBUG);
        snmp_register_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_LOGGING, record, this);
    }
    ~Warnings() {
        snmp_unregister_callback(SNMP_CALLBACK_LIBRARY, SNMP_CALLBACK_LOGGING, record, this, 1);
        varlune_remove_loghandler(handler);
    }
    static int record(int, int, void *server, void *client) {
        const auto *m = static_cast<const snmp_log_message *>(server);
        static_cast<Warnings *>(client)->lines.emplace_back(std::to_string(m->priority) + " " +
                                                            m->msg);
        return 0;
    }
};

// The list stores pointers to the ints in rows_, which the fixture owns. In the order test the 22
// is a second row for index 2 and the 4 is a row that gets refused.
class HeaderComplexList : public ::testing::Test {
  protected:
    header_complex_entry *head_ = nullptr;
    int rows_[5] = {1, 2, 3, 22, 4};
    // Extracting the head moves head_ on to the next entry, so the loop empties the list whatever
    // a test has left in it.
    void TearDown() override {
        while (head_)
            header_complex_extract_entry(&head_, head_);
    }
    // The index list is released into the call, so the local Indexes does not free it. With refuse
    // set, a row whose index is already there is turned down with null.
    header_complex_entry *add(int32_t index, int *row, int refuse = 0) {
        Indexes ix;
        ix.integer(index);
        return header_complex_maybe_add_by_indexes(&head_, ix.release(), row, refuse);
    }
    // Collects the rows from the head on and checks on the way that each entry points back to the
    // one before it; the head must have no predecessor.
    std::vector<int> order() const {
        std::vector<int> rows;
        const header_complex_entry *prev = nullptr;
        for (auto *e = head_; e; prev = e, e = e->next) {
            EXPECT_EQ(e->prev, prev) << "back link";
            rows.push_back(*static_cast<int *>(e->data));
        }
        return rows;
    }
};

// Rows go in as 2, 1, 3 and come out sorted. A second row with index 2 is accepted with a warning
// and put behind its equal, giving 1, 2, 22, 3.
TEST_F(HeaderComplexList, KeepsIndexOrderAndDuplicatesAfterTheirEqual) {
    ASSERT_NE(add(2, &rows_[1]), nullptr);
    ASSERT_NE(add(1, &rows_[0]), nullptr);
    ASSERT_NE(add(3, &rows_[2]), nullptr);
    EXPECT_EQ(order(), (std::vector<int>{1, 2, 3}));
    {
        // The inner block limits the listener to one call, so the comparison sees the messages of
        // that call and no others.
        Warnings log;
        ASSERT_NE(add(2, &rows_[3]), nullptr);
        EXPECT_EQ(log.lines, (std::vector<std::string>{
                                 "4 header_complex_add_data_by_oid with duplicate index.\n"}));
    }
    EXPECT_EQ(order(), (std::vector<int>{1, 2, 22, 3}));
    {
        Warnings log;
        EXPECT_EQ(add(3, &rows_[4], 1), nullptr);
        EXPECT_EQ(log.lines.size(), 1u);
    }
    EXPECT_EQ(order(), (std::vector<int>{1, 2, 22, 3}));

    Indexes two;
    two.integer(2);
    // Two rows have index 2 now; the lookup must give the earlier one.
    EXPECT_EQ(header_complex_get_by_indexes(head_, two.list), &rows_[1]);
    Indexes nine;
    nine.integer(9);
    EXPECT_EQ(header_complex_get_by_indexes(head_, nine.list), nullptr);

    // Taking out the first moves the head; the middle keeps the links.
    auto *first = header_complex_find_by_data(head_, &rows_[0]);
    ASSERT_EQ(first, head_);
    EXPECT_EQ(header_complex_extract_entry(&head_, first), &rows_[0]);
    // 22 stands between 2 and 3, so taking it out must join those two in both directions; order
    // checks the back links too.
    EXPECT_EQ(header_complex_extract_entry(&head_, header_complex_find_by_data(head_, &rows_[3])),
              &rows_[3]);
    EXPECT_EQ(order(), (std::vector<int>{2, 3}));
    EXPECT_EQ(header_complex_find_by_data(head_, &rows_[3]), nullptr);
    Warnings log;
    EXPECT_EQ(header_complex_extract_entry(&head_, nullptr), nullptr);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"3 Null pointer asked to be extracted\n"}));
}

TEST_F(HeaderComplexList, LookupFindsTheInstanceAndTheOneAfter) {
    add(1, &rows_[0]);
    add(2, &rows_[1]);
    add(3, &rows_[2]);
    // Stands for a column with the three-part OID 1.3.7. The macro makes a struct with room for
    // just those three parts, which is cast to the general type for the call.
    VARLUNE_OLD_API_VAR_DECL(3) var = {1, ASN_INTEGER, 0, nullptr, 3, {1, 3, 7}};
    auto *vp = reinterpret_cast<varlune_old_api_var *>(&var);
    struct Case {
        const char *what;
        bool with_variable;
        Oid asked;
        int exact;
        int *row;
        Oid found;
    };
    // An exact request needs an equal OID. A next request takes the first row that is strictly
    // greater: 1.3.7.1.5 lies behind row 1 and before row 2, so row 2 is found. Without a variable
    // the name is the bare index.
    const std::vector<Case> cases = {
        {"exact", true, {1, 3, 7, 2}, 1, &rows_[1], {1, 3, 7, 2}},
        {"exact missing", true, {1, 3, 7, 9}, 1, nullptr, {}},
        {"next from the column", true, {1, 3, 7}, 0, &rows_[0], {1, 3, 7, 1}},
        {"next from an equal one", true, {1, 3, 7, 2}, 0, &rows_[2], {1, 3, 7, 3}},
        {"next from between", true, {1, 3, 7, 1, 5}, 0, &rows_[1], {1, 3, 7, 2}},
        {"next from the last", true, {1, 3, 7, 3}, 0, nullptr, {}},
        {"index only, exact", false, {3}, 1, &rows_[2], {3}},
        {"index only, next", false, {1}, 0, &rows_[1], {2}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // The name is both input and output, and the found OID may be longer than the one asked
        // for, so the buffer has full length: 1.3.7 comes back as 1.3.7.1.
        oid name[VARLUNE_MAX_OID_LEN] = {};
        std::memcpy(name, c.asked.data(), c.asked.size() * sizeof(oid));
        size_t len = c.asked.size();
        size_t var_len = 0;
        WriteMethod *wm = nullptr;
        void *got = header_complex_lookup(head_, c.with_variable ? vp : nullptr, name, &len,
                                          c.exact, &var_len, &wm);
        EXPECT_EQ(got, c.row);
        // Set from 0 to 4 in all of the cases, also where no row is found.
        EXPECT_EQ(var_len, 4u);
        if (c.row) {
            EXPECT_EQ(Oid(name, name + len), c.found);
        }
    }
}

} // namespace
