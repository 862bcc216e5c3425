// The bulk-to-next helper's repetition step.
#include <gtest/gtest.h>

#include <varlune/agent/agent.h>
#include <varlune/oid.h>

namespace {

TEST(BulkToNext, AdvanceMovesOnlyAnsweredRequestsInsideTheirRange) {
    struct Case {
        int repeat;
        u_char type;
        oid last; // last sub-identifier of the answer
        bool has_next;
        bool moves;
    };
    const Case cases[] = {
        {2, ASN_INTEGER, 5, true, true},  {0, ASN_INTEGER, 5, true, false},
        {2, ASN_NULL, 5, true, false},    {2, ASN_PRIV_RETRY, 5, true, false},
        {2, ASN_INTEGER, 9, true, false}, {2, ASN_INTEGER, 5, false, false},
    };
    oid end[] = {1, 3, 9};
    for (const Case &c : cases) {
        varlune_varbind first{};
        varlune_varbind second{};
        const oid name[] = {1, 3, c.last};
        snmp_set_var_objid(&first, name, 3);
        first.type = c.type;
        first.next = c.has_next ? &second : nullptr;
        varlune_request_info r{};
        r.requestvb = &first;
        r.repeat = c.repeat;
        r.range_end = end;
        r.range_end_len = 3;
        r.inclusive = 2;
        varlune_bulk_to_next_advance(&r);
        EXPECT_EQ(r.requestvb == &second, c.moves) << c.repeat << " " << int(c.type);
        if (c.moves) {
            EXPECT_EQ(r.repeat, c.repeat - 1);
            EXPECT_EQ(second.type, ASN_PRIV_RETRY);
            EXPECT_EQ(snmp_oid_compare(second.name, second.name_length, name, 3), 0);
            EXPECT_EQ(r.inclusive, 0);
        }
        snmp_free_var_internals(&first);
        snmp_free_var_internals(&second);
    }
}

} // namespace
