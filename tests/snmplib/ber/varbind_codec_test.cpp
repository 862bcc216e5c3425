// Varbinds on the wire, built both ways and parsed back.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <varlune/asn1.h>
#include <varlune/callback.h>
#include <varlune/debug.h>
#include <varlune/int64.h>
#include <varlune/logging.h>

#include "ber/ber_test_support.h"

using namespace bertest;

namespace {

const std::vector<oid> sys_uptime = {1, 3, 6, 1, 2, 1, 1, 3, 0};

template <typename T> Bytes raw(const T &v) {
    Bytes b(sizeof v);
    std::memcpy(b.data(), &v, sizeof v);
    return b;
}

Bytes raw_oid(const std::vector<oid> &v) {
    Bytes b(v.size() * sizeof(oid));
    std::memcpy(b.data(), v.data(), b.size());
    return b;
}

Bytes forward(const std::vector<oid> &name, u_char type, const Bytes &value, size_t room = 512) {
    Bytes buf(room);
    size_t free_len = room;
    size_t name_len = name.size();
    u_char *end = snmp_build_var_op(buf.data(), name.data(), &name_len, type, value.size(),
                                    value.empty() ? nullptr : value.data(), &free_len);
    if (end == nullptr)
        return {};
    EXPECT_EQ(free_len, room - size_t(end - buf.data()));
    return Bytes(buf.data(), end);
}

Bytes reverse(const std::vector<oid> &name, u_char type, const Bytes &value, int *ok = nullptr) {
    RBuf rb;
    size_t name_len = name.size();
    const int r =
        snmp_realloc_rbuild_var_op(&rb.pkt, &rb.len, &rb.offset, 1, name.data(), &name_len, type,
                                   value.empty() ? nullptr : value.data(), value.size());
    if (ok != nullptr)
        *ok = r;
    return r ? rb.built() : Bytes{};
}

TEST(VarbindCodec, KnownEncodings) {
    const uint32_t ticks = 100;
    EXPECT_EQ(hex(forward(sys_uptime, ASN_TIMETICKS, raw(ticks))),
              "30 82 00 0D 06 08 2B 06 01 02 01 01 03 00 43 01 64");
    EXPECT_EQ(hex(reverse(sys_uptime, ASN_TIMETICKS, raw(ticks))),
              "30 0D 06 08 2B 06 01 02 01 01 03 00 43 01 64");
    EXPECT_EQ(hex(reverse(sys_uptime, SNMP_NOSUCHINSTANCE, {})),
              "30 0C 06 08 2B 06 01 02 01 01 03 00 81 00");
    EXPECT_EQ(hex(forward(sys_uptime, SNMP_NOSUCHINSTANCE, {})),
              "30 82 00 0C 06 08 2B 06 01 02 01 01 03 00 81 00");
}

TEST(VarbindCodec, UnknownValueTypesAreRefused) {
    const int32_t v = 1;
    EXPECT_TRUE(forward(sys_uptime, 0xC4, raw(v)).empty());
    EXPECT_EQ(take_detail(), "wrong type in snmp_build_var_op: 196");
    int ok = 1;
    reverse(sys_uptime, 0xC4, raw(v), &ok);
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(take_detail(), "wrong type in snmp_realloc_rbuild_var_op: 196");
}

TEST(VarbindCodec, NamesTheBuilderRefuses) {
    const int32_t v = 1;
    EXPECT_TRUE(forward({0, 40}, ASN_INTEGER, raw(v)).empty());
    EXPECT_EQ(take_detail(), "Can't build OID for variable");
    int ok = 1;
    reverse({5, 1}, ASN_INTEGER, raw(v), &ok);
    EXPECT_EQ(ok, 0);
    EXPECT_EQ(take_detail(), "Can't build OID for variable");
    EXPECT_TRUE(forward(sys_uptime, ASN_INTEGER, raw(v), 3).empty());
    // A varbind longer than the forward SEQUENCE form can say.
    const Bytes big(70000, 'x');
    EXPECT_TRUE(forward(sys_uptime, ASN_OCTET_STR, big, 80000).empty());
}

// Every value type: both builders give the same name and value element, and
// the parser reports the type, content length and value position.
TEST(VarbindCodec, EveryTypeRoundTrips) {
    const U64 big{0xFFFFFFFFu, 0xFFFFFFFFu};
    const U64 minus_one{0xFFFFFFFFu, 0xFFFFFFFFu};
    const std::vector<oid> value_oid = {1, 3, 6, 1, 4, 1, 4294967295u};
    const struct {
        u_char type;
        Bytes value;
        u_char parsed_type;
        const char *element;
    } cases[] = {
        {ASN_INTEGER, raw(int32_t(-129)), ASN_INTEGER, "02 02 FF 7F"},
        {ASN_BIT_STR, {0x00, 0xA5}, ASN_BIT_STR, "03 02 00 A5"},
        {ASN_OCTET_STR, {'a', 0, 'b'}, ASN_OCTET_STR, "04 03 61 00 62"},
        {ASN_IPADDRESS, {127, 0, 0, 1}, ASN_IPADDRESS, "40 04 7F 00 00 01"},
        {ASN_OPAQUE, {0x01}, ASN_OPAQUE, "44 01 01"},
        {ASN_NSAP, {0x02}, ASN_NSAP, "45 01 02"},
        {ASN_NULL, {}, ASN_NULL, "05 00"},
        {SNMP_NOSUCHOBJECT, {}, SNMP_NOSUCHOBJECT, "80 00"},
        {SNMP_ENDOFMIBVIEW, {}, SNMP_ENDOFMIBVIEW, "82 00"},
        {ASN_OBJECT_ID, raw_oid(value_oid), ASN_OBJECT_ID, "06 0A 2B 06 01 04 01 8F FF FF FF 7F"},
        {ASN_COUNTER, raw(uint32_t(4294967295u)), ASN_COUNTER, "41 05 00 FF FF FF FF"},
        {ASN_GAUGE, raw(uint32_t(0)), ASN_GAUGE, "42 01 00"},
        {ASN_TIMETICKS, raw(uint32_t(128)), ASN_TIMETICKS, "43 02 00 80"},
        {ASN_UINTEGER, raw(uint32_t(7)), ASN_UINTEGER, "47 01 07"},
        {ASN_COUNTER64, raw(big), ASN_COUNTER64, "46 09 00 FF FF FF FF FF FF FF FF"},
        {ASN_OPAQUE_COUNTER64, raw(U64{1, 0}), ASN_OPAQUE_COUNTER64,
         "44 08 9F 76 05 01 00 00 00 00"},
        {ASN_OPAQUE_U64, raw(U64{0, 255}), ASN_OPAQUE_U64, "44 05 9F 7B 02 00 FF"},
        {ASN_OPAQUE_I64, raw(minus_one), ASN_OPAQUE_I64, "44 04 9F 7A 01 FF"},
        {ASN_OPAQUE_FLOAT, raw(1.0f), ASN_OPAQUE_FLOAT, "44 07 9F 78 04 3F 80 00 00"},
        {ASN_OPAQUE_DOUBLE, raw(-2.0), ASN_OPAQUE_DOUBLE, "44 0B 9F 79 08 C0 00 00 00 00 00 00 00"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.element);
        const Bytes fwd = forward(sys_uptime, c.type, c.value);
        const Bytes rev = reverse(sys_uptime, c.type, c.value);
        ASSERT_FALSE(fwd.empty()) << take_detail();
        ASSERT_FALSE(rev.empty()) << take_detail();
        // Only the SEQUENCE header differs: 4 octets forward, minimal reverse.
        EXPECT_EQ(hex(Bytes(fwd.begin() + 4, fwd.end())), hex(Bytes(rev.begin() + 2, rev.end())));
        for (const Bytes &wire : {fwd, rev}) {
            Bytes copy = wire;
            oid name[VARLUNE_MAX_OID_LEN];
            size_t name_len = VARLUNE_MAX_OID_LEN, val_len = 0, list_len = copy.size();
            u_char type = 0, *value = nullptr;
            u_char *end =
                snmp_parse_var_op(copy.data(), name, &name_len, &type, &val_len, &value, &list_len);
            ASSERT_EQ(end, copy.data() + copy.size()) << take_detail();
            EXPECT_EQ(list_len, 0u);
            EXPECT_EQ(std::vector<oid>(name, name + name_len), sys_uptime);
            EXPECT_EQ(type, c.parsed_type);
            EXPECT_EQ(hex(Bytes(value, end)), c.element);
            // The content length is that of the innermost content.
            EXPECT_EQ(size_t(end - value) - val_len,
                      (type == ASN_OPAQUE_COUNTER64 || type == ASN_OPAQUE_U64 ||
                       type == ASN_OPAQUE_I64 || type == ASN_OPAQUE_FLOAT ||
                       type == ASN_OPAQUE_DOUBLE)
                          ? 5u
                          : 2u);
        }
    }
}

TEST(VarbindCodec, ParserPointsAtTheValueElement) {
    Bytes wire = {0x30, 0x0F, 0x06, 0x02, 0x2B, 0x06, 0x44, 0x07, 0x9F,
                  0x78, 0x04, 0x3F, 0x80, 0x00, 0x00, 0xAA, 0xBB};
    oid name[VARLUNE_MAX_OID_LEN];
    size_t name_len = VARLUNE_MAX_OID_LEN, val_len = 0, list_len = wire.size();
    u_char type = 0, *value = nullptr;
    u_char *end =
        snmp_parse_var_op(wire.data(), name, &name_len, &type, &val_len, &value, &list_len);
    ASSERT_NE(end, nullptr) << take_detail();
    EXPECT_EQ(type, ASN_OPAQUE_FLOAT);
    EXPECT_EQ(val_len, 4u);
    EXPECT_EQ(value, wire.data() + 6);
    EXPECT_EQ(*value, ASN_OPAQUE);
    EXPECT_EQ(end, wire.data() + 15);
    EXPECT_EQ(list_len, 2u);
    EXPECT_EQ(name_len, 3u);
    // The value position goes straight to the matching value parser.
    float f = 0;
    size_t len = size_t(wire.data() + wire.size() - value);
    ASSERT_NE(asn_parse_opaque_float(value, &len, &type, &f, sizeof f), nullptr);
    EXPECT_EQ(f, 1.0f);
}

TEST(VarbindCodec, MalformedVarbinds) {
    const struct {
        const char *what;
        Bytes wire;
        size_t capacity;
        const char *detail;
    } cases[] = {
        {"not a SEQUENCE", {0x04, 0x02, 0x05, 0x00}, 128, "var_op header type 04: s/b 30"},
        {"SEQUENCE past the data",
         {0x30, 0x05, 0x06, 0x01, 0x2B},
         128,
         "parse header: message overflow: 5 len + 2 delta > 5 len"},
        {"name not an OID", {0x30, 0x04, 0x04, 0x00, 0x05, 0x00}, 128, "No OID for variable"},
        {"name past the SEQUENCE",
         {0x30, 0x03, 0x06, 0x03, 0x2B, 0x06, 0x01},
         128,
         "No OID for variable"},
        {"name longer than the buffer",
         {0x30, 0x07, 0x06, 0x03, 0x2B, 0x06, 0x01, 0x05, 0x00},
         3,
         "No OID for variable"},
        {"no value", {0x30, 0x03, 0x06, 0x01, 0x2B}, 128, "No header for value"},
        {"value past the SEQUENCE",
         {0x30, 0x05, 0x06, 0x01, 0x2B, 0x02, 0x01, 0x05},
         128,
         "No header for value"},
        {"indefinite value",
         {0x30, 0x05, 0x06, 0x01, 0x2B, 0x04, 0x80},
         128,
         "No header for value"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        auto *copy = static_cast<u_char *>(std::malloc(c.wire.size()));
        std::memcpy(copy, c.wire.data(), c.wire.size());
        oid name[VARLUNE_MAX_OID_LEN];
        size_t name_len = c.capacity, val_len = 0, list_len = c.wire.size();
        u_char type = 0, *value = nullptr;
        EXPECT_EQ(snmp_parse_var_op(copy, name, &name_len, &type, &val_len, &value, &list_len),
                  nullptr);
        EXPECT_EQ(take_detail(), c.detail);
        std::free(copy);
    }
}

} // namespace
