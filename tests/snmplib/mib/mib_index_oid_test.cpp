#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <varlune/varlune.h>

namespace {

// One index value: integers carry content[0]; strings and addresses one byte
// per element; OIDs their sub-identifiers.
struct IndexValue {
    u_char type;
    std::vector<oid> content;
};

struct ListFree {
    void operator()(varlune_varbind *list) const { snmp_free_varbind(list); }
};
using VarList = std::unique_ptr<varlune_varbind, ListFree>;

bool is_integer(u_char type) {
    return type == ASN_INTEGER || type == ASN_COUNTER || type == ASN_GAUGE || type == ASN_TIMETICKS;
}

bool is_oid(u_char type) {
    return type == ASN_OBJECT_ID || type == ASN_PRIV_IMPLIED_OBJECT_ID;
}

void add_value(varlune_varbind **list, const IndexValue &v) {
    varlune_varbind *added = nullptr;
    if (is_integer(v.type)) {
        const uint32_t n = v.content.at(0);
        added = snmp_varlist_add_variable(list, nullptr, 0, v.type, &n, sizeof n);
    } else if (is_oid(v.type)) {
        added = snmp_varlist_add_variable(list, nullptr, 0, v.type, v.content.data(),
                                          v.content.size() * sizeof(oid));
    } else {
        std::vector<u_char> bytes(v.content.begin(), v.content.end());
        added = snmp_varlist_add_variable(list, nullptr, 0, v.type, bytes.data(), bytes.size());
    }
    ASSERT_NE(nullptr, added);
}

VarList make_list(const std::vector<IndexValue> &values) {
    varlune_varbind *list = nullptr;
    for (const IndexValue &v : values)
        add_value(&list, v);
    return VarList(list);
}

// Variables of the same types with no value; an implied string or OID whose
// length is fixed by its column keeps a preset value of that length.
VarList empty_list(const std::vector<IndexValue> &values, bool preset_fixed) {
    varlune_varbind *list = nullptr;
    for (const IndexValue &v : values) {
        const bool implied =
            v.type == ASN_PRIV_IMPLIED_OCTET_STR || v.type == ASN_PRIV_IMPLIED_OBJECT_ID;
        if (implied && preset_fixed)
            add_value(&list, {v.type, std::vector<oid>(v.content.size(), 0)});
        else
            EXPECT_NE(nullptr, snmp_varlist_add_variable(&list, nullptr, 0, v.type, nullptr, 0));
    }
    return VarList(list);
}

std::vector<oid> content_of(const varlune_varbind *var) {
    if (is_integer(var->type))
        return {*var->val.uinteger};
    if (is_oid(var->type))
        return std::vector<oid>(var->val.objid, var->val.objid + var->val_len / sizeof(oid));
    return std::vector<oid>(var->val.string, var->val.string + var->val_len);
}

std::vector<oid> bytes(const std::string &text) {
    return std::vector<oid>(text.begin(), text.end());
}

std::vector<oid> build(varlune_varbind *list, const std::vector<oid> &prefix = {}) {
    oid *out = nullptr;
    size_t len = 0;
    if (build_oid(&out, &len, prefix.empty() ? nullptr : prefix.data(), prefix.size(), list) != 0)
        return {0xDEADu};
    std::vector<oid> result(out, out + len);
    varlune_free(out);
    return result;
}

struct RoundTrip {
    const char *what;
    std::vector<IndexValue> values;
    std::vector<oid> encoded;
    bool preset_fixed; // decode with the implied lengths known in advance
};

TEST(MibIndexOid, EveryIndexTypeEncodesAndDecodesBack) {
    const RoundTrip cases[] = {
        {"integer and variable string",
         {{ASN_INTEGER, {5}}, {ASN_OCTET_STR, bytes("ab")}},
         {5, 2, 97, 98},
         false},
        {"negative integer", {{ASN_INTEGER, {0xFFFFFFFFu}}}, {4294967295u}, false},
        {"unsigned types",
         {{ASN_GAUGE, {4294967295u}}, {ASN_COUNTER, {7}}, {ASN_TIMETICKS, {100}}},
         {4294967295u, 7, 100},
         false},
        {"empty string then integer", {{ASN_OCTET_STR, {}}, {ASN_INTEGER, {9}}}, {0, 9}, false},
        {"opaque", {{ASN_OPAQUE, {0, 255}}}, {2, 0, 255}, false},
        {"fixed-length string before an integer",
         {{ASN_PRIV_IMPLIED_OCTET_STR, bytes("abc")}, {ASN_INTEGER, {7}}},
         {97, 98, 99, 7},
         true},
        {"implied string takes the rest",
         {{ASN_INTEGER, {1}}, {ASN_PRIV_IMPLIED_OCTET_STR, bytes("hello")}},
         {1, 104, 101, 108, 108, 111},
         false},
        {"ip address",
         {{ASN_IPADDRESS, {10, 0, 0, 1}}, {ASN_INTEGER, {3}}},
         {10, 0, 0, 1, 3},
         false},
        {"oid with large arcs",
         {{ASN_OBJECT_ID, {1, 3, 6, 1, 4, 1, 8072}}, {ASN_INTEGER, {2}}},
         {7, 1, 3, 6, 1, 4, 1, 8072, 2},
         false},
        {"implied oid takes the rest",
         {{ASN_OCTET_STR, bytes("x")}, {ASN_PRIV_IMPLIED_OBJECT_ID, {1, 3, 6, 4294967295u}}},
         {1, 120, 1, 3, 6, 4294967295u},
         false},
        {"fixed-length oid before an ip address",
         {{ASN_PRIV_IMPLIED_OBJECT_ID, {1, 3}}, {ASN_IPADDRESS, {192, 168, 1, 255}}},
         {1, 3, 192, 168, 1, 255},
         true},
    };
    const std::vector<oid> column = {1, 3, 6, 1, 2, 1, 99, 1, 1, 4};
    for (const RoundTrip &c : cases) {
        SCOPED_TRACE(c.what);
        VarList in = make_list(c.values);
        EXPECT_EQ(c.encoded, build(in.get()));

        std::vector<oid> full = column;
        full.insert(full.end(), c.encoded.begin(), c.encoded.end());
        EXPECT_EQ(full, build(in.get(), column));

        VarList out = empty_list(c.values, c.preset_fixed);
        std::vector<oid> suffix = c.encoded;
        ASSERT_EQ(0, parse_oid_indexes(suffix.data(), suffix.size(), out.get()));
        size_t i = 0;
        for (const varlune_varbind *v = out.get(); v != nullptr; v = v->next, ++i)
            EXPECT_EQ(c.values[i].content, content_of(v)) << "index " << i;
        EXPECT_EQ(c.values.size(), i);
    }
}

TEST(MibIndexOid, DecodedStringsAreTerminated) {
    VarList out = empty_list({{ASN_OCTET_STR, {}}}, false);
    std::vector<oid> suffix(41, 'z');
    suffix[0] = 40; // past the inline value buffer
    ASSERT_EQ(0, parse_oid_indexes(suffix.data(), suffix.size(), out.get()));
    ASSERT_EQ(40u, out->val_len);
    EXPECT_EQ(std::string(40, 'z'), reinterpret_cast<const char *>(out->val.string));
}

struct BadSuffix {
    const char *what;
    std::vector<u_char> types;
    std::vector<oid> suffix;
};

TEST(MibIndexOid, MalformedSuffixesAreRefused) {
    const BadSuffix cases[] = {
        {"string ends early", {ASN_INTEGER, ASN_OCTET_STR}, {5, 2, 97}},
        {"one sub-identifier left over", {ASN_INTEGER}, {5, 6}},
        {"a variable left without a value", {ASN_INTEGER, ASN_INTEGER}, {5}},
        {"string byte above 255", {ASN_OCTET_STR}, {2, 97, 353}},
        {"string byte far above 255", {ASN_OCTET_STR}, {1, 4294967295u}},
        {"implied string byte above 255", {ASN_PRIV_IMPLIED_OCTET_STR}, {97, 256}},
        {"opaque byte above 255", {ASN_OPAQUE}, {1, 300}},
        {"ip address byte above 255", {ASN_IPADDRESS}, {10, 0, 256, 1}},
        {"ip address too short", {ASN_IPADDRESS}, {10, 0, 1}},
        {"string longer than an OID can be", {ASN_OCTET_STR}, {129}},
        {"oid longer than an OID can be", {ASN_OBJECT_ID}, {129, 1, 3}},
        {"oid ends early", {ASN_OBJECT_ID}, {3, 1, 3}},
        {"type that no index has", {ASN_NULL}, {1}},
    };
    for (const BadSuffix &c : cases) {
        SCOPED_TRACE(c.what);
        varlune_varbind *list = nullptr;
        for (u_char type : c.types)
            ASSERT_NE(nullptr, snmp_varlist_add_variable(&list, nullptr, 0, type, nullptr, 0));
        VarList vars(list);
        std::vector<oid> suffix = c.suffix;
        EXPECT_EQ(-1, parse_oid_indexes(suffix.data(), suffix.size(), vars.get()));
    }
}

// A string row is named by one instance OID only: cutting 353 to its low byte
// would make 2.97.353 name the same row as 2.97.97.
TEST(MibIndexOid, NoTwoSuffixesNameOneStringRow) {
    VarList var = empty_list({{ASN_OCTET_STR, {}}}, false);
    std::vector<oid> good = {2, 97, 97};
    ASSERT_EQ(0, parse_oid_indexes(good.data(), good.size(), var.get()));
    EXPECT_EQ(bytes("aa"), content_of(var.get()));
    std::vector<oid> wide = {2, 97, 353};
    EXPECT_EQ(-1, parse_oid_indexes(wide.data(), wide.size(), var.get()));
}

TEST(MibIndexOid, CompleteFlagPadsAShortSuffix) {
    VarList vars = empty_list({{ASN_INTEGER, {}},
                               {ASN_OCTET_STR, {}},
                               {ASN_IPADDRESS, {}},
                               {ASN_OBJECT_ID, {}},
                               {ASN_INTEGER, {}}},
                              false);
    std::vector<oid> suffix = {5, 2, 97};
    oid *cursor = suffix.data();
    size_t left = suffix.size();
    varlune_varbind *v = vars.get();
    ASSERT_EQ(0, parse_one_oid_index(&cursor, &left, v, 1));
    EXPECT_EQ(std::vector<oid>{5}, content_of(v));
    EXPECT_EQ(2u, left);

    // Without the flag the short string is refused and the cursor stays put.
    v = v->next;
    EXPECT_EQ(-1, parse_one_oid_index(&cursor, &left, v, 0));
    EXPECT_EQ(suffix.data() + 1, cursor);
    EXPECT_EQ(2u, left);
    ASSERT_EQ(0, parse_one_oid_index(&cursor, &left, v, 1));
    EXPECT_EQ((std::vector<oid>{97, 0}), content_of(v));
    EXPECT_EQ(0u, left);
    EXPECT_EQ(suffix.data() + suffix.size(), cursor);

    // Nothing left: refused without the flag, zeros with it.
    v = v->next;
    EXPECT_EQ(-1, parse_one_oid_index(&cursor, &left, v, 0));
    ASSERT_EQ(0, parse_one_oid_index(&cursor, &left, v, 1));
    EXPECT_EQ((std::vector<oid>{0, 0, 0, 0}), content_of(v));
    ASSERT_EQ(0, parse_one_oid_index(&cursor, &left, v->next, 1)); // empty OID: nothing stored
    ASSERT_EQ(0, parse_one_oid_index(&cursor, &left, v->next->next, 1));
    EXPECT_EQ(std::vector<oid>{0}, content_of(v->next->next));
}

// A length the peer claims beyond the OID limit is refused, even where the
// flag would pad a short suffix: it would size the value, not the suffix.
TEST(MibIndexOid, ClaimedLengthsBeyondTheLimitAreRefusedEvenWhenPadding) {
    for (u_char type : {u_char(ASN_OCTET_STR), u_char(ASN_OBJECT_ID)}) {
        for (oid claimed : {oid(VARLUNE_MAX_OID_LEN + 1), oid(0xffffffffu)}) {
            SCOPED_TRACE(std::to_string(type) + " claims " + std::to_string(claimed));
            VarList vars = empty_list({{type, {}}}, false);
            std::vector<oid> suffix = {claimed, 97, 98};
            oid *cursor = suffix.data();
            size_t left = suffix.size();
            EXPECT_EQ(-1, parse_one_oid_index(&cursor, &left, vars.get(), 1));
        }
        // At the limit itself the flag pads as it does for any short suffix.
        VarList vars = empty_list({{type, {}}}, false);
        std::vector<oid> suffix = {oid(VARLUNE_MAX_OID_LEN), 97};
        oid *cursor = suffix.data();
        size_t left = suffix.size();
        EXPECT_EQ(0, parse_one_oid_index(&cursor, &left, vars.get(), 1)) << int(type);
    }
}

TEST(MibIndexOid, SegmentsNeverPassTheOidLimit) {
    struct Segment {
        const char *what;
        IndexValue value;
        int expected;
        size_t name_length;
    };
    const Segment cases[] = {
        {"string of 127 bytes", {ASN_OCTET_STR, std::vector<oid>(127, 'a')}, 0, 128},
        {"string of 128 bytes", {ASN_OCTET_STR, std::vector<oid>(128, 'a')}, -1, 0},
        {"implied string of 128 bytes",
         {ASN_PRIV_IMPLIED_OCTET_STR, std::vector<oid>(128, 'a')},
         0,
         128},
        {"implied string of 129 bytes",
         {ASN_PRIV_IMPLIED_OCTET_STR, std::vector<oid>(129, 'a')},
         -1,
         0},
        {"oid of 128 arcs", {ASN_OBJECT_ID, std::vector<oid>(128, 1)}, -1, 0},
        {"implied oid of 128 arcs", {ASN_PRIV_IMPLIED_OBJECT_ID, std::vector<oid>(128, 1)}, 0, 128},
    };
    for (const Segment &c : cases) {
        SCOPED_TRACE(c.what);
        VarList var = make_list({c.value});
        ASSERT_NE(nullptr, var);
        EXPECT_EQ(c.expected, build_oid_segment(var.get()));
        if (c.expected == 0) {
            EXPECT_EQ(c.name_length, var->name_length);
        }
    }
    VarList null_var = empty_list({{ASN_NULL, {}}}, false);
    EXPECT_EQ(-1, build_oid_segment(null_var.get()));
}

TEST(MibIndexOid, BuildRefusesWhatDoesNotFitAndNeverOverruns) {
    const std::vector<oid> prefix(120, 1);
    VarList ten = make_list({{ASN_OCTET_STR, bytes("0123456789")}});
    oid *out = nullptr;
    size_t len = 0;
    EXPECT_EQ(-1, build_oid(&out, &len, prefix.data(), prefix.size(), ten.get()));
    EXPECT_EQ(nullptr, out);

    // Exactly the capacity fits; one less is refused and nothing past the
    // capacity is written.
    constexpr oid kGuard = 0xA5A5A5A5u;
    VarList two = make_list({{ASN_INTEGER, {4}}, {ASN_OCTET_STR, bytes("ab")}});
    for (size_t capacity : {size_t(13), size_t(12)}) {
        std::vector<oid> array(capacity + 4, kGuard);
        size_t used = 0;
        const int r = build_oid_noalloc(array.data(), capacity, &used, prefix.data(), 9, two.get());
        EXPECT_EQ(capacity == 13 ? 0 : -1, r) << capacity;
        if (r == 0) {
            EXPECT_EQ(13u, used);
        }
        for (size_t i = capacity; i < array.size(); ++i)
            EXPECT_EQ(kGuard, array[i]) << capacity << " at " << i;
    }

    std::vector<oid> small(4, kGuard);
    size_t used = 0;
    EXPECT_EQ(-1, build_oid_noalloc(small.data(), 3, &used, prefix.data(), 4, two.get()));
    EXPECT_EQ(kGuard, small[3]);

    // No prefix: only the segments.
    EXPECT_EQ(0, build_oid_noalloc(small.data(), 4, &used, nullptr, 0, two.get()));
    EXPECT_EQ((std::vector<oid>{4, 2, 97, 98}), std::vector<oid>(small.begin(), small.end()));
}

} // namespace
