// Malformed BER: every parser fails with its detail text and never reads
// outside the octets it was given (run under the sanitizer build, the input
// sits in a heap block of exactly its size).
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <varlune/asn1.h>
#include <varlune/int64.h>

#include "ber/asn1_codec.h"
#include "ber/ber_test_support.h"

using namespace bertest;

namespace {

// A parser under test: the data, its length, and the end it returned.
using Parse = std::function<u_char *(u_char *, size_t *)>;

// The scalar parsers share one form: data, length, type, value and its size.
template <class T, u_char *(*Parser)(u_char *, size_t *, u_char *, T *, size_t)>
u_char *p_value(u_char *d, size_t *l) {
    u_char t;
    T v;
    return Parser(d, l, &t, &v, sizeof v);
}
constexpr auto p_int = p_value<int32_t, asn_parse_int>;
constexpr auto p_uint = p_value<uint32_t, asn_parse_unsigned_int>;
constexpr auto p_u64 = p_value<U64, asn_parse_unsigned_int64>;
constexpr auto p_i64 = p_value<U64, asn_parse_opaque_int64>;
constexpr auto p_float = p_value<float, asn_parse_opaque_float>;
constexpr auto p_double = p_value<double, asn_parse_opaque_double>;
u_char *p_string(u_char *d, size_t *l) {
    u_char t, v[8];
    size_t n = sizeof v;
    return asn_parse_string(d, l, &t, v, &n);
}
u_char *p_bits(u_char *d, size_t *l) {
    u_char t, v[8];
    size_t n = sizeof v;
    return asn_parse_bitstring(d, l, &t, v, &n);
}
u_char *p_objid(u_char *d, size_t *l) {
    u_char t;
    oid v[VARLUNE_MAX_OID_LEN];
    size_t n = VARLUNE_MAX_OID_LEN;
    return asn_parse_objid(d, l, &t, v, &n);
}
u_char *p_null(u_char *d, size_t *l) {
    u_char t;
    return asn_parse_null(d, l, &t);
}
u_char *p_header(u_char *d, size_t *l) {
    u_char t;
    return asn_parse_header(d, l, &t);
}
u_char *p_seq(u_char *d, size_t *l) {
    u_char t;
    return asn_parse_expected_header(d, l, &t, ASN_SEQUENCE, "var_op");
}
u_char *p_length(u_char *d, size_t *l) {
    uint32_t v;
    return varlune::ber::parse_length(d, *l, &v);
}

// Calls a parser on a heap copy of exactly the input's size.
u_char *run(const Parse &parse, const Bytes &input, size_t *len, u_char **copy_out = nullptr) {
    auto *copy = static_cast<u_char *>(std::malloc(input.empty() ? 1 : input.size()));
    if (!input.empty())
        std::memcpy(copy, input.data(), input.size());
    *len = input.size();
    u_char *end = parse(copy, len);
    const bool inside = end == nullptr || (end >= copy && end <= copy + input.size());
    EXPECT_TRUE(inside);
    if (copy_out != nullptr)
        *copy_out = copy;
    else
        std::free(copy);
    return end;
}

Bytes oid_of_values(size_t count) {
    // 0x2B is 1.3, then count - 2 one-octet values.
    Bytes content(count - 1, 0x01);
    content[0] = 0x2B;
    Bytes wire = {0x06};
    if (content.size() > 127)
        wire.push_back(0x81);
    wire.push_back(static_cast<u_char>(content.size()));
    wire.insert(wire.end(), content.begin(), content.end());
    return wire;
}

struct Malformed {
    const char *what;
    Parse parse;
    Bytes input;
    std::string detail;
};

const std::vector<Malformed> &malformed() {
    static const std::vector<Malformed> all = {
        // Lengths.
        {"indefinite length",
         p_int,
         {0x02, 0x80, 0x01, 0x00, 0x00},
         "parse length: indefinite length not supported"},
        {"five length octets",
         p_int,
         {0x02, 0x85, 0, 0, 0, 0, 1, 0},
         "parse length: data length 5 > 4 not supported"},
        {"negative length",
         p_string,
         {0x04, 0x84, 0x80, 0x00, 0x00, 0x00},
         "parse length: negative data length 2147483648\n"},
        {"largest length past the data",
         p_string,
         {0x04, 0x84, 0x7F, 0xFF, 0xFF, 0xFF},
         "parse string: message overflow: 2147483647 len + 6 delta > 6 len"},
        {"tag without length",
         p_int,
         {0x02},
         "parse length: message overflow: 0 len + 1 delta > 0 len"},
        {"long form cut",
         p_string,
         {0x04, 0x82, 0x01},
         "parse length: message overflow: 0 len + 3 delta > 2 len"},
        {"long form cut in a header",
         p_header,
         {0x30, 0x84, 0x00, 0x00},
         "parse length: message overflow: 0 len + 5 delta > 3 len"},
        {"bare length cut",
         p_length,
         {0x83, 0x01},
         "parse length: message overflow: 0 len + 4 delta > 2 len"},
        {"content one past the data",
         p_int,
         {0x02, 0x02, 0x01},
         "parse int: message overflow: 2 len + 2 delta > 3 len"},
        {"empty data", p_objid, {}, "parse objid: message overflow: 0 len + 1 delta > 0 len"},
        // Integers.
        {"five-octet INTEGER",
         p_int,
         {0x02, 0x05, 0x00, 0x80, 0x00, 0x00, 0x00},
         "parse int length 5 too large: exceeds 4"},
        {"empty INTEGER", p_int, {0x02, 0x00}, "parse int length 0 too large: exceeds 4"},
        {"five-octet Gauge32 not led by zero",
         p_uint,
         {0x42, 0x05, 0x01, 0x00, 0x00, 0x00, 0x00},
         "parse uint length 5 too large: exceeds 4"},
        {"six-octet Counter32",
         p_uint,
         {0x41, 0x06, 0, 0, 0, 0, 0, 1},
         "parse uint length 6 too large: exceeds 4"},
        {"nine-octet Counter64 not led by zero",
         p_u64,
         {0x46, 0x09, 1, 0, 0, 0, 0, 0, 0, 0, 0},
         "parse uint64 length 9 too large: exceeds 9"},
        {"ten-octet Counter64",
         p_u64,
         {0x46, 0x0A, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
         "parse uint64 length 10 too large: exceeds 9"},
        {"ten-octet Integer64",
         p_i64,
         {0x44, 0x0D, 0x9F, 0x7A, 0x0A, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1},
         "parse int64: wrong type: 68, len 13, buf bytes (9F,7A)"},
        {"nine-octet Integer64 not led by zero",
         p_i64,
         {0x44, 0x0C, 0x9F, 0x7A, 0x09, 1, 0, 0, 0, 0, 0, 0, 0, 0},
         "parse int64 length 9 too large: exceeds 9"},
        // Object identifiers.
        {"129 sub-identifiers", p_objid, oid_of_values(VARLUNE_MAX_OID_LEN + 1),
         "OID length exceeds buffer size"},
        {"sub-identifier of 2^32",
         p_objid,
         {0x06, 0x06, 0x2B, 0x90, 0x80, 0x80, 0x80, 0x00},
         "parse objid: subidentifier too large"},
        {"first value past 2.4294967295",
         p_objid,
         {0x06, 0x05, 0x90, 0x80, 0x80, 0x80, 0x50},
         "parse objid: subidentifier too large"},
        {"padded sub-identifier past 32 bits",
         p_objid,
         {0x06, 0x07, 0x2B, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F},
         "parse objid: subidentifier too large"},
        {"last octet continues", p_objid, {0x06, 0x01, 0x81}, "subidentifier syntax error"},
        // Wrong tags.
        {"string as INTEGER", p_int, {0x04, 0x01, 0x00}, "parse int type 4"},
        {"INTEGER as Counter32", p_uint, {0x02, 0x01, 0x00}, "parse uint type 2"},
        {"INTEGER as string", p_string, {0x02, 0x01, 0x00}, "parse string type 2"},
        {"string as OID", p_objid, {0x04, 0x01, 0x00}, "parse objid type 4"},
        {"string as BIT STRING", p_bits, {0x04, 0x01, 0x00}, "parse bitstring type 4"},
        {"INTEGER as Counter64", p_u64, {0x02, 0x01, 0x00}, "parse uint64 type 2"},
        {"Counter64 as Integer64",
         p_i64,
         {0x46, 0x01, 0x05},
         "parse int64: wrong type: 70, len 1, buf bytes (05,00)"},
        {"double as float",
         p_float,
         {0x44, 0x0B, 0x9F, 0x79, 0x08, 0, 0, 0, 0, 0, 0, 0, 0},
         "parse float type 68"},
        {"float as double",
         p_double,
         {0x44, 0x07, 0x9F, 0x78, 0x04, 0, 0, 0, 0},
         "parse double type 68"},
        {"float of three octets", p_float, {0x78, 0x03, 0, 0, 0}, "parse seq float size 3: s/b 4"},
        {"string where a SEQUENCE is due", p_seq, {0x04, 0x00}, "var_op header type 04: s/b 30"},
        {"multi-octet tag", p_header, {0x1F, 0x01, 0x00}, "can't process ID >= 30"},
        // Contents.
        {"string past the capacity",
         p_string,
         {0x04, 0x09, 1, 2, 3, 4, 5, 6, 7, 8, 9},
         "parse string length 9 too large: exceeds 8"},
        {"empty BIT STRING", p_bits, {0x03, 0x00}, "parse bitstring: length 0 too small"},
        {"NULL with content", p_null, {0x05, 0x01, 0x00}, "parse null: malformed ASN.1 null"},
        {"NULL without length", p_null, {0x05}, "parse null: bad length"},
        {"NULL with cut long length", p_null, {0x05, 0x81}, "parse null: bad length"},
        {"Opaque inner length past the wrapper",
         p_u64,
         {0x44, 0x04, 0x9F, 0x76, 0x05, 0x01},
         "parse opaque uint64: message overflow: 5 len + 3 delta > 4 len"},
        {"Opaque header inner length past the wrapper",
         p_header,
         {0x44, 0x04, 0x9F, 0x78, 0x05, 0x00},
         "parse opaque header: message overflow: 5 len + 3 delta > 4 len"},
        {"Opaque float inner length past the wrapper",
         p_float,
         {0x44, 0x07, 0x9F, 0x78, 0x05, 0, 0, 0, 0},
         "parse opaque float: message overflow: 5 len + 3 delta > 7 len"},
    };
    return all;
}

TEST(BerMalformed, EachFailsWithItsDetail) {
    for (const auto &c : malformed()) {
        SCOPED_TRACE(c.what);
        take_detail();
        size_t len = 0;
        EXPECT_EQ(run(c.parse, c.input, &len), nullptr);
        EXPECT_EQ(take_detail(), c.detail);
    }
}

TEST(BerMalformed, ValueSizesMustMatch) {
    Bytes wire = {0x02, 0x01, 0x05};
    u_char t = 0;
    int32_t i = 0;
    U64 v{};
    float f = 0;
    size_t len = wire.size();
    EXPECT_EQ(asn_parse_int(wire.data(), &len, &t, &i, 8), nullptr);
    EXPECT_EQ(take_detail(), "parse int size 8: s/b 4");
    EXPECT_EQ(asn_parse_unsigned_int64(wire.data(), &len, &t, &v, 4), nullptr);
    EXPECT_EQ(take_detail(), "parse uint64 size 4: s/b 8");
    EXPECT_EQ(asn_parse_opaque_float(wire.data(), &len, &t, &f, 8), nullptr);
    EXPECT_EQ(take_detail(), "parse float size 8: s/b 4");
    EXPECT_EQ(asn_parse_header(nullptr, &len, &t), nullptr);
    EXPECT_EQ(take_detail(), "parse header: NULL pointer");
    uint32_t n = 0;
    EXPECT_EQ(asn_parse_length(nullptr, &n), nullptr);
    EXPECT_EQ(take_detail(), "parse length: NULL pointer");
}

TEST(BerMalformed, LengthOctetForms) {
    struct {
        Bytes input;
        uint32_t length;
    } const cases[] = {
        {{0x84, 0x7F, 0xFF, 0xFF, 0xFF}, 2147483647u},
        {{0x81, 0x05}, 5},
        {{0x82, 0x00, 0x05}, 5},
        {{0x7F}, 127},
    };
    for (const auto &c : cases) {
        uint32_t got = 0;
        Bytes in = c.input;
        EXPECT_EQ(varlune::ber::parse_length(in.data(), in.size(), &got), in.data() + in.size());
        EXPECT_EQ(got, c.length);
    }
}

// Every prefix of a valid element is refused by its parser and of course
// never read past; the whole element parses.
TEST(BerMalformed, EveryTruncationIsRefused) {
    const struct {
        Parse parse;
        Bytes wire;
    } cases[] = {
        {p_int, {0x02, 0x02, 0xFF, 0x7F}},
        {p_uint, {0x42, 0x05, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}},
        {p_u64, {0x46, 0x09, 0x00, 0x80, 0, 0, 0, 0, 0, 0, 0}},
        {p_u64, {0x44, 0x05, 0x9F, 0x7B, 0x02, 0x00, 0x80}},
        {p_i64, {0x44, 0x04, 0x9F, 0x7A, 0x01, 0x80}},
        {p_float, {0x44, 0x07, 0x9F, 0x78, 0x04, 0x3F, 0x80, 0x00, 0x00}},
        {p_double, {0x44, 0x0B, 0x9F, 0x79, 0x08, 0x3F, 0xF0, 0, 0, 0, 0, 0, 0}},
        {p_string, {0x04, 0x82, 0x00, 0x03, 'a', 'b', 'c'}},
        {p_bits, {0x03, 0x02, 0x07, 0x80}},
        {p_objid, {0x06, 0x06, 0x2B, 0x8F, 0xFF, 0xFF, 0xFF, 0x7F}},
        {p_null, {0x05, 0x81, 0x00}},
        {p_header, {0x44, 0x05, 0x9F, 0x76, 0x02, 0x01, 0x00}},
        {p_header, {0x30, 0x84, 0x00, 0x00, 0x00, 0x01, 0x05}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(hex(c.wire));
        size_t len = 0;
        EXPECT_NE(run(c.parse, c.wire, &len), nullptr) << take_detail();
        for (size_t cut = 0; cut < c.wire.size(); ++cut) {
            const Bytes prefix(c.wire.begin(), c.wire.begin() + static_cast<long>(cut));
            EXPECT_EQ(run(c.parse, prefix, &len), nullptr) << cut;
            EXPECT_NE(take_detail(), "") << cut;
        }
    }
}

// Random octets, and random octets behind every valid tag: no parser may
// crash or leave the buffer, whatever it makes of them.
TEST(BerMalformed, RandomInputStaysInBounds) {
    // element: the parser consumes a whole element and reduces the length by it.
    const struct {
        Parse parse;
        bool element;
    } parsers[] = {{p_int, true},    {p_uint, true},   {p_u64, true},     {p_i64, true},
                   {p_float, true},  {p_double, true}, {p_string, true},  {p_bits, true},
                   {p_objid, true},  {p_null, true},   {p_header, false}, {p_seq, false},
                   {p_length, false}};
    const u_char tags[] = {0x02, 0x03, 0x04, 0x05, 0x06, 0x30, 0x40, 0x41,
                           0x42, 0x43, 0x44, 0x46, 0x47, 0x78, 0x79, 0x80};
    std::mt19937 rng(20240229);
    for (int round = 0; round < 4000; ++round) {
        Bytes input(rng() % 16);
        for (auto &b : input)
            b = static_cast<u_char>(rng());
        if (!input.empty() && round % 2 == 0)
            input[0] = tags[rng() % std::size(tags)];
        if (input.size() > 3 && round % 4 == 0) {
            input[0] = ASN_OPAQUE;
            input[2] = ASN_OPAQUE_TAG1;
            input[3] = static_cast<u_char>(0x76 + rng() % 6);
        }
        for (const auto &p : parsers) {
            size_t len = 0;
            u_char *copy = nullptr;
            u_char *end = run(p.parse, input, &len, &copy);
            if (end != nullptr && p.element) {
                EXPECT_EQ(len, input.size() - size_t(end - copy));
            }
            std::free(copy);
        }
        take_detail();
    }
}

} // namespace
