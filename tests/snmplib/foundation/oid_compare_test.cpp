// OID order, prefix and equality tests in every mode, over one table of
// pairs: prefixes both ways, empty OIDs, full 128-long OIDs and arcs above
// 2^31 that a signed comparison would put first.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <varlune/oid.h>
#include <varlune/tools.h>

namespace {

using oids = std::vector<oid>;

std::string dotted(const oids &o) {
    if (o.empty())
        return "(empty)";
    std::string s;
    for (oid x : o)
        s.append(".").append(std::to_string(x));
    return s;
}

oids long_oid(oid last) {
    oids o(VARLUNE_MAX_OID_LEN, 1);
    o.back() = last;
    return o;
}

struct pair_case {
    oids a;
    oids b;
    int compare;     // snmp_oid_compare
    int tree;        // snmp_oidtree_compare
    int subtree;     // snmp_oidsubtree_compare
    size_t position; // varlune_oid_compare_ll
    int equals;      // varlune_oid_equals
    bool in_subtree; // varlune_oid_is_subtree == 0
    int prefix;      // varlune_oid_find_prefix
};

const std::vector<pair_case> &pair_cases() {
    static const std::vector<pair_case> cases = {
        // a shorter prefix of b
        {{1, 3, 6}, {1, 3, 6, 1}, -1, 0, 0, 4, 1, true, 3},
        // b a shorter prefix of a
        {{1, 3, 6, 1, 2}, {1, 3, 6}, 1, 0, 1, 4, 1, false, 3},
        {{1, 3, 6}, {1, 3}, 1, 0, 1, 3, 1, false, 2},
        // differing inside the shorter length
        {{1, 3, 7}, {1, 3, 6, 1}, 1, 1, 1, 3, 1, false, 2},
        {{1, 3, 6, 1}, {1, 3, 7}, -1, -1, -1, 3, 1, false, 2},
        {{2, 1}, {1, 1}, 1, 1, 1, 1, 1, false, 0},
        // equal
        {{1, 3, 6, 1}, {1, 3, 6, 1}, 0, 0, 0, 5, 0, true, 4},
        {{}, {}, 0, 0, 0, 1, 0, true, -1},
        // an empty OID is a prefix of everything
        {{}, {1, 3}, -1, 0, 0, 1, 1, true, -1},
        {{1, 3}, {}, 1, 0, 1, 1, 1, false, -1},
        // arcs compare unsigned
        {{1, 4294967295u}, {1, 1}, 1, 1, 1, 2, 1, false, 1},
        {{1, 2147483648u}, {1, 2147483647u}, 1, 1, 1, 2, 1, false, 1},
        {{1, 0}, {1, 4294967295u}, -1, -1, -1, 2, 1, false, 1},
        // full-length OIDs differing only in their last arc
        {long_oid(5), long_oid(6), -1, -1, -1, 128, 1, false, 127},
        {long_oid(4294967295u), long_oid(4294967295u), 0, 0, 0, 129, 0, true, 128},
        {oids(VARLUNE_MAX_OID_LEN - 1, 1), long_oid(7), -1, 0, 0, 128, 1, true, 127},
    };
    return cases;
}

TEST(OidCompare, EveryModeOverTheTable) {
    for (const auto &c : pair_cases()) {
        SCOPED_TRACE(dotted(c.a) + " vs " + dotted(c.b));
        const oid *a = c.a.empty() ? nullptr : c.a.data();
        const oid *b = c.b.empty() ? nullptr : c.b.data();
        size_t al = c.a.size(), bl = c.b.size();

        EXPECT_EQ(snmp_oid_compare(a, al, b, bl), c.compare);
        EXPECT_EQ(snmp_oid_compare(b, bl, a, al), -c.compare);
        EXPECT_EQ(snmp_oidtree_compare(a, al, b, bl), c.tree);
        EXPECT_EQ(snmp_oidsubtree_compare(a, al, b, bl), c.subtree);
        size_t position = 9999;
        EXPECT_EQ(varlune_oid_compare_ll(a, al, b, bl, &position), c.compare);
        EXPECT_EQ(position, c.position);
        EXPECT_EQ(varlune_oid_equals(a, al, b, bl), c.equals);
        EXPECT_EQ(varlune_oid_is_subtree(a, al, b, bl) == 0, c.in_subtree);
        EXPECT_EQ(varlune_oid_find_prefix(a, al, b, bl), c.prefix);
        // Comparing over a limit of both lengths is the full comparison.
        EXPECT_EQ(snmp_oid_compare_limited(a, al, b, bl, al > bl ? al : bl), c.compare);
    }
}

TEST(OidCompare, Limited) {
    struct {
        oids a;
        oids b;
        size_t limit;
        int expected;
    } const cases[] = {
        {{1, 3, 6, 1}, {1, 3, 6, 2}, 3, 0},
        {{1, 3, 6, 1}, {1, 3, 6, 2}, 4, -1},
        {{1, 3, 6, 1}, {1, 3, 6, 2}, 100, -1},
        {{1, 3}, {1, 3, 6}, 5, -1},
        {{1, 3, 6}, {1, 3}, 5, 1},
        {{1, 3}, {1, 3, 6}, 2, 0},
        // The shorter OID ends inside the compared range: it sorts first.
        {{1, 3}, {1, 3, 6}, 3, -1},
        {{1, 3}, {1, 3}, 5, 0},
        {{1, 3, 6}, {1, 4}, 0, 0},
        {{1, 4294967295u}, {1, 7}, 2, 1},
    };
    for (const auto &c : cases)
        EXPECT_EQ(snmp_oid_compare_limited(c.a.data(), c.a.size(), c.b.data(), c.b.size(), c.limit),
                  c.expected)
            << dotted(c.a) << " vs " << dotted(c.b) << " limit " << c.limit;
}

TEST(OidCompare, NullArraysWithLengths) {
    const oid one[] = {1, 3};
    EXPECT_EQ(varlune_oid_equals(nullptr, 2, one, 2), 1);
    EXPECT_EQ(varlune_oid_equals(one, 2, nullptr, 2), 1);
    EXPECT_EQ(varlune_oid_find_prefix(nullptr, 2, one, 2), -1);
    EXPECT_EQ(varlune_oid_find_prefix(one, 2, nullptr, 2), -1);
    // The position output is optional.
    EXPECT_EQ(varlune_oid_compare_ll(one, 2, one, 1, nullptr), 1);
}

TEST(OidDuplicate, CopiesOrRefuses) {
    const oids o = long_oid(4294967295u);
    oid *copy = snmp_duplicate_objid(o.data(), o.size());
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, o.data());
    EXPECT_EQ(std::memcmp(copy, o.data(), o.size() * sizeof(oid)), 0);
    varlune_free(copy);

    EXPECT_EQ(snmp_duplicate_objid(o.data(), 0), nullptr);
    EXPECT_EQ(snmp_duplicate_objid(nullptr, 3), nullptr);
}

} // namespace
