// BER round trips of every SNMP value type through both builders, the known
// octets of the wire rules, and the builders' refusals.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <varlune/asn1.h>
#include <varlune/int64.h>

#include "ber/asn1_codec.h"
#include "ber/ber_test_support.h"

using namespace bertest;

namespace {

// One value of one type: how to build it either way and how to check that
// a parse gives it back.
struct Codec {
    // Shown in the generated test name, where case_name() cuts and cleans it, so it need not be
    // unique or free of punctuation.
    std::string name;
    // Leaving this empty skips only the comparison with known octets. The two builders are still
    // compared with each other and the result is still parsed back.
    Bytes wire; // expected encoding of both builders; empty: not fixed here
    // Forward builder: takes the write position and the free length, and returns the position just
    // past the element, or null when it refuses. The free length goes down by what was written.
    std::function<u_char *(u_char *, size_t *)> build;
    // Reverse builder: the int is the growth flag, 1 to let the buffer grow and 0 to make do with
    // its present size. It returns 1 on success and 0 on refusal.
    std::function<int(RBuf &, int)> rbuild;
    // The end position goes out through the third argument, because the return value is taken by
    // the explanation of a mismatch. It is null when the parser refused the input.
    std::function<testing::AssertionResult(u_char *, size_t *, u_char **)> parse;
};

// Both tags are cast to int for the message, since a u_char would be streamed as a character.
testing::AssertionResult same_type(u_char got, u_char want) {
    if (got == want)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "type " << int(got) << ", expected " << int(want);
}

// The lambdas capture the value by copy and pass the address of that copy. The Codec ends up in a
// static table and is called long after this function has returned, so a capture by reference
// would dangle.
Codec integer(int32_t v, Bytes wire = {}) {
    return {"INTEGER " + std::to_string(v), wire,
            [v](u_char *d, size_t *l) { return asn_build_int(d, l, ASN_INTEGER, &v, sizeof v); },
            [v](RBuf &b, int r) {
                // The size has to be the exact width of the C type; SizeAndRoomTexts shows a size
                // of 8 for an int being refused.
                return asn_rbuild_int(&b.pkt, &b.len, &b.offset, r, ASN_INTEGER, &v, 4);
            },
            [v](u_char *d, size_t *l, u_char **end) {
                // Starts at 0, which is not the expected tag, so a parser that forgot to report
                // the type would be caught by same_type().
                u_char type = 0;
                int32_t got = 0;
                *end = asn_parse_int(d, l, &type, &got, sizeof got);
                // The null check comes first: after a refused parse the value means nothing, and
                // the library's error text is the useful message.
                if (*end == nullptr)
                    return testing::AssertionFailure() << take_detail();
                if (got != v)
                    return testing::AssertionFailure() << got;
                return same_type(type, ASN_INTEGER);
            }};
}

// Counter, Gauge, TimeTicks and UInteger share one builder pair and one parser and differ only in
// the tag. The tag is therefore captured too and checked after the parse; the right number under
// the wrong type is a failure.
Codec unsigned32(u_char tag, uint32_t v, Bytes wire = {}) {
    return {"unsigned " + std::to_string(tag) + " " + std::to_string(v), wire,
            [=](u_char *d, size_t *l) { return asn_build_unsigned_int(d, l, tag, &v, sizeof v); },
            [=](RBuf &b, int r) {
                return asn_rbuild_unsigned_int(&b.pkt, &b.len, &b.offset, r, tag, &v, sizeof v);
            },
            [=](u_char *d, size_t *l, u_char **end) {
                u_char type = 0;
                uint32_t got = 0;
                *end = asn_parse_unsigned_int(d, l, &type, &got, sizeof got);
                if (*end == nullptr)
                    return testing::AssertionFailure() << take_detail();
                if (got != v)
                    return testing::AssertionFailure() << got;
                return same_type(type, tag);
            }};
}

// Splits a value into the two 32-bit halves the library works with: 2^32 becomes high 1, low 0.
U64 u64(uint64_t v) {
    return U64{uint32_t(v >> 32), uint32_t(v)};
}
// Inverse of u64(). The high half is widened before the shift, because shifting a 32-bit operand
// by 32 is undefined.
uint64_t value_of(const U64 &v) {
    return (uint64_t(v.high) << 32) | v.low;
}

// Serves the plain Counter64 and the Opaque-wrapped forms; the tag alone decides the wrapping. As
// ASN_OPAQUE_U64, 128 becomes 44 05 (Opaque, five octets), 9F 7B (inner tag), 02 (inner length)
// and 00 80 (the number).
Codec unsigned64(u_char tag, uint64_t v, Bytes wire = {}) {
    const U64 value = u64(v);
    return {"unsigned64 " + std::to_string(tag) + " " + std::to_string(v), wire,
            [=](u_char *d, size_t *l) { return asn_build_unsigned_int64(d, l, tag, &value, 8); },
            [=](RBuf &b, int r) {
                return asn_rbuild_unsigned_int64(&b.pkt, &b.len, &b.offset, r, tag, &value, 8);
            },
            [=](u_char *d, size_t *l, u_char **end) {
                u_char type = 0;
                U64 got{};
                *end = asn_parse_unsigned_int64(d, l, &type, &got, sizeof got);
                if (*end == nullptr)
                    return testing::AssertionFailure() << take_detail();
                if (value_of(got) != v)
                    return testing::AssertionFailure() << value_of(got);
                return same_type(type, tag);
            }};
}

// The signed value travels as its two's complement bits: -128 is split into high FFFFFFFF and low
// FFFFFF80, and the builder shortens that to the single content octet 80.
Codec integer64(int64_t v, Bytes wire = {}) {
    const U64 value = u64(uint64_t(v));
    return {"Integer64 " + std::to_string(v), wire,
            [=](u_char *d, size_t *l) {
                return asn_build_opaque_int64(d, l, ASN_OPAQUE_I64, &value, 8);
            },
            [=](RBuf &b, int r) {
                return asn_rbuild_opaque_int64(&b.pkt, &b.len, &b.offset, r, ASN_OPAQUE_I64, &value,
                                               8);
            },
            [=](u_char *d, size_t *l, u_char **end) {
                u_char type = 0;
                U64 got{};
                *end = asn_parse_opaque_int64(d, l, &type, &got, sizeof got);
                if (*end == nullptr)
                    return testing::AssertionFailure() << take_detail();
                // The halves are joined as unsigned and cast back, so that both the comparison and
                // the failure message show the signed number.
                if (int64_t(value_of(got)) != v)
                    return testing::AssertionFailure() << int64_t(value_of(got));
                return same_type(type, ASN_OPAQUE_I64);
            }};
}

// Without a wire argument only the round trip and the agreement of the builders are checked, as
// for -FLT_MAX and the smallest denormal.
Codec real32(float v, Bytes wire = {}) {
    return {"float " + std::to_string(v), wire,
            [=](u_char *d, size_t *l) {
                return asn_build_opaque_float(d, l, ASN_OPAQUE_FLOAT, &v, sizeof v);
            },
            [=](RBuf &b, int r) {
                return asn_rbuild_opaque_float(&b.pkt, &b.len, &b.offset, r, ASN_OPAQUE_FLOAT, &v,
                                               sizeof v);
            },
            [=](u_char *d, size_t *l, u_char **end) {
                u_char type = 0;
                float got = 0;
                *end = asn_parse_opaque_float(d, l, &type, &got, sizeof got);
                if (*end == nullptr)
                    return testing::AssertionFailure() << take_detail();
                // Compares bit patterns, not values: == would accept 0.0 for -0.0 and would reject
                // a NaN that came back unchanged.
                if (std::memcmp(&got, &v, sizeof v) != 0)
                    return testing::AssertionFailure() << got;
                return same_type(type, ASN_OPAQUE_FLOAT);
            }};
}

// Same scheme as real32() with eight content octets. For 1.0 the outer length is 0x0B: two octets
// of inner tag, one of inner length and eight of value.
Codec real64(double v, Bytes wire = {}) {
    return {"double " + std::to_string(v), wire,
            [=](u_char *d, size_t *l) {
                return asn_build_opaque_double(d, l, ASN_OPAQUE_DOUBLE, &v, sizeof v);
            },
            [=](RBuf &b, int r) {
                return asn_rbuild_opaque_double(&b.pkt, &b.len, &b.offset, r, ASN_OPAQUE_DOUBLE, &v,
                                                sizeof v);
            },
            [=](u_char *d, size_t *l, u_char **end) {
                u_char type = 0;
                double got = 0;
                *end = asn_parse_opaque_double(d, l, &type, &got, sizeof got);
                if (*end == nullptr)
                    return testing::AssertionFailure() << take_detail();
                if (std::memcmp(&got, &v, sizeof v) != 0)
                    return testing::AssertionFailure() << got;
                return same_type(type, ASN_OPAQUE_DOUBLE);
            }};
}

// Each lambda holds its own copy of the content, so the pointer from v.data() stays valid for as
// long as the Codec lives.
Codec octets(u_char tag, Bytes v, Bytes wire = {}) {
    return {"string " + std::to_string(tag) + " of " + std::to_string(v.size()), wire,
            [=](u_char *d, size_t *l) { return asn_build_string(d, l, tag, v.data(), v.size()); },
            [=](RBuf &b, int r) {
                return asn_rbuild_string(&b.pkt, &b.len, &b.offset, r, tag, v.data(), v.size());
            },
            [=](u_char *d, size_t *l, u_char **end) {
                u_char type = 0;
                // One octet more than the content, filled with 0xEE. The terminating NUL checked
                // below can then only have been written by the parser.
                Bytes got(v.size() + 1, 0xEE);
                // In and out: the capacity goes in and the content length comes back, so it has to
                // be set before the call.
                size_t got_len = got.size();
                *end = asn_parse_string(d, l, &type, got.data(), &got_len);
                if (*end == nullptr)
                    return testing::AssertionFailure() << take_detail();
                // The capacity was larger than the content: a NUL follows it.
                if (got_len != v.size() || !std::equal(v.begin(), v.end(), got.begin()) ||
                    got[v.size()] != 0)
                    return testing::AssertionFailure() << hex(got);
                return same_type(type, tag);
            }};
}

Codec objid(std::vector<oid> v, Bytes wire = {}) {
    return {"OID of " + std::to_string(v.size()), wire,
            [=](u_char *d, size_t *l) {
                return asn_build_objid(d, l, ASN_OBJECT_ID, v.data(), v.size());
            },
            [=](RBuf &b, int r) {
                return asn_rbuild_objid(&b.pkt, &b.len, &b.offset, r, ASN_OBJECT_ID, v.data(),
                                        v.size());
            },
            [=](u_char *d, size_t *l, u_char **end) {
                u_char type = 0;
                std::vector<oid> got(VARLUNE_MAX_OID_LEN);
                // Goes in as the capacity in sub-identifiers and comes back as the number read.
                size_t got_len = got.size();
                *end = asn_parse_objid(d, l, &type, got.data(), &got_len);
                if (*end == nullptr)
                    return testing::AssertionFailure() << take_detail();
                // Cut to the parsed length before comparing, or the unused zeros at the end would
                // make every shorter OID differ.
                got.resize(got_len);
                if (got != v)
                    return testing::AssertionFailure() << "length " << got_len;
                return same_type(type, ASN_OBJECT_ID);
            }};
}

// Covers NULL and the SNMP exception values, which are encoded alike: a tag and a zero length.
// There is no value to compare, so the check rests on the tag and on where the parse ends.
Codec null_of(u_char tag, Bytes wire) {
    return {"null " + std::to_string(tag), wire,
            [=](u_char *d, size_t *l) { return asn_build_null(d, l, tag); },
            [=](RBuf &b, int r) { return asn_rbuild_null(&b.pkt, &b.len, &b.offset, r, tag); },
            [=](u_char *d, size_t *l, u_char **end) {
                u_char type = 0;
                *end = asn_parse_null(d, l, &type);
                if (*end == nullptr)
                    return testing::AssertionFailure() << take_detail();
                return same_type(type, tag);
            }};
}

// The first octet of the value is the count of unused bits, as BER puts it on the wire. 07 80
// means that seven bits of the octet 80 are unused, which leaves a single bit, set to 1.
Codec bits(Bytes v, Bytes wire) {
    return {"BIT STRING", wire,
            [=](u_char *d, size_t *l) {
                return asn_build_bitstring(d, l, ASN_BIT_STR, v.data(), v.size());
            },
            [=](RBuf &b, int r) {
                return asn_rbuild_bitstring(&b.pkt, &b.len, &b.offset, r, ASN_BIT_STR, v.data(),
                                            v.size());
            },
            [=](u_char *d, size_t *l, u_char **end) {
                u_char type = 0;
                // Larger than any value in the table; the parser returns the real length in
                // got_len, the unused-bits octet included.
                Bytes got(16);
                size_t got_len = got.size();
                *end = asn_parse_bitstring(d, l, &type, got.data(), &got_len);
                if (*end == nullptr)
                    return testing::AssertionFailure() << take_detail();
                got.resize(got_len);
                if (got != v)
                    return testing::AssertionFailure() << hex(got);
                return same_type(type, ASN_BIT_STR);
            }};
}

std::vector<oid> long_oid() {
    // 128 sub-identifiers with the group-size boundaries of the encoding.
    std::vector<oid> v = {1, 3};
    // Sub-identifiers are written in groups of seven bits, so the values pair up around the
    // limits: 127 takes one octet and 128 two, 16383 two and 16384 three, and so on up to
    // 268435456 and 4294967295, which take five.
    const oid arcs[] = {0,       127,     128,       16383,     16384,
                        2097151, 2097152, 268435455, 268435456, 4294967295u};
    // Filling starts at index 2, so the first arc taken is 128. The 126 arcs added take 378
    // octets, and with one octet for 1.3 the content is 379 octets. That forces a two-octet length
    // and still fits the 1024-octet buffers of the tests.
    while (v.size() < VARLUNE_MAX_OID_LEN)
        v.push_back(arcs[v.size() % std::size(arcs)]);
    return v;
}

// The parentheses matter: braces would be read as a list of two octets instead of a count and a
// fill value.
Bytes repeat(size_t n, u_char c) {
    return Bytes(n, c);
}
// The first operand is taken by value, so it can be extended and returned without touching the
// caller's copy.
Bytes cat(Bytes a, const Bytes &b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The table is built on the first call and kept, so the references handed out by
// RoundTrip::codec() stay valid and an index means the same entry everywhere.
const std::vector<Codec> &codecs() {
    // Most values sit on an encoding limit. 127 fits in 7F, but 128 needs 00 80, because 80 alone
    // reads as -128; the unsigned types need the same leading zero, so 4294967295 takes five
    // octets. An entry put in the middle renames the tests after it, since the names end in the
    // index.
    static const std::vector<Codec> all = {
        integer(0, {0x02, 0x01, 0x00}),
        integer(127, {0x02, 0x01, 0x7F}),
        integer(128, {0x02, 0x02, 0x00, 0x80}),
        integer(-128, {0x02, 0x01, 0x80}),
        integer(-129, {0x02, 0x02, 0xFF, 0x7F}),
        integer(-1, {0x02, 0x01, 0xFF}),
        integer(INT32_MAX, {0x02, 0x04, 0x7F, 0xFF, 0xFF, 0xFF}),
        integer(INT32_MIN, {0x02, 0x04, 0x80, 0x00, 0x00, 0x00}),
        unsigned32(ASN_COUNTER, 0, {0x41, 0x01, 0x00}),
        unsigned32(ASN_COUNTER, 255, {0x41, 0x02, 0x00, 0xFF}),
        unsigned32(ASN_GAUGE, 4294967295u, {0x42, 0x05, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}),
        unsigned32(ASN_TIMETICKS, 4294967295u, {0x43, 0x05, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}),
        unsigned32(ASN_TIMETICKS, 100, {0x43, 0x01, 0x64}),
        unsigned32(ASN_UINTEGER, 0x7FFFFFFF, {0x47, 0x04, 0x7F, 0xFF, 0xFF, 0xFF}),
        unsigned64(ASN_COUNTER64, 0, {0x46, 0x01, 0x00}),
        unsigned64(ASN_COUNTER64, uint64_t(1) << 32, {0x46, 0x05, 0x01, 0x00, 0x00, 0x00, 0x00}),
        unsigned64(ASN_COUNTER64, uint64_t(1) << 63,
                   cat({0x46, 0x09, 0x00, 0x80}, repeat(7, 0x00))),
        unsigned64(ASN_COUNTER64, UINT64_MAX, cat({0x46, 0x09, 0x00}, repeat(8, 0xFF))),
        unsigned64(ASN_OPAQUE_COUNTER64, UINT64_MAX,
                   cat({0x44, 0x0C, 0x9F, 0x76, 0x09, 0x00}, repeat(8, 0xFF))),
        unsigned64(ASN_OPAQUE_U64, 128, {0x44, 0x05, 0x9F, 0x7B, 0x02, 0x00, 0x80}),
        integer64(-128, {0x44, 0x04, 0x9F, 0x7A, 0x01, 0x80}),
        integer64(0, {0x44, 0x04, 0x9F, 0x7A, 0x01, 0x00}),
        integer64(INT64_MIN, cat({0x44, 0x0B, 0x9F, 0x7A, 0x08, 0x80}, repeat(7, 0x00))),
        integer64(INT64_MAX, cat({0x44, 0x0B, 0x9F, 0x7A, 0x08, 0x7F}, repeat(7, 0xFF))),
        real32(1.0f, {0x44, 0x07, 0x9F, 0x78, 0x04, 0x3F, 0x80, 0x00, 0x00}),
        real32(-FLT_MAX),
        real32(std::numeric_limits<float>::denorm_min()),
        real64(1.0, cat({0x44, 0x0B, 0x9F, 0x79, 0x08, 0x3F, 0xF0}, repeat(6, 0x00))),
        real64(-1e300),
        octets(ASN_OCTET_STR, {0x00, 'a', 0x00}, {0x04, 0x03, 0x00, 'a', 0x00}),
        octets(ASN_OCTET_STR, {}, {0x04, 0x00}),
        octets(ASN_OCTET_STR, repeat(200, 'x'), cat({0x04, 0x81, 0xC8}, repeat(200, 'x'))),
        octets(ASN_OCTET_STR, repeat(300, 0), cat({0x04, 0x82, 0x01, 0x2C}, repeat(300, 0))),
        octets(ASN_IPADDRESS, {192, 168, 1, 1}, {0x40, 0x04, 0xC0, 0xA8, 0x01, 0x01}),
        octets(ASN_OPAQUE, {0x01, 0x02}, {0x44, 0x02, 0x01, 0x02}),
        octets(ASN_NSAP, {0x47, 0x00}, {0x45, 0x02, 0x47, 0x00}),
        objid({1, 3, 6, 1}, {0x06, 0x03, 0x2B, 0x06, 0x01}),
        objid({0, 0}, {0x06, 0x01, 0x00}),
        objid({0, 39}, {0x06, 0x01, 0x27}),
        objid({1, 39}, {0x06, 0x01, 0x4F}),
        objid({2, 40}, {0x06, 0x01, 0x78}),
        // 2.4294967295: the first value 4294967375 needs more than 32 bits.
        objid({2, 4294967295u}, {0x06, 0x05, 0x90, 0x80, 0x80, 0x80, 0x4F}),
        objid({1, 3, 4294967295u}, {0x06, 0x06, 0x2B, 0x8F, 0xFF, 0xFF, 0xFF, 0x7F}),
        objid(long_oid()),
        null_of(ASN_NULL, {0x05, 0x00}),
        null_of(SNMP_NOSUCHOBJECT, {0x80, 0x00}),
        null_of(SNMP_NOSUCHINSTANCE, {0x81, 0x00}),
        null_of(SNMP_ENDOFMIBVIEW, {0x82, 0x00}),
        bits({0x07, 0x80}, {0x03, 0x02, 0x07, 0x80}),
    };
    return all;
}

// The parameter is an index into codecs(), not a Codec, so the tests of an entry and its generated
// name refer to the same object.
class RoundTrip : public testing::TestWithParam<size_t> {
  protected:
    const Codec &codec() const { return codecs()[GetParam()]; }

    // Parses the encoding from a heap copy of exactly its size, so that the
    // sanitizer build catches a read past the element.
    void expect_parses_back(const Bytes &wire) {
        u_char *copy = static_cast<u_char *>(std::malloc(wire.size()));
        std::memcpy(copy, wire.data(), wire.size());
        // The parser reduces this to what remains after the element; 0 at the end shows that the
        // whole encoding was used.
        size_t len = wire.size();
        u_char *end = nullptr;
        // These checks are EXPECT, not ASSERT: an ASSERT would return early and leak the copy.
        EXPECT_TRUE(codec().parse(copy, &len, &end)) << hex(wire);
        EXPECT_EQ(end, copy + wire.size());
        EXPECT_EQ(len, 0u);
        std::free(copy);
    }
};

TEST_P(RoundTrip, ForwardBuildParsesBack) {
    // 1024 octets hold the largest entry, long_oid(), which comes to 383 octets with its header.
    Bytes buf(1024, 0xEE);
    size_t free_len = buf.size();
    u_char *end = codec().build(buf.data(), &free_len);
    ASSERT_NE(end, nullptr) << take_detail();
    const Bytes wire(buf.data(), end);
    // The free length and the returned pointer must tell the same story, because a caller that
    // chains builders passes both on to the next one.
    EXPECT_EQ(free_len, buf.size() - wire.size());
    if (!codec().wire.empty()) {
        // Compared as hex text so that a failure shows readable octets.
        EXPECT_EQ(hex(wire), hex(codec().wire));
    }
    expect_parses_back(wire);
}

TEST_P(RoundTrip, ReverseBuildMatchesForwardAndParsesBack) {
    RBuf rb;
    // The growth flag is 1, so the size the buffer starts with does not matter here.
    ASSERT_EQ(codec().rbuild(rb, 1), 1) << take_detail();
    Bytes buf(1024);
    size_t free_len = buf.size();
    u_char *end = codec().build(buf.data(), &free_len);
    ASSERT_NE(end, nullptr);
    // Both builders must produce the same octets. For entries without a fixed wire this is the
    // check that ties one builder to the other.
    EXPECT_EQ(hex(rb.built()), hex(Bytes(buf.data(), end)));
    expect_parses_back(rb.built());
}

TEST_P(RoundTrip, ForwardBuildFailsInEveryShortBuffer) {
    Bytes buf(1024);
    size_t full = buf.size();
    // The size of the encoding is measured with a build into ample room. For INTEGER 128 it is 4,
    // so the loop below tries 0, 1, 2 and 3 octets.
    const size_t need = size_t(codec().build(buf.data(), &full) - buf.data());
    for (size_t room = 0; room < need; ++room) {
        // Exactly `room` octets, so that the sanitizer build sees any write
        // past the free length.
        std::unique_ptr<u_char[]> small(new u_char[room]);
        size_t free_len = room;
        // EXPECT lets the loop go on, so one run reports every room size at which the builder
        // wrongly succeeds.
        EXPECT_EQ(codec().build(small.get(), &free_len), nullptr) << room;
    }
}

TEST_P(RoundTrip, ReverseBuildWithoutGrowthNeedsTheRoom) {
    RBuf grown;
    ASSERT_EQ(codec().rbuild(grown, 1), 1);
    // The offset counts the octets built so far, so after one element it is the size of the
    // encoding.
    const size_t need = grown.offset;
    RBuf exact(need, true);
    // With growth off, a buffer of exactly the needed size must be enough: the builder may not ask
    // for spare room.
    ASSERT_EQ(codec().rbuild(exact, 0), 1) << take_detail();
    EXPECT_EQ(exact.built(), grown.built());
    // No underflow here: an element has at least a tag and a length octet, so need is 2 or more.
    RBuf tight(need - 1, true);
    EXPECT_EQ(codec().rbuild(tight, 0), 0);
    // The size is unchanged, which shows that the builder failed and did not grow the buffer
    // against the flag.
    EXPECT_EQ(tight.len, need - 1);
}

std::string case_name(const testing::TestParamInfo<size_t> &info) {
    // Long values (a double near 1e300) would make unreadable test names.
    std::string n = codecs()[info.param].name.substr(0, 32);
    // GoogleTest accepts only letters, digits and underscores in these names, so the minus sign,
    // the point and the spaces are replaced. The cast is needed because isalnum is undefined for
    // negative char values.
    for (char &c : n)
        if (!std::isalnum(static_cast<unsigned char>(c)))
            c = '_';
    // The index makes the name unique. Without it entries would collide: 0.0, 0.39, 1.39 and 2.40
    // are all named "OID of 2".
    return n + "_" + std::to_string(info.param);
}

// The range excludes its end and follows the table's size, so a new entry in codecs() is tested
// without a change here.
INSTANTIATE_TEST_SUITE_P(EveryType, RoundTrip, testing::Range(size_t(0), codecs().size()),
                         case_name);

TEST(BerLength, ForwardAndReverseForms) {
    // An empty forward encoding marks a length the forward builder must refuse. Up to 127 the
    // length is its own octet; from 128 on, the first octet is 0x80 plus the number of length
    // octets that follow, so 300 is 82 01 2C (1 * 256 + 44).
    struct {
        size_t length;
        Bytes forward, reverse;
    } const cases[] = {
        {0, {0x00}, {0x00}},
        {127, {0x7F}, {0x7F}},
        {128, {0x81, 0x80}, {0x81, 0x80}},
        {200, {0x81, 0xC8}, {0x81, 0xC8}},
        {255, {0x81, 0xFF}, {0x81, 0xFF}},
        {300, {0x82, 0x01, 0x2C}, {0x82, 0x01, 0x2C}},
        {65535, {0x82, 0xFF, 0xFF}, {0x82, 0xFF, 0xFF}},
        {70000, {}, {0x83, 0x01, 0x11, 0x70}},
        {0x7FFFFFFF, {}, {0x84, 0x7F, 0xFF, 0xFF, 0xFF}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.length);
        Bytes buf(8);
        size_t free_len = buf.size();
        u_char *end = asn_build_length(buf.data(), &free_len, c.length);
        if (c.forward.empty()) {
            // The three-octet form holds 16 bits: a longer length fails
            // instead of going out cut.
            EXPECT_EQ(end, nullptr);
            EXPECT_EQ(take_detail(), "build length: data length " + std::to_string(c.length) +
                                         " > 65535 not supported");
        } else {
            ASSERT_NE(end, nullptr);
            EXPECT_EQ(Bytes(buf.data(), end), c.forward);
        }
        RBuf rb;
        ASSERT_EQ(asn_rbuild_length(&rb.pkt, &rb.len, &rb.offset, 1, c.length), 1);
        EXPECT_EQ(rb.built(), c.reverse);
        uint32_t decoded = 0;
        Bytes wire = rb.built();
        // The decoder has to stop right after the length octets, and it also reads the longer
        // forms that only the reverse builder writes.
        EXPECT_EQ(varlune::ber::parse_length(wire.data(), wire.size(), &decoded),
                  wire.data() + wire.size());
        EXPECT_EQ(decoded, c.length);
    }
}

TEST(BerLength, ForwardLengthNeedsItsOctets) {
    // Each case is one octet short: 5 needs one octet, 200 needs two (81 C8) and 300 needs three
    // (82 01 2C).
    struct {
        size_t free_len, length;
        const char *text;
    } const cases[] = {
        {0, 5, "build length: bad length < 1 :0, 5"},
        {1, 200, "build length: bad length < 2 :1, 200"},
        {2, 300, "build length: bad length < 3 :2, 300"},
    };
    for (const auto &c : cases) {
        // The buffer itself is large enough; only the stated free length is short. The refusal
        // must therefore come from that argument.
        Bytes buf(4);
        size_t free_len = c.free_len;
        EXPECT_EQ(asn_build_length(buf.data(), &free_len, c.length), nullptr);
        EXPECT_EQ(take_detail(), c.text);
    }
}

TEST(BerLength, ElementsLongerThanTheForwardFormFailToBuild) {
    Bytes big(70000, 'a');
    // Leaves more than enough room for the 70000 octets, so the refusal can only be due to the
    // length form.
    Bytes buf(80000);
    size_t free_len = buf.size();
    EXPECT_EQ(asn_build_string(buf.data(), &free_len, ASN_OCTET_STR, big.data(), big.size()),
              nullptr);
    // Set again because the builder works on this variable and may have changed it before it
    // failed.
    free_len = buf.size();
    EXPECT_EQ(asn_build_sequence(buf.data(), &free_len, ASN_SEQUENCE, 70000), nullptr);
    EXPECT_EQ(take_detail(), "build seq: data length 70000 > 65535 not supported");
    // The reverse form has no such limit.
    RBuf rb;
    ASSERT_EQ(
        asn_rbuild_string(&rb.pkt, &rb.len, &rb.offset, 1, ASN_OCTET_STR, big.data(), big.size()),
        1);
    // Kept in a variable because both iterators below must belong to the same object. The five
    // octets are the tag, 83 for three length octets, and 01 11 70, which is 70000.
    const Bytes built = rb.built();
    EXPECT_EQ(hex(Bytes(built.begin(), built.begin() + 5)), "04 83 01 11 70");
}

TEST(BerSequence, ForwardHeaderIsAlwaysFourOctets) {
    Bytes buf(8);
    size_t free_len = buf.size();
    u_char *end = asn_build_sequence(buf.data(), &free_len, ASN_SEQUENCE, 5);
    // The long form is used even for a length of 5. With a header of fixed size the real length
    // can be written over it later without moving the content.
    ASSERT_EQ(end, buf.data() + 4);
    EXPECT_EQ(hex(Bytes(buf.data(), end)), "30 82 00 05");
    free_len = 3;
    EXPECT_EQ(asn_build_sequence(buf.data(), &free_len, ASN_SEQUENCE, 5), nullptr);
    EXPECT_EQ(take_detail(), "build seq: length 3 < 4: PUNT");
    RBuf rb;
    ASSERT_EQ(asn_rbuild_sequence(&rb.pkt, &rb.len, &rb.offset, 1, ASN_SEQUENCE, 5), 1);
    // The reverse builder writes the header after the content, when the length is known, so it can
    // use the shortest form.
    EXPECT_EQ(hex(rb.built()), "30 05");
}

TEST(BerObjid, EdgeEncodingsOfBothBuilders) {
    // Each builder has its own expected octets because they differ for the empty OID: the forward
    // one writes a single zero octet, the reverse one two. Hence these values are not in codecs(),
    // where both must agree.
    struct {
        std::vector<oid> value;
        const char *forward, *reverse;
    } const cases[] = {
        {{}, "06 01 00", "06 02 00 00"},
        // A lone arc x goes out as the value 40x either way, so both
        // encodings of it read back alike.
        {{1}, "06 01 28", "06 01 28"},
        {{2}, "06 01 50", "06 01 50"},
    };
    for (const auto &c : cases) {
        Bytes buf(16);
        size_t free_len = buf.size();
        u_char *end =
            asn_build_objid(buf.data(), &free_len, ASN_OBJECT_ID, c.value.data(), c.value.size());
        ASSERT_NE(end, nullptr);
        EXPECT_EQ(hex(Bytes(buf.data(), end)), c.forward);
        RBuf rb;
        ASSERT_EQ(asn_rbuild_objid(&rb.pkt, &rb.len, &rb.offset, 1, ASN_OBJECT_ID, c.value.data(),
                                   c.value.size()),
                  1);
        EXPECT_EQ(hex(rb.built()), c.reverse);
    }
}

TEST(BerObjid, EmptyContentReadsAsZero) {
    Bytes wire = {0x06, 0x00};
    // Filled with 9 so that the 0 checked below must have been written by the parser.
    oid got[4] = {9, 9, 9, 9};
    size_t got_len = 4, len = wire.size();
    u_char type = 0;
    ASSERT_EQ(asn_parse_objid(wire.data(), &len, &type, got, &got_len), wire.data() + 2);
    // One sub-identifier, not two: the usual split of the first octet into two arcs needs an octet
    // to split.
    EXPECT_EQ(got_len, 1u);
    EXPECT_EQ(got[0], 0u);
}

TEST(BerObjid, BuildersRefuseArcsThatWouldAlias) {
    // The first two arcs share the value 40 * first + second, which is unambiguous only while the
    // second stays below 40 under 0 and 1. In 32 bits 1.4294967295 would even wrap to 39, the
    // encoding of 0.39. Under a first arc of 2 there is no such limit, and codecs() has 2.40 and
    // 2.4294967295 as valid values.
    struct {
        std::vector<oid> value;
        const char *text;
    } const cases[] = {
        {{3, 1}, "build objid: bad first subidentifier"},
        {{3}, "build objid: bad first subidentifier"},
        // 0.40 would read back as 1.0, 1.40 as 2.0.
        {{0, 40}, "build objid: bad second subidentifier"},
        {{1, 40, 5}, "build objid: bad second subidentifier"},
        {{1, 4294967295u}, "build objid: bad second subidentifier"},
    };
    // Both builders must refuse with the same text, so a caller sees the same error whichever one
    // is in use.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        Bytes buf(32);
        size_t free_len = buf.size();
        EXPECT_EQ(
            asn_build_objid(buf.data(), &free_len, ASN_OBJECT_ID, c.value.data(), c.value.size()),
            nullptr);
        EXPECT_EQ(take_detail(), c.text);
        RBuf rb;
        EXPECT_EQ(asn_rbuild_objid(&rb.pkt, &rb.len, &rb.offset, 1, ASN_OBJECT_ID, c.value.data(),
                                   c.value.size()),
                  0);
        EXPECT_EQ(take_detail(), c.text);
    }
}

TEST(BerObjid, OnlyTheReverseBuilderTakesMoreThanTheLimit) {
    // One arc over the limit. The first two merge into one octet, so 129 arcs of 1 give 128
    // content octets, hence the length 81 80 below.
    std::vector<oid> v(VARLUNE_MAX_OID_LEN + 1, 1);
    Bytes buf(1024);
    size_t free_len = buf.size();
    // Discards any text left by earlier calls, so the empty string below shows that this refusal
    // reports nothing.
    take_detail();
    EXPECT_EQ(asn_build_objid(buf.data(), &free_len, ASN_OBJECT_ID, v.data(), v.size()), nullptr);
    EXPECT_EQ(take_detail(), "");
    RBuf rb;
    ASSERT_EQ(asn_rbuild_objid(&rb.pkt, &rb.len, &rb.offset, 1, ASN_OBJECT_ID, v.data(), v.size()),
              1);
    EXPECT_EQ(rb.offset, 3u + VARLUNE_MAX_OID_LEN); // 06 81 80 and the values
}

TEST(BerOpaque, HeaderUnwrapsTheExtensionTypes) {
    // An Opaque of five octets that holds the inner tag 9F 76, the inner length 2 and the content
    // 01 00.
    Bytes wire = {0x44, 0x05, 0x9F, 0x76, 0x02, 0x01, 0x00};
    size_t len = wire.size();
    u_char type = 0;
    // The header parser steps over both headers: the returned pointer, the type and the length all
    // describe the inner element.
    EXPECT_EQ(asn_parse_header(wire.data(), &len, &type), wire.data() + 5);
    EXPECT_EQ(type, ASN_OPAQUE_COUNTER64);
    EXPECT_EQ(len, 2u);
    // An Opaque with other content stays an Opaque.
    Bytes plain = {0x44, 0x02, 0x9F, 0x01};
    len = plain.size();
    // 9F 01 is not one of the wrapped types, so only the outer header is skipped and both octets
    // stay content.
    EXPECT_EQ(asn_parse_header(plain.data(), &len, &type), plain.data() + 2);
    EXPECT_EQ(type, ASN_OPAQUE);
    EXPECT_EQ(len, 2u);
}

// The same content octet 80 is read as -128 under the signed inner tag and as 128 under the
// unsigned one, so the sign depends on the tag alone.
TEST(BerOpaque, SixtyFourBitFormsOfOneOctet) {
    Bytes signed_form = {0x44, 0x04, 0x9F, 0x7A, 0x01, 0x80};
    Bytes unsigned_form = {0x44, 0x04, 0x9F, 0x7B, 0x01, 0x80};
    U64 v{};
    u_char type = 0;
    size_t len = signed_form.size();
    ASSERT_NE(asn_parse_opaque_int64(signed_form.data(), &len, &type, &v, sizeof v), nullptr);
    EXPECT_EQ(int64_t(value_of(v)), -128);
    // The length is both input and output of the parser and must be set again for each encoding.
    len = unsigned_form.size();
    ASSERT_NE(asn_parse_unsigned_int64(unsigned_form.data(), &len, &type, &v, sizeof v), nullptr);
    EXPECT_EQ(type, ASN_OPAQUE_U64);
    EXPECT_EQ(value_of(v), 128u);
    // The content of any other Opaque is read as the number itself.
    Bytes raw = {0x44, 0x02, 0x01, 0x00};
    len = raw.size();
    ASSERT_NE(asn_parse_unsigned_int64(raw.data(), &len, &type, &v, sizeof v), nullptr);
    EXPECT_EQ(type, ASN_OPAQUE);
    // The two content octets 01 00 are taken as 1 * 256 + 0, without an inner tag.
    EXPECT_EQ(value_of(v), 256u);
}

TEST(BerUnsigned, ShortContentsAreTwosComplementKeptIn32Bits) {
    // A first octet with its top bit set is extended with ones to 32 bits: FF becomes FFFFFFFF,
    // and 80 00 becomes FFFF8000, which is 4294934528. With the leading zero octet the remaining
    // four are taken as they stand, giving 2147483649.
    struct {
        Bytes wire;
        uint32_t value;
    } const cases[] = {
        {{0x42, 0x01, 0xFF}, 4294967295u},
        {{0x41, 0x02, 0x80, 0x00}, 4294934528u},
        {{0x43, 0x05, 0x00, 0x80, 0x00, 0x00, 0x01}, 2147483649u},
    };
    for (const auto &c : cases) {
        Bytes wire = c.wire;
        size_t len = wire.size();
        u_char type = 0;
        uint32_t v = 0;
        ASSERT_NE(asn_parse_unsigned_int(wire.data(), &len, &type, &v, sizeof v), nullptr);
        EXPECT_EQ(v, c.value);
    }
}

// Five content octets are read only when the first merely repeats the sign
// of the second, as pyasn1 0.4.8 writes -2147483648; the unsigned types take
// a leading zero octet and nothing else. Everything else stays refused.
TEST(BerInteger, OneRedundantSignOctetIsReadWhenTheValueFits) {
    struct {
        const char *what;
        // Whether five octets are accepted depends on the first two together. 00 7F may lose the
        // 00, but 00 80 may not, because the remaining four octets would turn 2^31 into a negative
        // number.
        Bytes wire;
        int64_t value;      // read as INTEGER, or as unsigned when the tag is not 0x02
        const char *detail; // null: accepted
    } const cases[] = {
        {"-2^31 behind FF", {0x02, 0x05, 0xFF, 0x80, 0x00, 0x00, 0x00}, INT32_MIN, nullptr},
        {"2^31-1 behind 00", {0x02, 0x05, 0x00, 0x7F, 0xFF, 0xFF, 0xFF}, INT32_MAX, nullptr},
        {"-1 behind FF", {0x02, 0x05, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, -1, nullptr},
        {"0 behind 00", {0x02, 0x05, 0x00, 0x00, 0x00, 0x00, 0x00}, 0, nullptr},
        {"2^31 does not fit",
         {0x02, 0x05, 0x00, 0x80, 0x00, 0x00, 0x00},
         0,
         "parse int length 5 too large: exceeds 4"},
        {"-2^31-1 does not fit",
         {0x02, 0x05, 0xFF, 0x7F, 0xFF, 0xFF, 0xFF},
         0,
         "parse int length 5 too large: exceeds 4"},
        {"leading 01",
         {0x02, 0x05, 0x01, 0x00, 0x00, 0x00, 0x00},
         0,
         "parse int length 5 too large: exceeds 4"},
        {"two sign octets",
         {0x02, 0x06, 0xFF, 0xFF, 0x80, 0x00, 0x00, 0x00},
         0,
         "parse int length 6 too large: exceeds 4"},
        {"2^32-1 behind 00", {0x42, 0x05, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}, 4294967295, nullptr},
        {"1 behind 00", {0x41, 0x05, 0x00, 0x00, 0x00, 0x00, 0x01}, 1, nullptr},
        {"unsigned behind FF",
         {0x43, 0x05, 0xFF, 0x80, 0x00, 0x00, 0x00},
         0,
         "parse uint length 5 too large: exceeds 4"},
        {"unsigned of six",
         {0x42, 0x06, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF},
         0,
         "parse uint length 6 too large: exceeds 4"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A heap block of exactly the encoding's size, so that a sanitizer build notices a read
        // beyond it, as in expect_parses_back().
        auto *copy = static_cast<u_char *>(std::malloc(c.wire.size()));
        std::memcpy(copy, c.wire.data(), c.wire.size());
        size_t len = c.wire.size();
        u_char type = 0;
        int64_t got = 0;
        u_char *end = nullptr;
        // Clears old text, so a message checked or printed below belongs to this case.
        take_detail();
        // The tag in the encoding picks the parser; anything but 0x02 in this table is an unsigned
        // type.
        if (c.wire[0] == ASN_INTEGER) {
            int32_t v = 0;
            end = asn_parse_int(copy, &len, &type, &v, sizeof v);
            got = v;
        } else {
            uint32_t v = 0;
            end = asn_parse_unsigned_int(copy, &len, &type, &v, sizeof v);
            // Both results are widened to 64 bits, which keeps 4294967295 read as unsigned apart
            // from -1 read as signed.
            got = v;
        }
        if (c.detail == nullptr) {
            EXPECT_EQ(end, copy + c.wire.size()) << take_detail();
            EXPECT_EQ(len, 0u);
            EXPECT_EQ(type, c.wire[0]);
            EXPECT_EQ(got, c.value);
        } else {
            EXPECT_EQ(end, nullptr);
            EXPECT_EQ(take_detail(), c.detail);
        }
        // Reached after a failed check too, since the checks above do not return.
        std::free(copy);
    }
}

TEST(BerReverse, ElementsGoInFrontOfWhatIsBuilt) {
    RBuf rb;
    const int32_t version = 1;
    const u_char community[] = {'p', 'u', 'b'};
    // The message is built from its last element to its first: community, then version, then the
    // sequence header around both.
    ASSERT_EQ(asn_rbuild_string(&rb.pkt, &rb.len, &rb.offset, 1, ASN_OCTET_STR, community, 3), 1);
    ASSERT_EQ(asn_rbuild_int(&rb.pkt, &rb.len, &rb.offset, 1, ASN_INTEGER, &version, 4), 1);
    // By now the offset is 8, five octets of string and three of integer, and that is the content
    // length of the sequence. It is passed by value before the builder moves the offset through
    // the pointer.
    ASSERT_EQ(asn_rbuild_sequence(&rb.pkt, &rb.len, &rb.offset, 1, ASN_SEQUENCE, rb.offset), 1);
    EXPECT_EQ(hex(rb.built()), "30 08 02 01 01 04 03 70 75 62");
}

TEST(BerReverse, NullSourcesWriteZeros) {
    RBuf rb;
    // A null source with a length reserves that many content octets and fills them with zeros;
    // both builders do this for strings.
    ASSERT_EQ(asn_rbuild_string(&rb.pkt, &rb.len, &rb.offset, 1, ASN_OCTET_STR, nullptr, 2), 1);
    EXPECT_EQ(hex(rb.built()), "04 02 00 00");
    Bytes buf(8);
    size_t free_len = buf.size();
    u_char *end = asn_build_string(buf.data(), &free_len, ASN_OCTET_STR, nullptr, 2);
    EXPECT_EQ(hex(Bytes(buf.data(), end)), "04 02 00 00");
    // A bit string has to have its unused-bits octet.
    RBuf bits;
    EXPECT_EQ(asn_rbuild_bitstring(&bits.pkt, &bits.len, &bits.offset, 1, ASN_BIT_STR, nullptr, 2),
              0);
    free_len = buf.size();
    // Zeros would not do here, since the first octet states the unused bits, so the forward
    // builder also refuses, and says why.
    EXPECT_EQ(asn_build_bitstring(buf.data(), &free_len, ASN_BIT_STR, nullptr, 2), nullptr);
    EXPECT_EQ(take_detail(), "no string passed into asn_build_bitstring\n");
    free_len = buf.size();
    // Here the source is present but the length is 0, which leaves no place for the unused-bits
    // octet. The reverse builder differs: it accepts a length of 0, as shown next.
    EXPECT_EQ(asn_build_bitstring(buf.data(), &free_len, ASN_BIT_STR, buf.data(), 0), nullptr);
    EXPECT_EQ(take_detail(), "build bitstring: length 0 too small");
    ASSERT_EQ(asn_rbuild_bitstring(&bits.pkt, &bits.len, &bits.offset, 1, ASN_BIT_STR, nullptr, 0),
              1);
    // Only these two octets are in the buffer, so the refused build above left nothing behind.
    EXPECT_EQ(hex(bits.built()), "03 00");
}

TEST(BerBuild, SizeAndRoomTexts) {
    Bytes buf(16);
    const int32_t i = 5;
    size_t free_len = buf.size();
    // The size is checked before the value is used; reading 8 octets from this int would run past
    // it.
    EXPECT_EQ(asn_build_int(buf.data(), &free_len, ASN_INTEGER, &i, 8), nullptr);
    EXPECT_EQ(take_detail(), "build int size 8: s/b 4");
    // Two octets are enough for the tag and the length, so the failure comes at the content: 0
    // left, 1 needed.
    free_len = 2;
    EXPECT_EQ(asn_build_int(buf.data(), &free_len, ASN_INTEGER, &i, 4), nullptr);
    EXPECT_EQ(take_detail(), "build int: bad header, length too short: 0 < 1");
    free_len = 0;
    EXPECT_EQ(asn_build_null(buf.data(), &free_len, ASN_NULL), nullptr);
    EXPECT_EQ(take_detail(), "bad header length < 1 :0, 0");
    const float f = 1;
    free_len = buf.size();
    EXPECT_EQ(asn_build_opaque_float(buf.data(), &free_len, ASN_OPAQUE_FLOAT, &f, 8), nullptr);
    EXPECT_EQ(take_detail(), "build float size 8: s/b 4");
    RBuf rb;
    const double d = 1;
    // Cleared first, so the empty text below shows that the reverse builder refuses a wrong size
    // without a message, unlike the forward one above.
    take_detail();
    EXPECT_EQ(asn_rbuild_opaque_double(&rb.pkt, &rb.len, &rb.offset, 1, ASN_OPAQUE_DOUBLE, &d, 4),
              0);
    EXPECT_EQ(take_detail(), "");
    RBuf none(0, true);
    EXPECT_EQ(asn_rbuild_null(&none.pkt, &none.len, &none.offset, 0, ASN_NULL), 0);
    // The text comes from the length step because a reverse build writes the length before the
    // tag, so the length is the first to find no room.
    EXPECT_EQ(take_detail(), "build length: bad length < 1 :0, 0");
}

TEST(BerStream, PacketLengthOfTheLeadingSequence) {
    // A positive result is the size of the whole message, header included: 30 82 01 00 gives 4 +
    // 256 = 260. 0 means that too few octets have arrived to tell. -1 means the data cannot be
    // used: another tag, no definite length, more than four length octets, or a length of 2^31.
    struct {
        Bytes data;
        int result;
    } const cases[] = {
        {{0x30, 0x82, 0x01, 0x00}, 260},
        {{0x30, 0x82}, 0},
        {{0x30}, 0},
        {{0x31, 0x00}, -1},
        {{0x30, 0x05}, 7},
        {{0x30, 0x81, 0xC8}, 203},
        {{0x30, 0x80}, -1},
        {{0x30, 0x85, 0, 0, 0, 0, 1}, -1},
        {{0x30, 0x84, 0x80, 0, 0, 0}, -1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(hex(c.data));
        // The size is known before the content arrives: 30 05 alone already gives 7.
        EXPECT_EQ(asn_check_packet_length(c.data.data(), c.data.size()), c.result);
    }
}

TEST(BerRealloc, GrowthKeepsTheBuiltOctetsAtTheEnd) {
    // The growth depends on the size: 100 gains 256, 300 doubles, and 9000 gains 8192.
    struct {
        size_t from, to;
    } const cases[] = {{100, 356}, {300, 600}, {9000, 17192}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.from);
        size_t len = c.from;
        auto *pkt = static_cast<u_char *>(std::malloc(len));
        // A pattern that repeats only after 256 octets, so content moved to the wrong place shows
        // up.
        for (size_t i = 0; i < len; ++i)
            pkt[i] = static_cast<u_char>(i);
        // Both the pointer and the length are replaced through their addresses; the old pointer
        // must not be used after this call.
        ASSERT_EQ(asn_realloc(&pkt, &len), 1);
        ASSERT_EQ(len, c.to);
        // The new room is at the front, where a reverse build goes on writing, and is filled with
        // spaces.
        for (size_t i = 0; i < c.to - c.from; ++i)
            ASSERT_EQ(pkt[i], ' ') << i;
        // The old content must end where the buffer ends, because the offset of a reverse build
        // counts from the end and would otherwise point at the wrong octets.
        for (size_t i = 0; i < c.from; ++i)
            ASSERT_EQ(pkt[c.to - c.from + i], static_cast<u_char>(i)) << i;
        std::free(pkt);
    }
    // Null arguments are answered with the failure value, not followed.
    EXPECT_EQ(asn_realloc(nullptr, nullptr), 0);
}

} // namespace
