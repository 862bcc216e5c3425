// Forward BER builders: front to back into a caller's buffer of fixed size.
#include <cinttypes>
#include <cstring>

#include <varlune/asn1.h>

#include "ber/asn1_codec.h"

using namespace varlune::ber;

namespace {

// The three-octet length form carries 16 bits; a longer element cannot be
// written forward, and cutting the length would corrupt the message.
constexpr size_t forward_length_max = 0xFFFF;

// After the header: the content must still fit in the free length.
bool content_fits(const char *label, const u_char *data, size_t datalength, size_t length) {
    if (data == nullptr)
        return false;
    if (datalength < length) {
        detail("%s: bad header, length too short: %lu < %lu", label,
               static_cast<unsigned long>(datalength), static_cast<unsigned long>(length));
        return false;
    }
    return true;
}

// Writes the header and the content octets of an integer-like element.
u_char *put_octets(const char *label, u_char *data, size_t *datalength, u_char type,
                   const u_char *octets, size_t n) {
    u_char *start = data;
    data = asn_build_header(data, datalength, type, n);
    if (!content_fits(label, data, *datalength, n))
        return nullptr;
    std::memcpy(data, octets, n);
    *datalength -= n;
    dump_element("send", start, size_t(data + n - start));
    return data + n;
}

u_char *put_opaque(const char *label, u_char *data, size_t *datalength, u_char inner_type,
                   const u_char *octets, size_t n) {
    u_char *start = data;
    data = asn_build_header(data, datalength, ASN_OPAQUE, n + 3);
    if (!content_fits(label, data, *datalength, n + 3))
        return nullptr;
    data[0] = ASN_OPAQUE_TAG1;
    data[1] = inner_type;
    data[2] = static_cast<u_char>(n);
    std::memcpy(data + 3, octets, n);
    *datalength -= n + 3;
    dump_element("send", start, size_t(data + n + 3 - start));
    return data + n + 3;
}

template <typename Real>
u_char *build_real(const char *label, u_char *data, size_t *datalength, const Real *value,
                   size_t valuesize) {
    if (!size_is(label, valuesize, sizeof(Real)) || !not_null(label, value))
        return nullptr;
    u_char octets[sizeof(Real)];
    real_octets(*value, octets);
    u_char *p = put_opaque(label, data, datalength, real_type<Real>(), octets, sizeof octets);
    if (p != nullptr)
        dump_real("send", *value);
    return p;
}

} // namespace

extern "C" {

u_char *asn_build_length(u_char *data, size_t *datalength, size_t length) noexcept {
    static const char label[] = "build length";
    if (data == nullptr || datalength == nullptr) {
        detail("%s: NULL pointer", label);
        return nullptr;
    }
    const auto free_len = static_cast<unsigned long>(*datalength);
    const auto len = static_cast<unsigned long>(length);
    if (length < 0x80) {
        if (*datalength < 1) {
            detail("%s: bad length < 1 :%lu, %lu", label, free_len, len);
            return nullptr;
        }
        *data++ = static_cast<u_char>(length);
        *datalength -= 1;
    } else if (length <= 0xFF) {
        if (*datalength < 2) {
            detail("%s: bad length < 2 :%lu, %lu", label, free_len, len);
            return nullptr;
        }
        *data++ = ASN_LONG_LEN | 0x01;
        *data++ = static_cast<u_char>(length);
        *datalength -= 2;
    } else {
        if (length > forward_length_max) {
            detail("%s: data length %lu > %lu not supported", label, len,
                   static_cast<unsigned long>(forward_length_max));
            return nullptr;
        }
        if (*datalength < 3) {
            detail("%s: bad length < 3 :%lu, %lu", label, free_len, len);
            return nullptr;
        }
        *data++ = ASN_LONG_LEN | 0x02;
        *data++ = static_cast<u_char>(length >> 8);
        *data++ = static_cast<u_char>(length);
        *datalength -= 3;
    }
    return data;
}

u_char *asn_build_header(u_char *data, size_t *datalength, u_char type, size_t length) noexcept {
    if (data == nullptr || datalength == nullptr) {
        detail("build header: NULL pointer");
        return nullptr;
    }
    if (*datalength < 1) {
        detail("bad header length < 1 :%lu, %lu", static_cast<unsigned long>(*datalength),
               static_cast<unsigned long>(length));
        return nullptr;
    }
    size_t rest = *datalength - 1;
    u_char *p = asn_build_length(data + 1, &rest, length);
    if (p == nullptr)
        return nullptr;
    *data = type;
    *datalength = rest;
    return p;
}

u_char *asn_build_sequence(u_char *data, size_t *datalength, u_char type, size_t length) noexcept {
    static const char label[] = "build seq";
    if (data == nullptr || datalength == nullptr) {
        detail("%s: NULL pointer", label);
        return nullptr;
    }
    if (*datalength < 4) {
        detail("%s: length %d < 4: PUNT", label, static_cast<int>(*datalength));
        return nullptr;
    }
    if (length > forward_length_max) {
        detail("%s: data length %lu > %lu not supported", label, static_cast<unsigned long>(length),
               static_cast<unsigned long>(forward_length_max));
        return nullptr;
    }
    // Always the three-octet length, so that the caller can write the header
    // again once the content is known.
    data[0] = type;
    data[1] = ASN_LONG_LEN | 0x02;
    data[2] = static_cast<u_char>(length >> 8);
    data[3] = static_cast<u_char>(length);
    *datalength -= 4;
    return data + 4;
}

u_char *asn_build_int(u_char *data, size_t *datalength, u_char type, const int32_t *intp,
                      size_t intsize) noexcept {
    static const char label[] = "build int";
    if (!size_is(label, intsize, sizeof(int32_t)) || !not_null(label, intp))
        return nullptr;
    u_char octets[8];
    const size_t n = minimal_octets(static_cast<uint32_t>(*intp), 4, true, octets);
    u_char *p = put_octets(label, data, datalength, type, octets, n);
    if (p != nullptr)
        VARLUNE_DUMP_VALUE("send", "  Integer:\t%" PRId32 " (0x%.2" PRIX32 ")\n", *intp,
                           static_cast<uint32_t>(*intp));
    return p;
}

u_char *asn_build_unsigned_int(u_char *data, size_t *datalength, u_char type, const uint32_t *intp,
                               size_t intsize) noexcept {
    static const char label[] = "build uint";
    if (!size_is(label, intsize, sizeof(uint32_t)) || !not_null(label, intp))
        return nullptr;
    u_char octets[8];
    const size_t n = unsigned_octets(*intp, 4, octets);
    u_char *p = put_octets(label, data, datalength, type, octets, n);
    if (p != nullptr)
        VARLUNE_DUMP_VALUE("send", "  UInteger:\t%" PRIu32 " (0x%.2" PRIX32 ")\n", *intp, *intp);
    return p;
}

u_char *asn_build_string(u_char *data, size_t *datalength, u_char type, const u_char *string,
                         size_t strlength) noexcept {
    static const char label[] = "build string";
    u_char *start = data;
    data = asn_build_header(data, datalength, type, strlength);
    if (!content_fits(label, data, *datalength, strlength))
        return nullptr;
    if (strlength > 0) {
        if (string == nullptr)
            std::memset(data, 0, strlength);
        else
            std::memcpy(data, string, strlength);
    }
    *datalength -= strlength;
    if (dump_enabled()) {
        dump_element("send", start, size_t(data + strlength - start));
        dump_string("send", data, strlength);
    }
    return data + strlength;
}

u_char *asn_build_objid(u_char *data, size_t *datalength, u_char type, const oid *objid,
                        size_t objidlength) noexcept {
    static const char label[] = "build objid";
    if (objidlength > 0 && !not_null(label, objid))
        return nullptr;
    objid_values values{};
    if (!objid_values_of(objid, objidlength, &values))
        return nullptr;
    if (objidlength > VARLUNE_MAX_OID_LEN)
        return nullptr;
    const size_t content = objid_content_length(values);
    u_char *start = data;
    data = asn_build_header(data, datalength, type, content);
    if (!content_fits(label, data, *datalength, content))
        return nullptr;
    u_char *p = put_objid_content(values, data);
    *datalength -= content;
    dump_element("send", start, size_t(p - start));
    dump_oid_value("send", objid, objidlength);
    return p;
}

u_char *asn_build_null(u_char *data, size_t *datalength, u_char type) noexcept {
    u_char *p = asn_build_header(data, datalength, type, 0);
    if (p != nullptr) {
        dump_element("send", data, size_t(p - data));
        VARLUNE_DUMP_VALUE("send", "  NULL\n");
    }
    return p;
}

u_char *asn_build_bitstring(u_char *data, size_t *datalength, u_char type, const u_char *string,
                            size_t strlength) noexcept {
    static const char label[] = "build bitstring";
    if (strlength < 1) {
        detail("%s: length %d too small", label, static_cast<int>(strlength));
        return nullptr;
    }
    if (string == nullptr) {
        detail("no string passed into asn_build_bitstring\n");
        return nullptr;
    }
    u_char *start = data;
    data = asn_build_header(data, datalength, type, strlength);
    if (!content_fits(label, data, *datalength, strlength))
        return nullptr;
    std::memcpy(data, string, strlength);
    *datalength -= strlength;
    if (dump_enabled()) {
        dump_element("send", start, size_t(data + strlength - start));
        VARLUNE_DUMP_VALUE("send", "  Bitstring: ");
        debugmsg_hex("dumpv_send", string, strlength);
        VARLUNE_DUMP_VALUE("send", "\n");
    }
    return data + strlength;
}

u_char *asn_build_unsigned_int64(u_char *data, size_t *datalength, u_char type, const U64 *value,
                                 size_t valuesize) noexcept {
    static const char label[] = "build uint64";
    if (!size_is(label, valuesize, 8) || !not_null(label, value))
        return nullptr;
    const uint64_t v = read_u64(value);
    u_char octets[16];
    const size_t n = unsigned_octets(v, 8, octets);
    u_char *p = (type == ASN_OPAQUE_COUNTER64 || type == ASN_OPAQUE_U64)
                    ? put_opaque(label, data, datalength, type, octets, n)
                    : put_octets(label, data, datalength, type, octets, n);
    if (p != nullptr)
        VARLUNE_DUMP_VALUE("send", "%s%" PRIu64 "\n",
                           type == ASN_COUNTER64 ? "Counter64: " : "Opaque Counter64: ", v);
    return p;
}

u_char *asn_build_opaque_int64(u_char *data, size_t *datalength, u_char type, const U64 *value,
                               size_t valuesize) noexcept {
    static const char label[] = "build int64";
    (void)type; // always the Opaque form
    if (!size_is(label, valuesize, 8) || !not_null(label, value))
        return nullptr;
    const uint64_t v = read_u64(value);
    u_char octets[16];
    const size_t n = minimal_octets(v, 8, true, octets);
    u_char *p = put_opaque(label, data, datalength, ASN_OPAQUE_I64, octets, n);
    if (p != nullptr)
        VARLUNE_DUMP_VALUE("send", "Integer64: %" PRId64 "\n", static_cast<int64_t>(v));
    return p;
}

u_char *asn_build_opaque_float(u_char *data, size_t *datalength, u_char type, const float *value,
                               size_t valuesize) noexcept {
    (void)type; // always the Opaque form
    return build_real("build float", data, datalength, value, valuesize);
}

u_char *asn_build_opaque_double(u_char *data, size_t *datalength, u_char type, const double *value,
                                size_t valuesize) noexcept {
    (void)type; // always the Opaque form
    return build_real("build double", data, datalength, value, valuesize);
}

} // extern "C"
