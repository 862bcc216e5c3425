// PDU and varbind records: where names and values live (inline or heap, at
// the exact thresholds), integer widening, refused values and their log
// lines, list and PDU copies, the repair of a failed request, and freeing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <varlune/varlune.h>

#include "engine/pdu_ptr.h"
#include "test_support.h"

// Present once the security layer's state references are linked in.
extern "C" void *usm_state_reference_new(void) VARLUNE_NOEXCEPT __attribute__((weak));
extern "C" void usm_free_state_reference(void *ref) VARLUNE_NOEXCEPT __attribute__((weak));
extern "C" int usm_clone_state_reference(void *from, void **to) VARLUNE_NOEXCEPT
    __attribute__((weak));

namespace {

using ::testing::HasSubstr;

using pdutest::PduPtr;
using VarPtr = pdutest::VarbindPtr;

VarPtr new_var(u_char type) {
    auto *v = static_cast<varlune_varbind *>(varlune_calloc(1, sizeof(varlune_varbind)));
    v->type = type;
    return VarPtr(v);
}

std::vector<oid> oid_of_length(size_t n) {
    std::vector<oid> name(n);
    for (size_t i = 0; i < n; ++i)
        name[i] = oid(i + 1);
    return name;
}

bool inline_value(const varlune_varbind *v) {
    return v->val.ptr == v->buf;
}

int32_t int_value(const varlune_varbind *v) {
    int32_t x;
    std::memcpy(&x, v->val.ptr, sizeof x);
    return x;
}

const oid kSysDescr[] = {1, 3, 6, 1, 2, 1, 1, 1, 0};
const oid kSysUpTime[] = {1, 3, 6, 1, 2, 1, 1, 3, 0};
const oid kSysName[] = {1, 3, 6, 1, 2, 1, 1, 5, 0};

TEST(VarbindName, InlineUpTo128SubidsHeapBeyond) {
    for (size_t n : {size_t(0), size_t(1), size_t(128), size_t(129), size_t(300)}) {
        SCOPED_TRACE(n);
        auto v = new_var(ASN_NULL);
        const auto name = oid_of_length(n);
        ASSERT_EQ(snmp_set_var_objid(v.get(), name.data(), n), 0);
        EXPECT_EQ(v->name == v->name_loc, n <= 128);
        ASSERT_EQ(v->name_length, n);
        EXPECT_TRUE(std::equal(name.begin(), name.end(), v->name));
        // Replacing a heap name by a short one goes back inline (ASan sees the old block freed).
        ASSERT_EQ(snmp_set_var_objid(v.get(), kSysName, 9), 0);
        EXPECT_EQ(v->name, v->name_loc);
    }
}

TEST(VarbindName, MayBeSetFromItsOwnStorage) {
    auto v = new_var(ASN_NULL);
    const auto name = oid_of_length(200);
    ASSERT_EQ(snmp_set_var_objid(v.get(), name.data(), name.size()), 0);
    ASSERT_EQ(snmp_set_var_objid(v.get(), v->name, 150), 0);
    ASSERT_EQ(v->name_length, 150u);
    EXPECT_TRUE(std::equal(name.begin(), name.begin() + 150, v->name));
}

TEST(VarbindValue, PlacementAtTheDocumentedThresholds) {
    struct Case {
        u_char type;
        size_t length;
        bool is_inline;
        size_t stored_length;
        bool nul_after;
    } cases[] = {
        {ASN_OCTET_STR, 39, true, 39, true},
        {ASN_OCTET_STR, 40, false, 40, true},
        {ASN_OPAQUE, 100, false, 100, true},
        {ASN_BIT_STR, 2, true, 2, true},
        {ASN_PRIV_IMPLIED_OCTET_STR, 39, true, 39, true},
        {ASN_OBJECT_ID, 40, true, 40, false},
        {ASN_OBJECT_ID, 44, false, 44, false},
        {ASN_PRIV_INCL_RANGE, 44, false, 44, false},
        {ASN_COUNTER64, 8, true, 8, false},
        {ASN_OPAQUE_I64, 16, true, 8, false},
        {ASN_OPAQUE_FLOAT, 4, true, 4, false},
        {ASN_OPAQUE_DOUBLE, 8, true, 8, false},
    };
    std::vector<u_char> input(200);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = u_char('A' + i % 26);
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << int(c.type) << " length " << c.length);
        auto v = new_var(c.type);
        ASSERT_EQ(snmp_set_var_value(v.get(), input.data(), c.length), 0);
        EXPECT_EQ(inline_value(v.get()), c.is_inline);
        ASSERT_EQ(v->val_len, c.stored_length);
        EXPECT_EQ(std::memcmp(v->val.ptr, input.data(), c.stored_length), 0);
        if (c.nul_after) {
            EXPECT_EQ(v->val.string[c.stored_length], 0);
        }
    }
}

TEST(VarbindValue, IntegersWidenBySignednessOfTheType) {
    const uint8_t ff = 0xFF;
    const uint16_t fffe = 0xFFFE;
    const int64_t wide = int64_t(0x1122334455667788);
    struct Case {
        u_char type;
        const void *input;
        size_t length;
        int32_t expected;
    } cases[] = {
        {ASN_INTEGER, &ff, 1, -1},
        {ASN_GAUGE, &ff, 1, 255},
        {ASN_INTEGER, &fffe, 2, -2},
        {ASN_COUNTER, &fffe, 2, 65534},
        {ASN_TIMETICKS, &ff, 1, 255},
        // The first 32-bit word of an 8-byte input, silently.
        {ASN_INTEGER, &wide, 8, 0x55667788},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << int(c.type) << " length " << c.length);
        auto v = new_var(c.type);
        ASSERT_EQ(snmp_set_var_value(v.get(), c.input, c.length), 0);
        ASSERT_EQ(v->val_len, 4u);
        EXPECT_TRUE(inline_value(v.get()));
        EXPECT_EQ(int_value(v.get()), c.expected);
    }
}

TEST(VarbindValue, EmptyValuesSucceedInlineForEveryType) {
    const u_char types[] = {ASN_INTEGER,   ASN_OCTET_STR,       ASN_NULL,    ASN_OBJECT_ID,
                            ASN_COUNTER64, SNMP_NOSUCHINSTANCE, u_char(0x76)};
    for (u_char type : types) {
        SCOPED_TRACE(int(type));
        auto v = new_var(type);
        const char text[] = "ignored";
        EXPECT_EQ(snmp_set_var_value(v.get(), text, 0), 0);
        EXPECT_TRUE(inline_value(v.get()));
        EXPECT_EQ(v->val_len, 0u);
        EXPECT_EQ(snmp_set_var_value(v.get(), nullptr, 0), 0);
        EXPECT_TRUE(inline_value(v.get()));
    }
    // A value given to a NULL-class type is not kept.
    auto v = new_var(ASN_NULL);
    const int32_t x = 5;
    EXPECT_EQ(snmp_set_var_value(v.get(), &x, sizeof x), 0);
    EXPECT_EQ(v->val.ptr, nullptr);
    EXPECT_EQ(v->val_len, 0u);
}

TEST(VarbindValue, RefusedValuesLogTheirReasonAndLeaveNoValue) {
    const U64 c64{1, 2};
    const uint32_t small = 7;
    const char long_text[64] = "x";
    struct Case {
        u_char type;
        const void *input;
        size_t length;
        const char *log;
    } cases[] = {
        {ASN_OCTET_STR, nullptr, 5, "bad size for NULL value\n"},
        {ASN_INTEGER, &small, 3, "bad size for integer-like type (3)\n"},
        {ASN_GAUGE, long_text, 41, "bad size for integer-like type (41)\n"},
        {ASN_COUNTER64, long_text, 41, "bad size for counter 64 (41)\n"},
        {ASN_OPAQUE_FLOAT, long_text, 41, "bad size for opaque float (41)\n"},
        {ASN_OPAQUE_DOUBLE, long_text, 41, "bad size for opaque double (41)\n"},
        // Lengths too short for the whole value are refused rather than read past.
        {ASN_COUNTER64, &small, 4, "bad size for counter 64 (4)\n"},
        {ASN_OPAQUE_DOUBLE, &small, 4, "bad size for opaque double (4)\n"},
        {ASN_OPAQUE_FLOAT, &small, 2, "bad size for opaque float (2)\n"},
        {u_char(0x77), &c64, 8, "Internal error in type switching\n"},
        {u_char(0x30), &c64, 8, "Internal error in type switching\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.log);
        auto v = new_var(c.type);
        vltest::CaptureFd err(2);
        EXPECT_EQ(snmp_set_var_value(v.get(), c.input, c.length), 1);
        EXPECT_THAT(err.text(), HasSubstr(c.log));
        EXPECT_EQ(v->val.ptr, nullptr);
        EXPECT_EQ(v->val_len, 0u);
    }
}

TEST(VarbindValue, UnknownTypeLeavesTheErrorDetail) {
    auto v = new_var(0x77);
    const U64 c64{0, 1};
    vltest::CaptureFd err(2);
    ASSERT_EQ(snmp_set_var_value(v.get(), &c64, sizeof c64), 1);
    EXPECT_THAT(snmp_api_errstring(SNMPERR_GENERR), HasSubstr("Internal error in type switching"));
}

TEST(VarbindValue, IpAddressOfThreeOctetsIsStoredAfterTheAssertion) {
    auto v = new_var(ASN_IPADDRESS);
    const u_char addr[] = {10, 0, 1};
    vltest::CaptureFd err(2);
    ASSERT_EQ(snmp_set_var_value(v.get(), addr, sizeof addr), 0);
    EXPECT_THAT(err.text(), HasSubstr("ipaddress length == 4"));
    ASSERT_EQ(v->val_len, 3u);
    EXPECT_EQ(std::memcmp(v->val.ptr, addr, 3), 0);
}

TEST(VarbindValue, ReplacingAndSelfCopyKeepTheBytes) {
    auto v = new_var(ASN_OCTET_STR);
    const std::string big(100, 'q');
    ASSERT_EQ(snmp_set_var_value(v.get(), big.data(), big.size()), 0);
    // The varbind's own heap value handed back in, shortened.
    ASSERT_EQ(snmp_set_var_value(v.get(), v->val.ptr, 60), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(v->val.string), v->val_len), big.substr(0, 60));
    ASSERT_EQ(snmp_set_var_value(v.get(), v->val.ptr, 10), 0);
    EXPECT_TRUE(inline_value(v.get()));
    ASSERT_EQ(snmp_set_var_value(v.get(), v->val.ptr, 5), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(v->val.string)), "qqqqq");
    // A heap value replaced by an integer is released (ASan checks).
    ASSERT_EQ(snmp_set_var_value(v.get(), big.data(), big.size()), 0);
    ASSERT_EQ(snmp_set_var_typed_integer(v.get(), ASN_INTEGER, -7), 0);
    EXPECT_EQ(int_value(v.get()), -7);
}

TEST(VarbindList, AddAppendsAtTheTailAndRefusalsAddNothing) {
    EXPECT_EQ(snmp_varlist_add_variable(nullptr, kSysName, 9, ASN_NULL, nullptr, 0), nullptr);
    varlune_varbind *head = nullptr;
    const int32_t one = 1;
    varlune_varbind *first = snmp_varlist_add_variable(&head, kSysDescr, 9, ASN_INTEGER, &one, 4);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(head, first);
    varlune_varbind *second = snmp_varlist_add_variable(&head, kSysName, 9, ASN_NULL, nullptr, 0);
    ASSERT_EQ(head->next, second);
    {
        vltest::CaptureFd err(2);
        EXPECT_EQ(snmp_varlist_add_variable(&head, kSysName, 9, ASN_INTEGER, &one, 3), nullptr);
    }
    EXPECT_EQ(count_varbinds(head), 2);
    // Without a name the varbind has none.
    varlune_varbind *nameless = snmp_varlist_add_variable(&head, nullptr, 0, ASN_NULL, nullptr, 0);
    ASSERT_NE(nameless, nullptr);
    EXPECT_EQ(nameless->name, nullptr);
    snmp_free_varbind(head);
}

TEST(VarbindList, CountFindReplaceAndReset) {
    PduPtr pdu(snmp_pdu_create(SNMP_MSG_GET));
    const auto long_name = oid_of_length(140);
    const std::string text(50, 't');
    snmp_add_null_var(pdu.get(), kSysDescr, 9);
    snmp_pdu_add_variable(pdu.get(), long_name.data(), long_name.size(), ASN_OCTET_STR, text.data(),
                          text.size());
    snmp_add_null_var(pdu.get(), kSysName, 9);
    EXPECT_EQ(snmp_pdu_varbind_count(pdu.get()), 3);
    EXPECT_EQ(snmp_pdu_varbind_count(nullptr), 0);
    EXPECT_EQ(count_varbinds_of_type(pdu->variables, ASN_NULL), 2);
    EXPECT_EQ(find_varbind_in_list(pdu->variables, kSysName, 9), pdu->variables->next->next);
    EXPECT_EQ(find_varbind_in_list(pdu->variables, kSysName, 8), nullptr);
    EXPECT_EQ(find_varbind_in_list(pdu->variables, long_name.data(), long_name.size()),
              pdu->variables->next);

    snmp_replace_var_types(pdu->variables, ASN_NULL, SNMP_NOSUCHOBJECT);
    EXPECT_EQ(count_varbinds_of_type(pdu->variables, SNMP_NOSUCHOBJECT), 2);
    EXPECT_EQ(pdu->variables->next->type, ASN_OCTET_STR);

    snmp_reset_var_buffers(pdu->variables);
    varlune_varbind *heap = pdu->variables->next;
    EXPECT_EQ(heap->name, heap->name_loc);
    EXPECT_EQ(heap->name_length, 0u);
    EXPECT_TRUE(inline_value(heap));
    EXPECT_EQ(heap->val_len, 0u);
    // Already inline fields keep their lengths.
    EXPECT_EQ(pdu->variables->name_length, 9u);
}

int freed_data = 0;
void count_free(void *data) {
    ++freed_data;
    varlune_free(data);
}

TEST(VarbindFree, InternalsReleaseHeapBuffersAndAttachedData) {
    auto v = new_var(ASN_OCTET_STR);
    const auto name = oid_of_length(130);
    const std::string text(45, 'z');
    snmp_set_var_objid(v.get(), name.data(), name.size());
    snmp_set_var_value(v.get(), text.data(), text.size());
    v->data = varlune_malloc(16);
    v->data_free = count_free;
    freed_data = 0;
    snmp_free_var_internals(v.get());
    EXPECT_EQ(freed_data, 1);
    EXPECT_EQ(v->name, nullptr);
    EXPECT_EQ(v->val.ptr, nullptr);
    EXPECT_EQ(v->data, nullptr);
    // Without a free function the allocator's free releases it (ASan checks).
    v->data = varlune_malloc(8);
    v->data_free = nullptr;
    snmp_free_var_internals(nullptr);
    snmp_free_var(v.release());
}

TEST(VarbindClone, CopiesOwnBuffersWithoutDataOrIndex) {
    auto src = new_var(ASN_OCTET_STR);
    const auto name = oid_of_length(129);
    const std::string text(80, 'c');
    snmp_set_var_objid(src.get(), name.data(), name.size());
    snmp_set_var_value(src.get(), text.data(), text.size());
    src->data = varlune_malloc(4);
    src->index = 9;

    varlune_varbind copy{};
    ASSERT_EQ(snmp_clone_var(src.get(), &copy), 0);
    EXPECT_NE(copy.name, src->name);
    EXPECT_NE(copy.val.ptr, src->val.ptr);
    EXPECT_EQ(copy.val_len, 80u);
    EXPECT_EQ(std::memcmp(copy.val.ptr, text.data(), 80), 0);
    EXPECT_EQ(copy.data, nullptr);
    EXPECT_EQ(copy.index, 0);
    snmp_free_var_internals(&copy);

    // An inline value lands in the copy's own buffer.
    const int32_t x = 42;
    snmp_set_var_typed_value(src.get(), ASN_INTEGER, &x, sizeof x);
    ASSERT_EQ(snmp_clone_var(src.get(), &copy), 0);
    EXPECT_EQ(copy.val.ptr, copy.buf);
    EXPECT_EQ(int_value(&copy), 42);
    snmp_free_var_internals(&copy);

    EXPECT_EQ(snmp_clone_var(nullptr, &copy), 1);
    EXPECT_EQ(snmp_clone_var(src.get(), nullptr), 1);
}

// A NULL-class value decoded from the wire keeps its content length but has
// no bytes: a copy must not read any.
TEST(VarbindClone, NullClassValueWithLengthCopiesNoBytes) {
    auto src = new_var(ASN_NULL);
    snmp_set_var_objid(src.get(), kSysName, 9);
    src->val.ptr = nullptr;
    src->val_len = 57;
    varlune_varbind copy{};
    ASSERT_EQ(snmp_clone_var(src.get(), &copy), 0);
    EXPECT_EQ(copy.val.ptr, nullptr);
    EXPECT_EQ(copy.val_len, 0u);
    snmp_free_var_internals(&copy);
}

TEST(VarbindClone, ListCopyStopsAt10000) {
    varlune_varbind *head = nullptr;
    varlune_varbind *tail = nullptr;
    for (int i = 0; i < 10001; ++i) {
        const oid name[] = {1, 3, 6, oid(i)};
        tail = snmp_varlist_add_variable(tail == nullptr ? &head : &tail, name, 4, ASN_NULL,
                                         nullptr, 0);
    }
    VarPtr list(head);
    VarPtr copy(snmp_clone_varbind(head));
    EXPECT_EQ(count_varbinds(copy.get()), 10000);
    varlune_varbind *last = copy.get();
    while (last->next != nullptr)
        last = last->next;
    EXPECT_EQ(last->name[3], 9999u);
    EXPECT_EQ(snmp_clone_varbind(nullptr), nullptr);
}

TEST(Pdu, CreateSetsTheDefaultsAndFreshIds) {
    PduPtr a(snmp_pdu_create(SNMP_MSG_GETBULK));
    PduPtr b(snmp_pdu_create(SNMP_MSG_GET));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->version, -1);
    EXPECT_EQ(a->command, SNMP_MSG_GETBULK);
    EXPECT_EQ(a->errstat, -1);
    EXPECT_EQ(a->errindex, -1);
    EXPECT_EQ(a->securityModel, -1);
    EXPECT_EQ(a->msgProcessingModel, 0);
    EXPECT_EQ(a->variables, nullptr);
    EXPECT_NE(a->reqid, 0);
    EXPECT_NE(a->reqid, b->reqid);
    EXPECT_NE(a->msgid, b->msgid);
    snmp_free_pdu(nullptr);
}

TEST(Pdu, TypeNames) {
    struct Case {
        int command;
        const char *name;
    } cases[] = {
        {SNMP_MSG_GET, "GET"},
        {SNMP_MSG_GETNEXT, "GETNEXT"},
        {SNMP_MSG_RESPONSE, "RESPONSE"},
        {SNMP_MSG_SET, "SET"},
        {SNMP_MSG_TRAP, "?0xA4?"},
        {SNMP_MSG_GETBULK, "GETBULK"},
        {SNMP_MSG_INFORM, "INFORM"},
        {SNMP_MSG_TRAP2, "TRAP2"},
        {SNMP_MSG_REPORT, "REPORT"},
        {0xA9, "?0xA9?"},
        {5, "?0x 5?"},
    };
    for (const Case &c : cases)
        EXPECT_STREQ(snmp_pdu_type_name(c.command), c.name);
}

PduPtr filled_pdu(int command) {
    PduPtr pdu(snmp_pdu_create(command));
    const std::string community = "public";
    pdu->community = static_cast<u_char *>(varlune_memdup(community.data(), community.size()));
    pdu->community_len = community.size();
    pdu->enterprise = static_cast<oid *>(varlune_memdup(kSysDescr, sizeof kSysDescr));
    pdu->enterprise_length = 9;
    pdu->contextName = varlune_strdup("ctx");
    pdu->contextNameLen = 3;
    pdu->securityName = varlune_strdup("user");
    pdu->securityNameLen = 4;
    const u_char engine[] = {0x80, 0, 0, 1};
    pdu->contextEngineID = static_cast<u_char *>(varlune_memdup(engine, sizeof engine));
    pdu->contextEngineIDLen = sizeof engine;
    pdu->securityEngineID = static_cast<u_char *>(varlune_memdup(engine, sizeof engine));
    pdu->securityEngineIDLen = sizeof engine;
    const u_char addr[6] = {127, 0, 0, 1, 0, 161};
    pdu->transport_data = varlune_memdup(addr, sizeof addr);
    pdu->transport_data_length = sizeof addr;
    const int32_t value = 17;
    snmp_pdu_add_variable(pdu.get(), kSysDescr, 9, ASN_INTEGER, &value, 4);
    snmp_pdu_add_variable(pdu.get(), kSysUpTime, 9, ASN_TIMETICKS, &value, 4);
    snmp_add_null_var(pdu.get(), kSysName, 9);
    return pdu;
}

TEST(PduClone, DeepCopyOfEveryOwnedField) {
    PduPtr src = filled_pdu(SNMP_MSG_GET);
    PduPtr copy(snmp_clone_pdu(src.get()));
    ASSERT_TRUE(copy);
    struct Field {
        const void *a, *b;
        size_t length;
    } fields[] = {
        {src->community, copy->community, src->community_len},
        {src->enterprise, copy->enterprise, 9 * sizeof(oid)},
        {src->contextName, copy->contextName, 3},
        {src->securityName, copy->securityName, 4},
        {src->contextEngineID, copy->contextEngineID, 4},
        {src->securityEngineID, copy->securityEngineID, 4},
        {src->transport_data, copy->transport_data, 6},
    };
    for (const Field &f : fields) {
        EXPECT_NE(f.a, f.b);
        EXPECT_EQ(std::memcmp(f.a, f.b, f.length), 0);
    }
    EXPECT_EQ(copy->reqid, src->reqid);
    EXPECT_EQ(snmp_pdu_varbind_count(copy.get()), 3);
    EXPECT_NE(copy->variables, src->variables);
    EXPECT_EQ(copy->contextName[3], '\0');
}

// Both PDUs reach paths that release their state reference (the reply, the
// error path, the report), so they must never share one.
TEST(PduClone, NeverSharesTheSecurityStateReference) {
    int marker = 0;
    for (int command : {SNMP_MSG_GET, SNMP_MSG_RESPONSE, SNMP_MSG_INFORM}) {
        SCOPED_TRACE(command);
        PduPtr src = filled_pdu(command);
        src->security_state = &marker;
        PduPtr copy(snmp_clone_pdu(src.get()));
        ASSERT_TRUE(copy);
        EXPECT_EQ(copy->security_state, nullptr);
        EXPECT_EQ(src->security_state, &marker);
        src->security_state = nullptr;
    }
    if (usm_state_reference_new == nullptr || usm_free_state_reference == nullptr ||
        usm_clone_state_reference == nullptr)
        return;
    // A TRAP2 copy gets its own duplicate.
    PduPtr trap = filled_pdu(SNMP_MSG_TRAP2);
    trap->security_state = usm_state_reference_new();
    PduPtr copy(snmp_clone_pdu(trap.get()));
    ASSERT_TRUE(copy);
    EXPECT_NE(copy->security_state, nullptr);
    EXPECT_NE(copy->security_state, trap->security_state);
    usm_free_state_reference(copy->security_state);
    usm_free_state_reference(trap->security_state);
    copy->security_state = trap->security_state = nullptr;
}

// A security model's pdu_cloned and pdu_freeing operations see the PDUs.
varlune_pdu *seen_original = nullptr;
varlune_pdu *seen_clone = nullptr;
std::vector<varlune_pdu *> seen_freeing;
void on_cloned(varlune_pdu *original, varlune_pdu *clone) {
    seen_original = original;
    seen_clone = clone;
}
void on_freeing(varlune_pdu *pdu) {
    // Called before anything is freed: the varbinds are still there.
    EXPECT_NE(pdu->community, nullptr);
    seen_freeing.push_back(pdu);
}

TEST(PduClone, SecurityModelHooksAreCalled) {
    constexpr int32_t model = 77;
    auto *def = static_cast<sec_mod_definition *>(varlune_calloc(1, sizeof(sec_mod_definition)));
    def->pdu_cloned = on_cloned;
    def->pdu_freeing = on_freeing;
    {
        vltest::CaptureFd err(2);
        secmod_register(model, "pdutest", def);
    }
    ASSERT_EQ(find_sec_mod(model), def);
    seen_freeing.clear();
    PduPtr src = filled_pdu(SNMP_MSG_GET);
    src->securityModel = model;
    varlune_pdu *copy = snmp_clone_pdu(src.get());
    EXPECT_EQ(seen_original, src.get());
    EXPECT_EQ(seen_clone, copy);
    snmp_free_pdu(copy);
    ASSERT_EQ(seen_freeing.size(), 1u);
    EXPECT_EQ(seen_freeing[0], copy);
    src.reset();
    EXPECT_EQ(seen_freeing.size(), 2u);
    EXPECT_EQ(secmod_unregister(model), 0);
}

TEST(PduFix, RemovesTheFailingVarbindOrGivesNull) {
    struct Case {
        int command;
        int32_t errstat, errindex;
        int varbinds;
        bool fixed;
    } cases[] = {
        {SNMP_MSG_RESPONSE, 2, 2, 3, true},  {SNMP_MSG_RESPONSE, 2, 1, 3, true},
        {SNMP_MSG_RESPONSE, 2, 3, 3, true},  {SNMP_MSG_RESPONSE, 2, 0, 3, false},
        {SNMP_MSG_RESPONSE, 2, 4, 3, false}, {SNMP_MSG_RESPONSE, 2, -1, 3, false},
        {SNMP_MSG_RESPONSE, 2, 1, 1, false}, {SNMP_MSG_RESPONSE, 0, 1, 3, false},
        {SNMP_MSG_RESPONSE, 2, 1, 0, false}, {SNMP_MSG_REPORT, 2, 1, 3, false},
    };
    const oid *names[] = {kSysDescr, kSysUpTime, kSysName};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.errstat << "/" << c.errindex << " of " << c.varbinds);
        PduPtr response(snmp_pdu_create(c.command));
        for (int i = 0; i < c.varbinds; ++i)
            snmp_add_null_var(response.get(), names[i], 9);
        response->errstat = c.errstat;
        response->errindex = c.errindex;
        PduPtr fixed(snmp_fix_pdu(response.get(), SNMP_MSG_GET));
        ASSERT_EQ(fixed != nullptr, c.fixed);
        if (!fixed)
            continue;
        EXPECT_EQ(fixed->command, SNMP_MSG_GET);
        EXPECT_EQ(fixed->errstat, -1);
        EXPECT_EQ(fixed->errindex, -1);
        EXPECT_NE(fixed->reqid, response->reqid);
        EXPECT_NE(fixed->msgid, response->msgid);
        ASSERT_EQ(snmp_pdu_varbind_count(fixed.get()), c.varbinds - 1);
        int kept = 0;
        for (int i = 0; i < c.varbinds; ++i) {
            if (i + 1 == c.errindex) {
                EXPECT_EQ(find_varbind_in_list(fixed->variables, names[i], 9), nullptr);
            } else {
                kept += find_varbind_in_list(fixed->variables, names[i], 9) != nullptr;
            }
        }
        EXPECT_EQ(kept, c.varbinds - 1);
    }
}

TEST(CloneMem, CopiesWithATrailingNulAndNullGivesNull) {
    void *dest = reinterpret_cast<void *>(1);
    EXPECT_EQ(snmp_clone_mem(&dest, nullptr, 5), 0);
    EXPECT_EQ(dest, nullptr);
    EXPECT_EQ(snmp_clone_mem(&dest, "abcdef", 3), 0);
    ASSERT_NE(dest, nullptr);
    EXPECT_STREQ(static_cast<char *>(dest), "abc");
    varlune_free(dest);
    EXPECT_EQ(snmp_clone_mem(nullptr, "abc", 3), 1);
}

} // namespace
