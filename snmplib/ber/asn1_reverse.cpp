// Reverse BER builders: each element goes immediately in front of the octets
// already built at the end of the buffer, which grows when allowed.
#include <cinttypes>
#include <cstring>

#include <varlune/asn1.h>

#include "ber/asn1_codec.h"

using namespace varlune::ber;

namespace {

// Builds a packet from its last octet to its first. The octets built so far sit at the end of the
// buffer and offset counts them, so callers build the last field first and put a sequence header
// in front once its members are there. Within an element the content goes in before the length and
// the tag, because the length is known by then. Room is asked for before each write and may
// replace the buffer, so positions are worked out afresh from pkt, pkt_len and offset. Builders
// return 1 on success and 0 on failure.
bool valid(u_char **pkt, const size_t *pkt_len, const size_t *offset, int allow_realloc) {
    if (pkt == nullptr || pkt_len == nullptr || offset == nullptr)
        return false;
    // A null buffer stands for one not allocated yet: it needs leave to grow, and nothing can have
    // been built in it.
    if (*pkt == nullptr)
        return allow_realloc && *offset == 0;
    // A larger offset would make the subtraction in free_room wrap to a huge amount of room.
    return *offset <= *pkt_len;
}

// A null buffer has no room whatever pkt_len says, which makes room() ask for memory before the
// first write.
size_t free_room(u_char *const *pkt, const size_t *pkt_len, const size_t *offset) {
    return *pkt == nullptr ? 0 : *pkt_len - *offset;
}

// Makes room for `need` octets in front of the built ones.
bool room(u_char **pkt, size_t *pkt_len, const size_t *offset, int allow_realloc, size_t need) {
    // Measured again after each growth, since one step need not be enough. With a need of 0 the
    // loop does not run, and the buffer may still be null afterwards.
    while (free_room(pkt, pkt_len, offset) < need) {
        if (!allow_realloc || asn_realloc(pkt, pkt_len) == 0)
            return false;
    }
    return true;
}

// The first built octet.
u_char *front(u_char **pkt, const size_t *pkt_len, const size_t *offset) {
    // With 100 octets of buffer and 30 built this is index 70; with none built it is one past the
    // end. A pointer taken before a call to room() must not be used after it.
    return *pkt + *pkt_len - *offset;
}

// The caller has already made room for n octets. Null bytes write n zeros, which lets a string
// builder reserve a field. With n at 0 the buffer is not touched, as it may still be null, and
// offset moves last because front() depends on it.
void prepend(u_char **pkt, const size_t *pkt_len, size_t *offset, const u_char *bytes, size_t n) {
    if (n > 0) {
        if (bytes != nullptr)
            std::memcpy(front(pkt, pkt_len, offset) - n, bytes, n);
        else
            std::memset(front(pkt, pkt_len, offset) - n, 0, n);
    }
    *offset += n;
}

bool content_room(const char *label, u_char **pkt, size_t *pkt_len, const size_t *offset,
                  int allow_realloc, size_t length) {
    if (room(pkt, pkt_len, offset, allow_realloc, length))
        return true;
    // The room shown is what was there when growth was refused or failed.
    detail("%s: bad header, length too short: %lu < %lu", label,
           static_cast<unsigned long>(free_room(pkt, pkt_len, offset)),
           static_cast<unsigned long>(length));
    return false;
}

// The closing check on the whole buffer once the header is in front.
bool header_check(const char *label, const size_t *pkt_len, size_t length) {
    if (*pkt_len >= length)
        return true;
    detail("%s: bad header, length too short: %lu < %lu", label,
           static_cast<unsigned long>(*pkt_len), static_cast<unsigned long>(length));
    return false;
}

// The header in front of the n content octets just put in front of what
// was built from `start` on; dumps the element on success.
int close_element(const char *label, u_char **pkt, size_t *pkt_len, size_t *offset,
                  int allow_realloc, u_char type, size_t n, size_t start) noexcept {
    // The header is built from n alone, so n must be exactly the content octets in front of start.
    // If this step fails, the content stays in place and offset stays moved.
    if (asn_rbuild_header(pkt, pkt_len, offset, allow_realloc, type, n) == 0 ||
        !header_check(label, pkt_len, n))
        return 0;
    // Both values are taken after the header is in: with a start of 10 and an integer of one
    // content octet, offset is now 13 and three octets are dumped.
    dump_element("send", front(pkt, pkt_len, offset), *offset - start);
    return 1;
}

// Content octets, then the header.
int put_element(const char *label, u_char **pkt, size_t *pkt_len, size_t *offset, int allow_realloc,
                u_char type, const u_char *content, size_t n) noexcept {
    // Remembered before anything is added, so that the size of the finished element can be told
    // from it.
    const size_t start = *offset;
    // Asks for the content only; the length and tag octets ask for their own room later.
    if (!content_room(label, pkt, pkt_len, offset, allow_realloc, n))
        return 0;
    prepend(pkt, pkt_len, offset, content, n);
    return close_element(label, pkt, pkt_len, offset, allow_realloc, type, n, start);
}

// 0x44 (n + 3) 0x9F <inner type> n <n octets>.
int put_opaque(const char *label, u_char **pkt, size_t *pkt_len, size_t *offset, int allow_realloc,
               u_char inner_type, const u_char *octets, size_t n) {
    // The longest value passed in is nine octets, a 64-bit number with its top bit set and a
    // leading 00, so the array has space to spare.
    u_char wrapped[3 + 16];
    wrapped[0] = ASN_OPAQUE_TAG1;
    wrapped[1] = inner_type;
    // n stays far below 0x80, so one short-form length octet is enough.
    wrapped[2] = static_cast<u_char>(n);
    std::memcpy(wrapped + 3, octets, n);
    // The wrapped octets are the content of an ordinary Opaque element: a double has 8 octets, 11
    // with the inner header and 13 in all.
    return put_element(label, pkt, pkt_len, offset, allow_realloc, ASN_OPAQUE, wrapped, n + 3);
}

// A wrong size fails without a detail text here.
template <typename Real>
int rbuild_real(const char *label, u_char **pkt, size_t *pkt_len, size_t *offset, int allow_realloc,
                const Real *value, size_t valuesize) {
    if (!valid(pkt, pkt_len, offset, allow_realloc) || valuesize != sizeof(Real) ||
        value == nullptr)
        return 0;
    u_char octets[sizeof(Real)];
    // Network order, whatever the host uses: 1.0 as a float becomes 3F 80 00 00.
    real_octets(*value, octets);
    if (put_opaque(label, pkt, pkt_len, offset, allow_realloc, real_type<Real>(), octets,
                   sizeof octets) == 0)
        return 0;
    dump_real("send", *value);
    return 1;
}

} // namespace

extern "C" {

int asn_rbuild_length(u_char **pkt, size_t *pkt_len, size_t *offset, int allow_realloc,
                      size_t length) noexcept {
    static const char label[] = "build length";
    if (!valid(pkt, pkt_len, offset, allow_realloc))
        return 0;
    // One leading octet and at most four for the length, the reason for the 32-bit limit below.
    u_char octets[1 + sizeof(uint32_t)];
    size_t n = 0;
    // Short form: the length is its own single octet, up to 127.
    if (length < 0x80) {
        octets[0] = static_cast<u_char>(length);
        n = 1;
    } else {
        if (length > 0xFFFFFFFFu) {
            detail("%s: data length %lu > %lu not supported", label,
                   static_cast<unsigned long>(length), 4ul);
            return 0;
        }
        u_char value[sizeof(uint32_t)];
        size_t count = 0;
        // Collects the octets lowest first, and stops at the highest that is not zero. 300 is
        // 0x012C and gives 2C, 01.
        for (size_t rest = length; rest != 0; rest >>= 8)
            value[count++] = static_cast<u_char>(rest);
        // The leading octet carries the count, and the loop below turns the order round: 300 goes
        // out as 82 01 2C.
        octets[0] = static_cast<u_char>(ASN_LONG_LEN | count);
        for (size_t i = 0; i < count; ++i)
            octets[1 + i] = value[count - 1 - i];
        n = count + 1;
    }
    // All n octets are secured at once, so the length is either written whole or not at all.
    if (!room(pkt, pkt_len, offset, allow_realloc, n)) {
        detail("%s: bad length < 1 :%ld, %lu", label,
               static_cast<long>(free_room(pkt, pkt_len, offset)),
               static_cast<unsigned long>(length));
        return 0;
    }
    prepend(pkt, pkt_len, offset, octets, n);
    return 1;
}

int asn_rbuild_header(u_char **pkt, size_t *pkt_len, size_t *offset, int allow_realloc, u_char type,
                      size_t length) noexcept {
    // The length goes in first because the tag belongs in front of it.
    if (asn_rbuild_length(pkt, pkt_len, offset, allow_realloc, length) == 0)
        return 0;
    // If there is no room for the tag, the length octets are already in and offset counts them.
    if (!room(pkt, pkt_len, offset, allow_realloc, 1)) {
        detail("bad header length < 1 :%ld, %lu",
               static_cast<long>(free_room(pkt, pkt_len, offset)),
               static_cast<unsigned long>(length));
        return 0;
    }
    prepend(pkt, pkt_len, offset, &type, 1);
    return 1;
}

// To be called after the members are built. The length is the number of octets they take, that is
// the growth of offset since before the first of them was added.
int asn_rbuild_sequence(u_char **pkt, size_t *pkt_len, size_t *offset, int allow_realloc,
                        u_char type, size_t length) noexcept {
    return asn_rbuild_header(pkt, pkt_len, offset, allow_realloc, type, length);
}

// The type is written as given, so one builder serves every tag with integer content.
int asn_rbuild_int(u_char **pkt, size_t *pkt_len, size_t *offset, int allow_realloc, u_char type,
                   const int32_t *intp, size_t intsize) noexcept {
    static const char label[] = "build int";
    if (!valid(pkt, pkt_len, offset, allow_realloc) || !size_is(label, intsize, sizeof(int32_t)) ||
        !not_null(label, intp))
        return 0;
    u_char octets[8];
    // The cast to 32 bits keeps a negative value from filling the upper half of the 64-bit
    // parameter. 128 gives 00 80, since 80 alone would read as -128; -129 gives FF 7F and -1 a
    // single FF.
    const size_t n = minimal_octets(static_cast<uint32_t>(*intp), 4, true, octets);
    if (put_element(label, pkt, pkt_len, offset, allow_realloc, type, octets, n) == 0)
        return 0;
    VARLUNE_DUMP_VALUE("send", "  Integer:\t%" PRId32 " (0x%.2" PRIX32 ")\n", *intp,
                       static_cast<uint32_t>(*intp));
    return 1;
}

int asn_rbuild_unsigned_int(u_char **pkt, size_t *pkt_len, size_t *offset, int allow_realloc,
                            u_char type, const uint32_t *intp, size_t intsize) noexcept {
    static const char label[] = "build uint";
    if (!valid(pkt, pkt_len, offset, allow_realloc) || !size_is(label, intsize, sizeof(uint32_t)) ||
        !not_null(label, intp))
        return 0;
    u_char octets[8];
    // The content must not look negative: 200 gives 00 C8 and 4294967295 gives 00 FF FF FF FF,
    // five octets.
    const size_t n = unsigned_octets(*intp, 4, octets);
    if (put_element(label, pkt, pkt_len, offset, allow_realloc, type, octets, n) == 0)
        return 0;
    VARLUNE_DUMP_VALUE("send", "  UInteger:\t%" PRIu32 " (0x%.2" PRIX32 ")\n", *intp, *intp);
    return 1;
}

int asn_rbuild_string(u_char **pkt, size_t *pkt_len, size_t *offset, int allow_realloc, u_char type,
                      const u_char *string, size_t strlength) noexcept {
    static const char label[] = "build string";
    if (!valid(pkt, pkt_len, offset, allow_realloc))
        return 0;
    const size_t start = *offset;
    if (put_element(label, pkt, pkt_len, offset, allow_realloc, type, string, strlength) == 0)
        return 0;
    // Dumps the copy in the packet, because string may be null with a length above 0. The content
    // ends where the octets counted by start begin, so its place is found without knowing the size
    // of the header.
    dump_string("send", *pkt + *pkt_len - start - strlength, strlength);
    return 1;
}

int asn_rbuild_objid(u_char **pkt, size_t *pkt_len, size_t *offset, int allow_realloc, u_char type,
                     const oid *objid, size_t objidlength) noexcept {
    static const char label[] = "build objid";
    // A null objid is accepted for the empty OID only.
    if (!valid(pkt, pkt_len, offset, allow_realloc) || (objidlength > 0 && !not_null(label, objid)))
        return 0;
    objid_values values{};
    if (!objid_values_of(objid, objidlength, &values))
        return 0;
    // The empty OID goes out as 0.0.
    static const oid zero = 0;
    if (objidlength == 0)
        values = {0, &zero, 1};
    // The content is written in place, however many sub-identifiers it has.
    const size_t start = *offset;
    const size_t n = objid_content_length(values);
    if (!content_room(label, pkt, pkt_len, offset, allow_realloc, n))
        return 0;
    // The content is written forwards, starting n octets before the first built one. front() has
    // to be called here, after content_room, which may have moved the buffer.
    put_objid_content(values, front(pkt, pkt_len, offset) - n);
    *offset += n;
    if (close_element(label, pkt, pkt_len, offset, allow_realloc, type, n, start) == 0)
        return 0;
    dump_oid_value("send", objid, objidlength);
    return 1;
}

int asn_rbuild_null(u_char **pkt, size_t *pkt_len, size_t *offset, int allow_realloc,
                    u_char type) noexcept {
    // No content, so the element is the tag and a length octet of 0.
    if (!valid(pkt, pkt_len, offset, allow_realloc) ||
        put_element("build null", pkt, pkt_len, offset, allow_realloc, type, nullptr, 0) == 0)
        return 0;
    VARLUNE_DUMP_VALUE("send", "  NULL\n");
    return 1;
}

int asn_rbuild_bitstring(u_char **pkt, size_t *pkt_len, size_t *offset, int allow_realloc,
                         u_char type, const u_char *string, size_t strlength) noexcept {
    static const char label[] = "build bitstring";
    if (!valid(pkt, pkt_len, offset, allow_realloc))
        return 0;
    // Unlike asn_rbuild_string, a null pointer with a length is refused here and not written as
    // zeros.
    if (string == nullptr && strlength > 0) {
        detail("no string passed into asn_build_bitstring\n");
        return 0;
    }
    if (put_element(label, pkt, pkt_len, offset, allow_realloc, type, string, strlength) == 0)
        return 0;
    if (dump_enabled()) {
        VARLUNE_DUMP_VALUE("send", "  Bitstring: ");
        if (strlength > 0)
            debugmsg_hex("dumpv_send", string, strlength);
        VARLUNE_DUMP_VALUE("send", "\n");
    }
    return 1;
}

int asn_rbuild_unsigned_int64(u_char **pkt, size_t *pkt_len, size_t *offset, int allow_realloc,
                              u_char type, const U64 *value, size_t valuesize) noexcept {
    if (!valid(pkt, pkt_len, offset, allow_realloc) || !size_is("build uint64", valuesize, 8) ||
        !not_null("build uint64", value))
        return 0;
    const uint64_t v = read_u64(value);
    u_char octets[16];
    // A value of 2^63 or more takes nine octets, the first of them 00; smaller ones take as few as
    // keep the top bit clear.
    const size_t n = unsigned_octets(v, 8, octets);
    // The type chooses the form: the two inner types go out wrapped in an Opaque, anything else as
    // a plain element under the type given.
    const bool opaque = type == ASN_OPAQUE_COUNTER64 || type == ASN_OPAQUE_U64;
    const int ok = opaque ? put_opaque("build opaque u64", pkt, pkt_len, offset, allow_realloc,
                                       type, octets, n)
                          : put_element("build counter u64", pkt, pkt_len, offset, allow_realloc,
                                        type, octets, n);
    if (ok == 0)
        return 0;
    VARLUNE_DUMP_VALUE("send", "%s%" PRIu64 "\n", opaque ? "Opaque Counter64: " : "Counter64: ", v);
    return 1;
}

int asn_rbuild_opaque_int64(u_char **pkt, size_t *pkt_len, size_t *offset, int allow_realloc,
                            u_char type, const U64 *value, size_t valuesize) noexcept {
    static const char label[] = "build int64";
    (void)type; // always the Opaque form
    if (!valid(pkt, pkt_len, offset, allow_realloc) || !size_is(label, valuesize, 8) ||
        !not_null(label, value))
        return 0;
    const uint64_t v = read_u64(value);
    u_char octets[16];
    // Signed, so the shortest form may begin with a set top bit: -1 is the single octet FF, and
    // the finished element is 44 04 9F, the inner type, 01, FF.
    const size_t n = minimal_octets(v, 8, true, octets);
    if (put_opaque(label, pkt, pkt_len, offset, allow_realloc, ASN_OPAQUE_I64, octets, n) == 0)
        return 0;
    VARLUNE_DUMP_VALUE("send", "Integer64: %" PRId64 "\n", static_cast<int64_t>(v));
    return 1;
}

int asn_rbuild_opaque_float(u_char **pkt, size_t *pkt_len, size_t *offset, int allow_realloc,
                            u_char type, const float *value, size_t valuesize) noexcept {
    (void)type; // always the Opaque form
    // The template takes its width from the pointer's type, and a valuesize that differs from it
    // returns 0 before anything is built.
    return rbuild_real("build float", pkt, pkt_len, offset, allow_realloc, value, valuesize);
}

int asn_rbuild_opaque_double(u_char **pkt, size_t *pkt_len, size_t *offset, int allow_realloc,
                             u_char type, const double *value, size_t valuesize) noexcept {
    (void)type; // always the Opaque form
    return rbuild_real("build double", pkt, pkt_len, offset, allow_realloc, value, valuesize);
}

} // extern "C"
