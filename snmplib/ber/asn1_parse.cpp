// BER parsers. Every parser is bounded by the data length it is given: the
// length octets, the content and the Opaque wrapping are all checked against
// it before they are read.
#include <algorithm>
#include <cinttypes>
#include <cstring>
#include <initializer_list>

#include <varlune/asn1.h>

#include "ber/asn1_codec.h"

using namespace varlune::ber;

namespace {

// Reads one BER element at a time from the front of a buffer. The value parsers return the
// position after the element and lower datalength by its size, so a caller can pass both straight
// to the next parser; asn_parse_header instead steps inside and leaves the content length there.
// On the way in, the helpers check pointers and sizes, then the tag, then the length, and hand
// over the content. The parser tests the content length against its value type, converts or
// copies, dumps the octets and calls finish. A refused element returns null and leaves the
// caller's value as it was, except that asn_parse_objid may have filled part of its array.
bool have_tag(const char *label, const u_char *data, const size_t *datalength) {
    if (data == nullptr || datalength == nullptr) {
        detail("%s: NULL pointer", label);
        return false;
    }
    // Comes before the tag octet is touched, and gives later code a datalength of at least 1.
    if (*datalength < 1) {
        detail("%s: message overflow: 0 len + 1 delta > 0 len", label);
        return false;
    }
    return true;
}

// The length after the tag octet at data, and the overflow rule for the
// whole element; returns the content or null.
u_char *element_content(const char *label, u_char *data, size_t datalength, uint32_t *len) {
    // have_tag has seen at least one octet, so datalength - 1 cannot wrap; at 0 the length octets
    // would have to lie beyond the data.
    u_char *content = parse_length(data + 1, datalength - 1, len);
    if (content == nullptr)
        return nullptr;
    // The header size is taken from how far parse_length moved: 02 01 05 has a header of 2 and a
    // content of 1, and so needs a datalength of 3.
    if (!check_overflow(label, *len, size_t(content - data), datalength))
        return nullptr;
    return content;
}

// The tag octet, which must be one of `tags` (any tag when none is given),
// then the length and the overflow rule; returns the content or null.
u_char *open_element(const char *label, u_char *data, size_t *datalength, u_char *type,
                     std::initializer_list<u_char> tags, uint32_t *len) {
    // data[0] may be read only after have_tag has passed, so this test has to stay first.
    if (!have_tag(label, data, datalength) || type == nullptr)
        return nullptr;
    *type = data[0];
    // The tag is already in *type at this point, so the caller sees it even when it is refused.
    // Parsers that give an empty list test the type themselves.
    if (tags.size() > 0 && std::find(tags.begin(), tags.end(), *type) == tags.end()) {
        detail("%s type %d", label, *type);
        return nullptr;
    }
    return element_content(label, data, *datalength, len);
}

// The start of every parser that fills a value of fixed size: the caller's
// size and pointer are checked before the element is opened.
u_char *open_fixed(const char *label, size_t valuesize, size_t wanted, const void *value,
                   u_char *data, size_t *datalength, u_char *type,
                   std::initializer_list<u_char> tags, uint32_t *len) {
    // Nothing of the message is read when the caller's own arguments are wrong, and type and
    // datalength stay as they were.
    if (!size_is(label, valuesize, wanted) || !not_null(label, value))
        return nullptr;
    return open_element(label, data, datalength, type, tags, len);
}

// The inner types that asn_parse_header reports in place of Opaque. An Opaque holding something
// else keeps its own type and its whole content.
bool is_opaque_inner(u_char t) {
    return t == ASN_OPAQUE_COUNTER64 || t == ASN_OPAQUE_FLOAT || t == ASN_OPAQUE_DOUBLE ||
           t == ASN_OPAQUE_I64 || t == ASN_OPAQUE_U64;
}

// Unwraps 0x9F <type> n <n octets> inside an Opaque's content of len octets.
u_char *opaque_inner(const char *label, u_char *content, uint32_t *len) {
    // The caller must have checked that len is at least 2: the two octets 0x9F and type are
    // skipped below, and *len - 2 would wrap on a shorter content.
    uint32_t inner = 0;
    u_char *p = parse_length(content + 2, *len - 2, &inner);
    // The limit here is the Opaque's content, not the whole message, so an inner length cannot
    // reach into the element that follows. For 9F, type, 01, 05 the header is 3 octets, the inner
    // length 1 and the limit 4.
    if (p == nullptr || !check_overflow(label, inner, size_t(p - content), *len))
        return nullptr;
    *len = inner;
    return p;
}

// Completes a successful parse of the whole element from start to end.
u_char *finish(u_char *start, u_char *end, size_t *datalength) {
    *datalength -= size_t(end - start);
    // The end of this element is the start of the next one, and datalength now counts from there:
    // an element of 3 octets out of 10 leaves 7.
    return end;
}

void dump_recv(const u_char *start, const u_char *end) {
    dump_element("recv", start, size_t(end - start));
}

// Reads up to nine content octets as an unsigned or sign-extended 64-bit value.
uint64_t read_be(const u_char *p, size_t len, bool sign_extend) {
    // Starting from all ones makes the octets shifted in carry the sign: 80 gives -128 and FF
    // gives -1. An empty content gives 0.
    uint64_t v = (sign_extend && len > 0 && (p[0] & 0x80)) ? ~uint64_t(0) : 0;
    // With nine octets the first is pushed out at the top, so 00 followed by eight FF keeps the
    // full unsigned value. Callers check beforehand that the lost octet carries nothing.
    for (size_t i = 0; i < len; ++i)
        v = (v << 8) | p[i];
    return v;
}

// Five INTEGER octets whose first only repeats the sign of the second: the
// value still fits in 32 bits. Some encoders write one octet too many for the
// most negative values (pyasn1 0.4.8, Debian's, sends -2147483648 as
// FF 80 00 00 00); refusing it would drop the whole message.
bool redundant_sign_octet(const u_char *p, uint32_t len) {
    // Also protects the reads below, since p[1] exists only in a content this long.
    if (len != ASN_INTEGER32_MX_LEN + 1)
        return false;
    // The sign comes from the second octet, the top one of the 32 bits that are kept. FF 80 00 00
    // 00 passes, but 00 80 00 00 00 does not: it is +2147483648, which a signed 32-bit value
    // cannot hold.
    const bool negative = (p[1] & 0x80) != 0;
    return p[0] == (negative ? 0xFF : 0x00);
}

// Shared by the signed and unsigned 64-bit parsers. The longest form is accepted only with a
// leading 00, the octet that read_be shifts out; p[0] is looked at only at that length, so an
// empty content is never read.
bool u64_content_ok(const char *label, const u_char *p, uint32_t len) {
    if (len > ASN_COUNTER64_MX_LEN || (len == ASN_COUNTER64_MX_LEN && p[0] != 0)) {
        too_large(label, len, ASN_COUNTER64_MX_LEN);
        return false;
    }
    return true;
}

// Takes a real in two forms: wrapped in an Opaque, or directly under its own tag. Both end with
// *type holding the inner type and p at the IEEE octets.
template <typename Float>
u_char *parse_opaque_real(u_char *data, size_t *datalength, u_char *type, Float *value,
                          size_t valuesize) {
    constexpr bool is_double = sizeof(Float) == sizeof(double);
    const char *label = is_double ? "parse double" : "parse float";
    const char *opaque_label = is_double ? "parse opaque double" : "parse opaque float";
    const char *seq_label = is_double ? "parse seq double" : "parse seq float";
    const u_char wanted = real_type<Float>();
    const uint32_t wrapped_len = is_double ? ASN_OPAQUE_DOUBLE_BER_LEN : ASN_OPAQUE_FLOAT_BER_LEN;
    uint32_t len = 0;
    // No tag list is given because two tags are possible; the type test further down decides.
    u_char *p =
        open_fixed(label, valuesize, sizeof(Float), value, data, datalength, type, {}, &len);
    if (p == nullptr)
        return nullptr;
    // Fixed before unwrapping, since p and len are about to describe the inner value while the
    // caller must step over the whole element.
    u_char *const end = p + len;
    // The exact length is tested first, so p[0] and p[1] lie inside the content. An Opaque that
    // does not match keeps its type and fails at the next test.
    if (*type == ASN_OPAQUE && len == wrapped_len && p[0] == ASN_OPAQUE_TAG1 && p[1] == wanted) {
        p = opaque_inner(opaque_label, p, &len);
        if (p == nullptr)
            return nullptr;
        *type = wanted;
    }
    if (*type != wanted) {
        detail("%s type %d", label, *type);
        return nullptr;
    }
    // The direct form has had no length test yet, and the inner length of the wrapped form is the
    // sender's word. Both must be exactly the size of the type.
    if (!size_is(seq_label, len, sizeof(Float)))
        return nullptr;
    // The octets are put together as a number, so the copy below gives the right value on hosts of
    // either byte order.
    const uint64_t bits = read_be(p, len, false);
    dump_recv(data, end);
    // A float has to be copied from a 32-bit variable: copying from the 64-bit one would take the
    // wrong half on a big-endian host.
    if constexpr (sizeof(Float) == 4) {
        const auto b32 = static_cast<uint32_t>(bits);
        std::memcpy(value, &b32, sizeof b32);
    } else {
        std::memcpy(value, &bits, sizeof bits);
    }
    dump_real("recv", *value);
    return finish(data, end, datalength);
}

} // namespace

extern "C" {

// Opens an element without reading its content. On success datalength becomes the content length,
// not what remains of the message: 30 03 02 01 05 with a datalength of 20 returns the position of
// 02 and leaves 3. A caller that needs the remainder has to keep the old value itself.
u_char *asn_parse_header(u_char *data, size_t *datalength, u_char *type) noexcept {
    static const char label[] = "parse header";
    if (data == nullptr || datalength == nullptr || type == nullptr) {
        detail("parse header: NULL pointer");
        return nullptr;
    }
    if (!have_tag(label, data, datalength))
        return nullptr;
    // Such a tag continues in further octets, which neither the single type octet nor the length
    // read at data + 1 allows for.
    if (IS_EXTENSION_ID(data[0])) {
        detail("can't process ID >= 30");
        return nullptr;
    }
    uint32_t len = 0;
    u_char *p = element_content(label, data, *datalength, &len);
    if (p == nullptr)
        return nullptr;
    *type = data[0];
    // A wrapped number is reported as its inner type, with the position and length of the inner
    // value, so the caller never sees the Opaque around it.
    if (*type == ASN_OPAQUE && len >= 2 && p[0] == ASN_OPAQUE_TAG1 && is_opaque_inner(p[1])) {
        // Saved now because p moves past the type octet in the next step.
        const u_char inner_type = p[1];
        p = opaque_inner("parse opaque header", p, &len);
        if (p == nullptr)
            return nullptr;
        *type = inner_type;
    }
    if (dump_enabled()) {
        // Only the octets up to the content are dumped, including the wrapper's when there is one.
        dump_recv(data, p);
        VARLUNE_DUMP_VALUE("recv", "  Header: 0x%.2X, len = %" PRIu32 " (0x%" PRIX32 ")\n", *type,
                           len, len);
    }
    *datalength = len;
    return p;
}

// A mismatch is found only after asn_parse_header has succeeded, so type and datalength have
// already been overwritten when null is returned for it.
u_char *asn_parse_expected_header(u_char *data, size_t *datalength, u_char *type,
                                  u_char expected_type, const char *label) noexcept {
    u_char *p = asn_parse_header(data, datalength, type);
    if (p == nullptr)
        return nullptr;
    if (*type != expected_type) {
        detail("%s header type %02X: s/b %02X", label != nullptr ? label : "", *type,
               expected_type);
        return nullptr;
    }
    return p;
}

u_char *asn_parse_int(u_char *data, size_t *datalength, u_char *type, int32_t *intp,
                      size_t intsize) noexcept {
    static const char label[] = "parse int";
    uint32_t len = 0;
    u_char *p = open_fixed(label, intsize, sizeof(int32_t), intp, data, datalength, type,
                           {ASN_INTEGER}, &len);
    if (p == nullptr)
        return nullptr;
    // An empty content has no value and is refused. Five octets pass only as a repeated sign: FF
    // 80 00 00 00 is taken, 01 00 00 00 00 is not.
    if (len < 1 || (len > ASN_INTEGER32_MX_LEN && !redundant_sign_octet(p, len))) {
        too_large(label, len, ASN_INTEGER32_MX_LEN);
        return nullptr;
    }
    // A redundant sign octet drops out when the value is kept in 32 bits.
    *intp = static_cast<int32_t>(static_cast<uint32_t>(read_be(p, len, true)));
    dump_recv(data, p + len);
    VARLUNE_DUMP_VALUE("recv", "  Integer:\t%" PRId32 " (0x%.2" PRIX32 ")\n", *intp,
                       static_cast<uint32_t>(*intp));
    return finish(data, p + len, datalength);
}

u_char *asn_parse_unsigned_int(u_char *data, size_t *datalength, u_char *type, uint32_t *intp,
                               size_t intsize) noexcept {
    static const char label[] = "parse uint";
    uint32_t len = 0;
    u_char *p = open_fixed(label, intsize, sizeof(uint32_t), intp, data, datalength, type,
                           {ASN_COUNTER, ASN_GAUGE, ASN_TIMETICKS, ASN_UINTEGER}, &len);
    if (p == nullptr)
        return nullptr;
    // The longest form needs a leading 00, as in 00 FF FF FF FF for 4294967295; any other first
    // octet would be a value above 32 bits.
    if (len < 1 || len > ASN_UNSIGNED32_MX_LEN || (len == ASN_UNSIGNED32_MX_LEN && p[0] != 0)) {
        too_large(label, len, ASN_INTEGER32_MX_LEN);
        return nullptr;
    }
    // Two's complement kept in 32 bits: a lone FF reads as 4294967295.
    *intp = static_cast<uint32_t>(read_be(p, len, true));
    dump_recv(data, p + len);
    VARLUNE_DUMP_VALUE("recv", "  UInteger:\t%" PRIu32 " (0x%.2" PRIX32 ")\n", *intp, *intp);
    return finish(data, p + len, datalength);
}

// strlength is the room in string on entry and the content length on success. The string may be
// null when the content is empty.
u_char *asn_parse_string(u_char *data, size_t *datalength, u_char *type, u_char *string,
                         size_t *strlength) noexcept {
    static const char label[] = "parse string";
    if (!not_null(label, strlength))
        return nullptr;
    uint32_t len = 0;
    u_char *p = open_element(label, data, datalength, type,
                             {ASN_OCTET_STR, ASN_IPADDRESS, ASN_OPAQUE, ASN_NSAP}, &len);
    if (p == nullptr)
        return nullptr;
    // Content that does not fit is refused as a whole, never cut short.
    if (len > *strlength) {
        too_large(label, len, *strlength);
        return nullptr;
    }
    if (len > 0) {
        if (string == nullptr) {
            detail("%s: NULL pointer", label);
            return nullptr;
        }
        std::memcpy(string, p, len);
    }
    // The terminator is a courtesy that depends on spare room: four octets read into a buffer of
    // five get one, into a buffer of four they do not. Callers must go by strlength.
    if (string != nullptr && *strlength > len)
        string[len] = 0;
    *strlength = len;
    if (dump_enabled()) {
        dump_recv(data, p + len);
        dump_string("recv", p, len);
    }
    return finish(data, p + len, datalength);
}

u_char *asn_parse_objid(u_char *data, size_t *datalength, u_char *type, oid *objid,
                        size_t *objidlength) noexcept {
    static const char label[] = "parse objid";
    if (!not_null(label, objid) || !not_null(label, objidlength))
        return nullptr;
    uint32_t len = 0;
    u_char *p = open_element(label, data, datalength, type, {ASN_OBJECT_ID}, &len);
    if (p == nullptr)
        return nullptr;
    // Kept apart from the count, which goes back to the caller only once everything has been read.
    const size_t capacity = *objidlength;
    size_t count = 0;
    if (len == 0) {
        // An empty content stands for the one-sub-identifier OID 0.
        if (capacity < 1) {
            detail("OID length exceeds buffer size");
            return nullptr;
        }
        objid[0] = 0;
        count = 1;
    }
    if (len > 0) {
        switch (read_subids(p, len, objid, capacity, &count)) {
        case subid_status::ok:
            break;
        // The first value fills two places, so a capacity of 1 is too small for any content that
        // is not empty.
        case subid_status::too_long:
            detail("OID length exceeds buffer size");
            return nullptr;
        // The last octet still had bit 8 set, as in 2B 86: the sub-identifier goes on but the
        // content has ended.
        case subid_status::syntax:
            detail("subidentifier syntax error");
            return nullptr;
        case subid_status::too_large:
            // Wrapping would make two different OIDs read alike.
            detail("%s: subidentifier too large", label);
            return nullptr;
        }
    }
    *objidlength = count;
    dump_recv(data, p + len);
    dump_oid_value("recv", objid, count);
    return finish(data, p + len, datalength);
}

// The tag is reported but not tested, so any element without content passes and the caller has to
// look at type.
u_char *asn_parse_null(u_char *data, size_t *datalength, u_char *type) noexcept {
    if (data == nullptr || datalength == nullptr || type == nullptr || *datalength < 1) {
        detail("parse null: bad length");
        return nullptr;
    }
    uint32_t len = 0;
    u_char *p = parse_length(data + 1, *datalength - 1, &len);
    if (p == nullptr) {
        detail("parse null: bad length");
        return nullptr;
    }
    // With no content there is nothing left to fit, and parse_length has already kept p inside the
    // data; that is why no overflow check follows.
    if (len != 0) {
        detail("parse null: malformed ASN.1 null");
        return nullptr;
    }
    *type = data[0];
    dump_recv(data, p);
    VARLUNE_DUMP_VALUE("recv", "  NULL\n");
    return finish(data, p, datalength);
}

// The first content octet of a BIT STRING counts the unused bits of the last one. It is copied and
// counted like the others, so strlength includes it.
u_char *asn_parse_bitstring(u_char *data, size_t *datalength, u_char *type, u_char *string,
                            size_t *strlength) noexcept {
    static const char label[] = "parse bitstring";
    if (!not_null(label, strlength))
        return nullptr;
    uint32_t len = 0;
    u_char *p = open_element(label, data, datalength, type, {ASN_BIT_STR}, &len);
    if (p == nullptr)
        return nullptr;
    if (len > *strlength) {
        too_large(label, len, *strlength);
        return nullptr;
    }
    // Even an empty bit string carries its unused-bits octet.
    if (len < 1) {
        detail("%s: length %d too small", label, static_cast<int>(len));
        return nullptr;
    }
    if (string == nullptr) {
        detail("%s: NULL pointer", label);
        return nullptr;
    }
    std::memcpy(string, p, len);
    *strlength = len;
    // Asked once for the group, so that the hex line is not produced while dumping is off.
    if (dump_enabled()) {
        dump_recv(data, p + len);
        VARLUNE_DUMP_VALUE("recv", "  Bitstring: ");
        debugmsg_hex("dumpv_recv", p, len);
        VARLUNE_DUMP_VALUE("recv", "\n");
    }
    return finish(data, p + len, datalength);
}

u_char *asn_parse_unsigned_int64(u_char *data, size_t *datalength, u_char *type, U64 *value,
                                 size_t valuesize) noexcept {
    static const char label[] = "parse uint64";
    uint32_t len = 0;
    u_char *p = open_fixed(label, valuesize, 8, value, data, datalength, type,
                           {ASN_COUNTER64, ASN_OPAQUE}, &len);
    if (p == nullptr)
        return nullptr;
    // Taken before unwrapping: in 44 04 9F, type, 01, 05 the value is the single octet 05, but the
    // caller has to move on by all six.
    u_char *const end = p + len;
    // The lower bound on len covers both the reads of p[0] and p[1] and the subtraction in
    // opaque_inner.
    if (*type == ASN_OPAQUE && len >= 2 && len <= ASN_OPAQUE_COUNTER64_MX_BER_LEN &&
        p[0] == ASN_OPAQUE_TAG1 && (p[1] == ASN_OPAQUE_COUNTER64 || p[1] == ASN_OPAQUE_U64)) {
        *type = p[1];
        p = opaque_inner("parse opaque uint64", p, &len);
        if (p == nullptr)
            return nullptr;
    }
    if (!u64_content_ok(label, p, len))
        return nullptr;
    const uint64_t v = read_be(p, len, false);
    write_u64(value, v);
    dump_recv(data, end);
    if (dump_enabled()) {
        const bool opaque = *type == ASN_OPAQUE_COUNTER64 || *type == ASN_OPAQUE_U64;
        VARLUNE_DUMP_VALUE("recv", "%s%" PRIu64 "\n",
                           opaque ? "Opaque Counter64: " : "Counter64: ", v);
    }
    return finish(data, end, datalength);
}

u_char *asn_parse_opaque_int64(u_char *data, size_t *datalength, u_char *type, U64 *value,
                               size_t valuesize) noexcept {
    static const char label[] = "parse int64";
    uint32_t len = 0;
    // Any tag is let through here so that the refusal below can show the tag together with the
    // first content octets.
    u_char *p = open_fixed(label, valuesize, 8, value, data, datalength, type, {}, &len);
    if (p == nullptr)
        return nullptr;
    u_char *const end = p + len;
    // The length tests stand before p[0] and p[1] because the conditions are tried in order.
    if (data[0] != ASN_OPAQUE || len < 2 || len > ASN_OPAQUE_COUNTER64_MX_BER_LEN ||
        p[0] != ASN_OPAQUE_TAG1 || p[1] != ASN_OPAQUE_I64) {
        // Only octets inside the element are shown.
        detail("%s: wrong type: %d, len %d, buf bytes (%02X,%02X)", label, data[0],
               static_cast<int>(len), len > 0 ? p[0] : 0, len > 1 ? p[1] : 0);
        return nullptr;
    }
    p = opaque_inner("parse opaque int64", p, &len);
    if (p == nullptr || !u64_content_ok(label, p, len))
        return nullptr;
    *type = ASN_OPAQUE_I64;
    // Sign extension makes a short content negative where its top bit is set: a single FF becomes
    // -1, stored as FFFFFFFF in both halves.
    const uint64_t v = read_be(p, len, true);
    write_u64(value, v);
    dump_recv(data, end);
    VARLUNE_DUMP_VALUE("recv", "Integer64: %" PRId64 "\n", static_cast<int64_t>(v));
    return finish(data, end, datalength);
}

u_char *asn_parse_opaque_float(u_char *data, size_t *datalength, u_char *type, float *value,
                               size_t valuesize) noexcept {
    // The pointer's type picks the float form; valuesize is only the caller's statement of it and
    // must agree.
    return parse_opaque_real(data, datalength, type, value, valuesize);
}

u_char *asn_parse_opaque_double(u_char *data, size_t *datalength, u_char *type, double *value,
                                size_t valuesize) noexcept {
    return parse_opaque_real(data, datalength, type, value, valuesize);
}

} // extern "C"
