// BER layer: detail texts, definite lengths, the stream length check and
// reverse buffer growth that every codec function shares.
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <varlune/asn1.h>
#include <varlune/debug.h>
#include <varlune/snmp_errors.h>
#include <varlune/tools.h>

#include "ber/asn1_codec.h"

namespace varlune::ber {

void detail(const char *format, ...) noexcept {
    char text[ASN_DETAIL_TEXT_SIZE];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    snmp_set_detail(text);
}

bool check_overflow(const char *label, size_t content_len, size_t header_len,
                    size_t datalength) noexcept {
    constexpr size_t limit = size_t(1) << 31;
    if (content_len < limit && header_len < limit && header_len <= datalength &&
        content_len <= datalength - header_len)
        return true;
    detail("%s: message overflow: %zu len + %zu delta > %zu len", label, content_len, header_len,
           datalength);
    return false;
}

u_char *parse_length(u_char *data, size_t avail, uint32_t *length) noexcept {
    static const char label[] = "parse length";
    if (data == nullptr || length == nullptr) {
        detail("%s: NULL pointer", label);
        return nullptr;
    }
    // A header cut short at the end of the data: say so in the words of the
    // overflow rule rather than reading the octets that are not there.
    if (avail < 1) {
        detail("%s: message overflow: 0 len + 1 delta > %zu len", label, avail);
        return nullptr;
    }
    const u_char first = data[0];
    if ((first & ASN_LONG_LEN) == 0) {
        *length = first;
        return data + 1;
    }
    const unsigned count = first & 0x7Fu;
    if (count == 0) {
        detail("%s: indefinite length not supported", label);
        return nullptr;
    }
    if (count > sizeof(uint32_t)) {
        detail("%s: data length %u > %lu not supported", label, count,
               static_cast<unsigned long>(sizeof(uint32_t)));
        return nullptr;
    }
    if (avail < 1 + size_t(count)) {
        detail("%s: message overflow: 0 len + %u delta > %zu len", label, count + 1, avail);
        return nullptr;
    }
    uint32_t value = 0;
    for (unsigned i = 1; i <= count; ++i)
        value = (value << 8) | data[i];
    if (value >= 0x80000000u) {
        detail("%s: negative data length %" PRIu32 "\n", label, value);
        return nullptr;
    }
    *length = value;
    return data + 1 + count;
}

bool size_is(const char *label, size_t size, size_t wanted) noexcept {
    if (size == wanted)
        return true;
    detail("%s size %lu: s/b %lu", label, static_cast<unsigned long>(size),
           static_cast<unsigned long>(wanted));
    return false;
}

bool not_null(const char *label, const void *p) noexcept {
    if (p != nullptr)
        return true;
    detail("%s: NULL pointer", label);
    return false;
}

void too_large(const char *label, size_t len, size_t limit) noexcept {
    detail("%s length %lu too large: exceeds %lu", label, static_cast<unsigned long>(len),
           static_cast<unsigned long>(limit));
}

namespace {

size_t subid_octets(uint64_t v) noexcept {
    size_t n = 1;
    while (n < 10 && (v >> (7 * n)) != 0)
        ++n;
    return n;
}

u_char *put_subid(uint64_t v, u_char *out) noexcept {
    for (size_t k = subid_octets(v); k-- > 0;) {
        u_char octet = static_cast<u_char>((v >> (7 * k)) & 0x7F);
        if (k > 0)
            octet |= ASN_BIT8;
        *out++ = octet;
    }
    return out;
}

} // namespace

bool objid_values_of(const oid *objid, size_t objidlength, objid_values *values) noexcept {
    *values = {0, nullptr, 0};
    if (objidlength == 0)
        return true;
    if (objid[0] > 2) {
        detail("build objid: bad first subidentifier");
        return false;
    }
    if (objidlength == 1) {
        values->first = uint64_t(objid[0]) * 40;
        return true;
    }
    // Under the arcs 0 and 1 a second arc of 40 or more would read back
    // under the next first arc (0.40 as 1.0): refuse it rather than alias.
    if (objid[0] < 2 && objid[1] >= 40) {
        detail("build objid: bad second subidentifier");
        return false;
    }
    *values = {uint64_t(objid[0]) * 40 + objid[1], objid + 2, objidlength - 2};
    return true;
}

size_t objid_content_length(const objid_values &values) noexcept {
    size_t n = subid_octets(values.first);
    for (size_t i = 0; i < values.rest_count; ++i)
        n += subid_octets(values.rest[i]);
    return n;
}

u_char *put_objid_content(const objid_values &values, u_char *out) noexcept {
    out = put_subid(values.first, out);
    for (size_t i = 0; i < values.rest_count; ++i)
        out = put_subid(values.rest[i], out);
    return out;
}

} // namespace varlune::ber

using namespace varlune::ber;

extern "C" {

u_char *asn_parse_length(u_char *data, uint32_t *length) noexcept {
    // The caller vouches for the octets; at most five are ever looked at.
    return parse_length(data, 1 + sizeof(uint32_t), length);
}

int asn_check_packet_length(const u_char *data, size_t length) noexcept {
    if (data == nullptr || length < 2)
        return 0;
    if (data[0] != ASN_SEQUENCE)
        return -1;
    const u_char first = data[1];
    if ((first & ASN_LONG_LEN) == 0)
        return first + 2;
    const unsigned count = first & 0x7Fu;
    // Indefinite, over-long or negative lengths can never be cut out of the
    // stream: report the stream as malformed.
    if (count == 0 || count > sizeof(uint32_t))
        return -1;
    if (length < size_t(count) + 2)
        return 0;
    uint32_t value = 0;
    for (unsigned i = 0; i < count; ++i)
        value = (value << 8) | data[2 + i];
    if (value > uint32_t(INT32_MAX) - count - 2)
        return -1;
    return static_cast<int>(value + count + 2);
}

int asn_realloc(u_char **pkt, size_t *pkt_len) noexcept {
    if (pkt == nullptr || pkt_len == nullptr)
        return 0;
    u_char *old_pkt = *pkt;
    const size_t old_len = old_pkt != nullptr ? *pkt_len : 0;
    if (old_pkt == nullptr)
        *pkt_len = 0;
    VARLUNE_DEBUGMSGTL("asn_realloc", " old_pkt %p, old_pkt_len %zu\n",
                       static_cast<void *>(old_pkt), old_len);
    if (snmp_realloc(pkt, pkt_len) == 0 || *pkt == nullptr) {
        VARLUNE_DEBUGMSG("asn_realloc", " CANNOT REALLOC()\n");
        return 0;
    }
    const size_t grown = *pkt_len - old_len;
    VARLUNE_DEBUGMSG("asn_realloc", " new_pkt %p, new_pkt_len %zu\n", static_cast<void *>(*pkt),
                     *pkt_len);
    VARLUNE_DEBUGMSG("asn_realloc", " memmove(%p + %zu, %p, %zu)\n", static_cast<void *>(*pkt),
                     grown, static_cast<void *>(*pkt), old_len);
    std::memmove(*pkt + grown, *pkt, old_len);
    std::memset(*pkt, ' ', grown);
    return 1;
}

} // extern "C"
