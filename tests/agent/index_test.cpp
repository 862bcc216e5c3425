// Index allocation: generated values, reuse, refusals and their codes.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include <varlune/agent/agent.h>
#include <varlune/tools.h>

namespace {

struct Index : ::testing::Test {
    const oid obj[3] = {1, 3, 77};
    const oid sobj[3] = {1, 3, 78};
    varlune_session a{};
    varlune_session b{};
    void TearDown() override { clear_index_registry(); }

    int ask_int(int flags, int32_t value, varlune_session *s) {
        varlune_varbind vb{};
        snmp_set_var_objid(&vb, obj, 3);
        snmp_set_var_typed_value(&vb, ASN_INTEGER, &value, sizeof value);
        varlune_varbind *r = register_index(&vb, flags, s);
        snmp_free_var_internals(&vb);
        if (r == nullptr)
            return INT_MIN;
        const int out = *r->val.integer;
        snmp_free_varbind(r);
        return out;
    }
    int release_int(int32_t value, int remember, varlune_session *s, u_char type = ASN_INTEGER,
                    const oid *which = nullptr) {
        varlune_varbind vb{};
        snmp_set_var_objid(&vb, which != nullptr ? which : obj, 3);
        snmp_set_var_typed_value(&vb, type, &value, sizeof value);
        const int r = unregister_index(&vb, remember, s);
        snmp_free_var_internals(&vb);
        return r;
    }
    std::string ask_str(int flags, const char *value) {
        varlune_varbind vb{};
        snmp_set_var_objid(&vb, sobj, 3);
        snmp_set_var_typed_value(&vb, ASN_OCTET_STR, value, std::strlen(value));
        varlune_varbind *r = register_index(&vb, flags, &a);
        snmp_free_var_internals(&vb);
        if (r == nullptr)
            return "(refused)";
        std::string out(reinterpret_cast<char *>(r->val.string), r->val_len);
        snmp_free_varbind(r);
        return out;
    }
};

TEST_F(Index, IntegersAreHandedOutReusedAndRefused) {
    EXPECT_EQ(ask_int(ALLOCATE_ANY_INDEX, 0, &a), 1);
    EXPECT_EQ(ask_int(ALLOCATE_ANY_INDEX, 0, &a), 2);
    EXPECT_EQ(release_int(1, 1, &a), 0);
    EXPECT_EQ(ask_int(ALLOCATE_ANY_INDEX, 0, &b), 1);
    EXPECT_EQ(ask_int(ALLOCATE_NEW_INDEX, 0, &b), 3);
    EXPECT_EQ(ask_int(ALLOCATE_THIS_INDEX, 2, &b), INT_MIN);
    unregister_index_by_session(&a);
    EXPECT_EQ(ask_int(ALLOCATE_THIS_INDEX, 2, &b), 2);
    EXPECT_EQ(index_count(obj, 3, 0), 3);

    struct Case {
        int32_t value;
        u_char type;
        const oid *which;
        int expected;
    };
    const oid unknown[3] = {1, 3, 999};
    const Case cases[] = {
        {2, ASN_INTEGER, nullptr, INDEX_ERR_WRONG_SESSION},
        {2, ASN_INTEGER, unknown, INDEX_ERR_NOT_ALLOCATED},
        {2, ASN_OCTET_STR, nullptr, INDEX_ERR_WRONG_TYPE},
        {42, ASN_INTEGER, nullptr, INDEX_ERR_NOT_ALLOCATED},
    };
    for (const Case &c : cases)
        EXPECT_EQ(release_int(c.value, 0, &a, c.type, c.which), c.expected) << c.value;
}

TEST_F(Index, TheLargestIntegerHasNoSuccessor) {
    EXPECT_EQ(ask_int(ALLOCATE_THIS_INDEX, INT32_MAX, &a), INT32_MAX);
    EXPECT_EQ(ask_int(ALLOCATE_NEW_INDEX, 0, &a), INT_MIN);
    EXPECT_EQ(index_count(obj, 3, 1), 1);
}

TEST_F(Index, StringsCountUpWithCarry) {
    EXPECT_EQ(ask_str(ALLOCATE_ANY_INDEX, ""), "aaaa");
    EXPECT_EQ(ask_str(ALLOCATE_THIS_INDEX, "aaaz"), "aaaz");
    EXPECT_EQ(ask_str(ALLOCATE_NEW_INDEX, ""), "aaba");
    EXPECT_EQ(ask_str(ALLOCATE_THIS_INDEX, "zzzz"), "zzzz");
    EXPECT_EQ(ask_str(ALLOCATE_NEW_INDEX, ""), "aaaab");
    EXPECT_EQ(ask_str(ALLOCATE_THIS_INDEX, "abc"), "abc");
    EXPECT_EQ(ask_str(ALLOCATE_THIS_INDEX, "abcd"), "abcd");
    EXPECT_EQ(ask_str(ALLOCATE_THIS_INDEX, "abc"), "(refused)");
}

} // namespace
