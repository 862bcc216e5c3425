// Shared pieces of the BER codec: detail texts, the 64-bit value layout and
// the hex/value lines of the packet dump tokens.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include <varlune/asn1.h>
#include <varlune/debug.h>

namespace varlune::ber {

// Formats a detail text into the detail buffer size and hands it to the
// error layer.
void detail(const char *format, ...) VARLUNE_PRINTF(1, 2);

// The common "does the element fit" rule of every parser.
bool check_overflow(const char *label, size_t content_len, size_t header_len, size_t datalength);

// Reads a definite length at data, never looking at more than avail octets.
// Returns the position after the length octets or null (with a detail text).
u_char *parse_length(u_char *data, size_t avail, uint32_t *length);

inline uint64_t read_u64(const U64 *v) { return (uint64_t(v->high) << 32) | v->low; }
inline void write_u64(U64 *out, uint64_t v) {
    out->high = static_cast<uint32_t>(v >> 32);
    out->low = static_cast<uint32_t>(v);
}

// Checks shared by parsers and builders; each leaves its detail text.
bool size_is(const char *label, size_t size, size_t wanted);
bool not_null(const char *label, const void *p);
void too_large(const char *label, size_t len, size_t limit);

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
template <typename Real> void dump_real(const char *dir, Real value);

// Encoded size of one OID value (the first value of an OID may exceed 32
// bits: 2.x with a large x).
inline size_t objid_value_octets(uint64_t v) {
    size_t n = 1;
    while (n < 10 && (v >> (7 * n)) != 0)
        ++n;
    return n;
}

// The first encoded value of an OID, checking the first two arcs.
bool objid_first_value(const oid *objid, size_t objidlength, uint64_t *first);

// Packet dump output. dir is "recv" or "send".
bool dump_enabled();
void dump_element(const char *dir, const u_char *bytes, size_t len);
void dump_value(const char *dir, const char *format, ...) VARLUNE_PRINTF(2, 3);
void dump_string(const char *dir, const u_char *bytes, size_t len);
void dump_oid_value(const char *dir, const oid *objid, size_t len);
void dump_header(const char *dir, const char *label);

// While one of these exists, string and hex dump lines show a mask instead
// of the octets: the message layers wrap community and key fields in it.
class secret_scope {
public:
    secret_scope();
    ~secret_scope();
    secret_scope(const secret_scope &) = delete;
    secret_scope &operator=(const secret_scope &) = delete;
};
bool secrets_masked();

} // namespace varlune::ber
