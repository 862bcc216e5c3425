// Shared chunks of the BER codec: detail texts, the 64-bit value layout and
// the octets of integers, reals and OID sub-identifiers. The packet dump
// lines that every codec writes come with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include <varlune/asn1.h>
#include <varlune/debug.h>

#include "ber/packet_dump.h"

namespace varlune::ber {

// Formats a detail text into the detail buffer size and hands it to the
// error layer.
void detail(const char *format, ...) noexcept VARLUNE_PRINTF(1, 2);

// The common "does the element fit" rule of every parser.
bool check_overflow(const char *label, size_t content_len, size_t header_len,
                    size_t datalength) noexcept;

// Reads a definite length at data, never looking at more than avail octets.
// Returns the position after the length octets or null (with a detail text).
u_char *parse_length(u_char *data, size_t avail, uint32_t *length) noexcept;

inline uint64_t read_u64(const U64 *v) {
    return (uint64_t(v->high) << 32) | v->low;
}
inline void write_u64(U64 *out, uint64_t v) {
    out->high = static_cast<uint32_t>(v >> 32);
    out->low = static_cast<uint32_t>(v);
}

// Checks shared by parsers and builders; each leaves its detail text.
bool size_is(const char *label, size_t size, size_t wanted) noexcept;
bool not_null(const char *label, const void *p) noexcept;
void too_large(const char *label, size_t len, size_t limit) noexcept;

// Minimal big-endian two's-complement octets of a value of `width` octets:
// the leading octet goes while its nine top bits are all 0 (or all 1 for a
// negative signed value) and more than one remains. Returns the count.
inline size_t minimal_octets(uint64_t value, size_t width, bool is_signed, u_char *out) {
    const bool negative = is_signed && ((value >> (8 * width - 1)) & 1);
    size_t n = width;
    while (n > 1 && ((value >> (8 * n - 9)) & 0x1FF) == (negative ? 0x1FFu : 0u))
        --n;
    for (size_t i = 0; i < n; ++i)
        out[i] = static_cast<u_char>(value >> (8 * (n - 1 - i)));
    return n;
}

// Unsigned values: a set top bit takes a leading 0x00 (width + 1 octets).
inline size_t unsigned_octets(uint64_t value, size_t width, u_char *out) {
    if ((value >> (8 * width - 1)) & 1) {
        out[0] = 0;
        for (size_t i = 0; i < width; ++i)
            out[1 + i] = static_cast<u_char>(value >> (8 * (width - 1 - i)));
        return width + 1;
    }
    return minimal_octets(value, width, false, out);
}

// The IEEE value of a float or double in network byte order.
template <typename Real> void real_octets(Real value, u_char *out) {
    using Bits = std::conditional_t<sizeof(Real) == 4, uint32_t, uint64_t>;
    Bits bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    for (size_t i = 0; i < sizeof bits; ++i)
        out[i] = static_cast<u_char>(bits >> (8 * (sizeof bits - 1 - i)));
}
template <typename Real> constexpr u_char real_type() {
    return sizeof(Real) == 4 ? ASN_OPAQUE_FLOAT : ASN_OPAQUE_DOUBLE;
}

// An OID as the values it is encoded as: the first value stands for the
// first two sub-identifiers (and may exceed 32 bits: 2.x with a large x),
// the others follow one by one.
struct objid_values {
    uint64_t first;
    const oid *rest;
    size_t rest_count;
};

// The values of an OID of at least one sub-identifier, checking its first
// two arcs (with a detail text); a lone arc x is the value 40x. The empty
// OID is the one value 0.
bool objid_values_of(const oid *objid, size_t objidlength, objid_values *values) noexcept;

// The content octets of the values: each in base 128, most significant
// group first, bit 8 set on every octet but its last.
size_t objid_content_length(const objid_values &values) noexcept;
u_char *put_objid_content(const objid_values &values, u_char *out) noexcept;

// Why the content octets of an OID could not be read.
enum class subid_status { ok, too_long, syntax, too_large };

// Reads the sub-identifiers of `len` (at least one) content octets into
// objid, at most `capacity` of them. A sub-identifier of one octet, the
// common case, takes one test; longer ones are bounded so that no value
// wraps (the first, which carries two arcs, may exceed 32 bits by 80).
inline subid_status read_subids(const u_char *q, size_t len, oid *objid, size_t capacity,
                                size_t *count_out) noexcept {
    const u_char *const end = q + len;
    size_t count = 0;
    while (q < end) {
        const bool first = count == 0;
        if (count + (first ? 2 : 1) > capacity)
            return subid_status::too_long;
        uint64_t value = *q++;
        if (value & ASN_BIT8) {
            const uint64_t limit = first ? uint64_t(VARLUNE_MAX_SUBID) + 80 : VARLUNE_MAX_SUBID;
            value &= 0x7Fu;
            u_char octet = 0;
            do {
                if (q == end)
                    return subid_status::syntax;
                octet = *q++;
                value = (value << 7) | (octet & 0x7Fu);
                if (value > limit)
                    return subid_status::too_large;
            } while (octet & ASN_BIT8);
        }
        if (first) {
            const uint64_t arc = value < 40 ? 0 : value < 80 ? 1 : 2;
            objid[0] = static_cast<oid>(arc);
            objid[1] = static_cast<oid>(value - 40 * arc);
            count = 2;
        } else {
            objid[count++] = static_cast<oid>(value);
        }
    }
    *count_out = count;
    return subid_status::ok;
}

} // namespace varlune::ber
