// BER layer: detail texts, definite lengths, the stream length check, reverse
// buffer growth and the dump token output that every codec function shares.
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include <varlune/asn1.h>
#include <varlune/debug.h>
#include <varlune/snmp_errors.h>
#include <varlune/tools.h>

#include "ber/asn1_internal.h"

namespace varlune::ber {

void detail(const char *format, ...) {
    char text[ASN_DETAIL_TEXT_SIZE];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    snmp_set_detail(text);
}

bool check_overflow(const char *label, size_t content_len, size_t header_len, size_t datalength) {
    constexpr size_t limit = size_t(1) << 31;
    if (content_len < limit && header_len < limit && header_len <= datalength &&
        content_len <= datalength - header_len)
        return true;
    detail("%s: message overflow: %zu len + %zu delta > %zu len", label, content_len, header_len,
           datalength);
    return false;
}

u_char *parse_length(u_char *data, size_t avail, uint32_t *length) {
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

bool size_is(const char *label, size_t size, size_t wanted) {
    if (size == wanted)
        return true;
    detail("%s size %lu: s/b %lu", label, static_cast<unsigned long>(size),
           static_cast<unsigned long>(wanted));
    return false;
}

bool not_null(const char *label, const void *p) {
    if (p != nullptr)
        return true;
    detail("%s: NULL pointer", label);
    return false;
}

void too_large(const char *label, size_t len, size_t limit) {
    detail("%s length %lu too large: exceeds %lu", label, static_cast<unsigned long>(len),
           static_cast<unsigned long>(limit));
}

bool objid_first_value(const oid *objid, size_t objidlength, uint64_t *first) {
    if (objid[0] > 2) {
        detail("build objid: bad first subidentifier");
        return false;
    }
    if (objidlength == 1) {
        *first = uint64_t(objid[0]) * 40;
        return true;
    }
    // Under the arcs 0 and 1 a second arc of 40 or more would read back
    // under the next first arc (0.40 as 1.0): refuse it rather than alias.
    if (objid[0] < 2 && objid[1] >= 40) {
        detail("build objid: bad second subidentifier");
        return false;
    }
    *first = uint64_t(objid[0]) * 40 + objid[1];
    return true;
}

// ---- dump output -----------------------------------------------------------

namespace {

int mask_depth = 0;

std::string token(const char *kind, const char *dir) { return std::string(kind) + "_" + dir; }

bool token_on(const std::string &name) { return debug_is_token_registered(name.c_str()) == 0; }

} // namespace

secret_scope::secret_scope() { ++mask_depth; }
secret_scope::~secret_scope() { --mask_depth; }
bool secrets_masked() { return mask_depth > 0; }

bool dump_enabled() { return snmp_get_do_debugging() != 0; }

void dump_element(const char *dir, const u_char *bytes, size_t len) {
    if (!dump_enabled())
        return;
    const std::string x = token("dumpx", dir);
    const std::string v = token("dumpv", dir);
    if (token_on(x)) {
        debugmsg(x.c_str(), "dumpx_%s:%*s", dir, debug_indent_get(), "");
        if (secrets_masked())
            debugmsg(x.c_str(), "%s", "********");
        else
            debugmsg_hex(x.c_str(), bytes, len);
        // The value line continues the hex line when both are shown.
        debugmsg(x.c_str(), "%s", token_on(v) ? "  " : "\n");
    }
    debugmsg(v.c_str(), "dumpv_%s:%*s", dir, debug_indent_get(), "");
}

void dump_value(const char *dir, const char *format, ...) {
    if (!dump_enabled())
        return;
    const std::string v = token("dumpv", dir);
    if (!token_on(v))
        return;
    char text[256];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(text, sizeof text, format, ap);
    va_end(ap);
    debugmsg(v.c_str(), "%s", text);
}

void dump_string(const char *dir, const u_char *bytes, size_t len) {
    if (!dump_enabled())
        return;
    if (secrets_masked()) {
        dump_value(dir, "  String:\t%s\n", "********");
        return;
    }
    // The value line stays one line: unprintable octets show as '.'.
    std::string shown(reinterpret_cast<const char *>(bytes), len);
    for (char &c : shown)
        if (c < 0x20 || c > 0x7E)
            c = '.';
    const std::string v = token("dumpv", dir);
    debugmsg(v.c_str(), "  String:\t%s\n", shown.c_str());
}

void dump_oid_value(const char *dir, const oid *objid, size_t len) {
    if (!dump_enabled())
        return;
    const std::string v = token("dumpv", dir);
    debugmsg(v.c_str(), "  ObjID: ");
    debugmsg_oid(v.c_str(), objid, len);
    debugmsg(v.c_str(), "\n");
}

template <typename Real> void dump_real(const char *dir, Real value) {
    if constexpr (sizeof(Real) == 4)
        dump_value(dir, "Opaque float: %f\n", double(value));
    else
        dump_value(dir, "Opaque double: %f\n", double(value));
}
template void dump_real<float>(const char *, float);
template void dump_real<double>(const char *, double);

void dump_header(const char *dir, const char *label) {
    if (!dump_enabled())
        return;
    const std::string h = token("dumph", dir);
    debugmsg(h.c_str(), "dumph_%s:%*s", dir, debug_indent_get(), "");
    debugmsg(h.c_str(), "%s", label);
    // The element's own lines follow on the same line when they are shown.
    const bool details = token_on(token("dumpx", dir)) || token_on(token("dumpv", dir));
    debugmsg(h.c_str(), "%s", details ? "  " : "\n");
}

} // namespace varlune::ber

using namespace varlune::ber;

extern "C" {

u_char *asn_parse_length(u_char *data, uint32_t *length) {
    // The caller vouches for the octets; at most five are ever looked at.
    return parse_length(data, 1 + sizeof(uint32_t), length);
}

u_char *asn_parse_nlength(u_char *data, size_t datalength, uint32_t *length) {
    return parse_length(data, datalength, length);
}

int asn_check_packet_length(const u_char *data, size_t length) {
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

int asn_realloc(u_char **pkt, size_t *pkt_len) {
    if (pkt == nullptr || pkt_len == nullptr)
        return 0;
    u_char *old_pkt = *pkt;
    const size_t old_len = old_pkt != nullptr ? *pkt_len : 0;
    if (old_pkt == nullptr)
        *pkt_len = 0;
    VARLUNE_DEBUGMSGTL("asn_realloc", " old_pkt %p, old_pkt_len %zu\n", static_cast<void *>(old_pkt),
                       old_len);
    if (snmp_realloc(pkt, pkt_len) == 0 || *pkt == nullptr) {
        VARLUNE_DEBUGMSG("asn_realloc", " CANNOT REALLOC()\n");
        return 0;
    }
    const size_t grown = *pkt_len - old_len;
    VARLUNE_DEBUGMSG("asn_realloc", " new_pkt %p, new_pkt_len %zu\n", static_cast<void *>(*pkt),
                     *pkt_len);
    VARLUNE_DEBUGMSG("asn_realloc", " memmove(%p + %zu, %p, %zu)\n", static_cast<void *>(*pkt), grown,
                     static_cast<void *>(*pkt), old_len);
    std::memmove(*pkt + grown, *pkt, old_len);
    std::memset(*pkt, ' ', grown);
    return 1;
}

} // extern "C"
