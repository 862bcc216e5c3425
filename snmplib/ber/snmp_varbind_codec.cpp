// One varbind on the wire, SEQUENCE { name, value }.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include <varlune/asn1.h>
#include <varlune/debug.h>
#include <varlune/logging.h>
#include <varlune/tools.h>

#include "ber/asn1_codec.h"

using namespace varlune::ber;

namespace {

// Values arrive as octets of the varbind's value union; copy them into a
// typed local rather than reading through a cast of unknown alignment.
template <typename T> bool load(const u_char *val, size_t len, T *out) {
    if (val == nullptr || len != sizeof(T))
        return false;
    std::memcpy(out, val, sizeof(T));
    return true;
}

// The OID value as sub-identifiers: aligned octets are used in place, others
// are copied into a block of their own.
class oid_value {
  public:
    oid_value(const u_char *val, size_t len) noexcept : count_(len / sizeof(oid)) {
        if (val == nullptr || count_ == 0)
            return;
        if (reinterpret_cast<uintptr_t>(val) % alignof(oid) == 0) {
            view_ = reinterpret_cast<const oid *>(val);
            return;
        }
        copy_ = static_cast<oid *>(varlune_malloc(count_ * sizeof(oid)));
        if (copy_ == nullptr) {
            failed_ = true;
            return;
        }
        std::memcpy(copy_, val, count_ * sizeof(oid));
        view_ = copy_;
    }
    ~oid_value() { varlune_free(copy_); }
    oid_value(const oid_value &) = delete;
    oid_value &operator=(const oid_value &) = delete;

    bool failed() const noexcept { return failed_; }
    const oid *get() const noexcept { return view_; }
    size_t count() const noexcept { return count_; }

  private:
    size_t count_;
    const oid *view_ = nullptr;
    oid *copy_ = nullptr;
    bool failed_ = false;
};

// Each builder family checks the declared size itself, so a value whose
// length does not match is handed on with that length and fails there.
template <typename T> const T *typed(const u_char *val, size_t len, T *slot) {
    if (load(val, len, slot))
        return slot;
    return val == nullptr ? nullptr : slot;
}

u_char *build_value(u_char *p, size_t *free_len, u_char type, const u_char *val, size_t len) {
    switch (type) {
    case ASN_INTEGER: {
        int32_t v = 0;
        return asn_build_int(p, free_len, type, typed(val, len, &v), len);
    }
    case ASN_BIT_STR:
        return asn_build_bitstring(p, free_len, type, val, len);
    case ASN_OCTET_STR:
    case ASN_IPADDRESS:
    case ASN_OPAQUE:
    case ASN_NSAP:
        return asn_build_string(p, free_len, type, val, len);
    case ASN_NULL:
    case SNMP_NOSUCHOBJECT:
    case SNMP_NOSUCHINSTANCE:
    case SNMP_ENDOFMIBVIEW:
        return asn_build_null(p, free_len, type);
    case ASN_OBJECT_ID: {
        const oid_value value(val, len);
        if (value.failed())
            return nullptr;
        return asn_build_objid(p, free_len, type, value.get(), value.count());
    }
    case ASN_COUNTER:
    case ASN_GAUGE:
    case ASN_TIMETICKS:
    case ASN_UINTEGER: {
        uint32_t v = 0;
        return asn_build_unsigned_int(p, free_len, type, typed(val, len, &v), len);
    }
    case ASN_COUNTER64:
    case ASN_OPAQUE_COUNTER64:
    case ASN_OPAQUE_U64: {
        U64 v{};
        return asn_build_unsigned_int64(p, free_len, type, typed(val, len, &v), len);
    }
    case ASN_OPAQUE_FLOAT: {
        float v = 0;
        return asn_build_opaque_float(p, free_len, type, typed(val, len, &v), len);
    }
    case ASN_OPAQUE_DOUBLE: {
        double v = 0;
        return asn_build_opaque_double(p, free_len, type, typed(val, len, &v), len);
    }
    case ASN_OPAQUE_I64: {
        U64 v{};
        return asn_build_opaque_int64(p, free_len, type, typed(val, len, &v), len);
    }
    default:
        detail("wrong type in snmp_build_var_op: %d", type);
        return nullptr;
    }
}

int rbuild_value(u_char **pkt, size_t *pkt_len, size_t *offset, int r, u_char type,
                 const u_char *val, size_t len) {
    switch (type) {
    case ASN_INTEGER: {
        int32_t v = 0;
        return asn_rbuild_int(pkt, pkt_len, offset, r, type, typed(val, len, &v), len);
    }
    case ASN_BIT_STR:
        return asn_rbuild_bitstring(pkt, pkt_len, offset, r, type, val, len);
    case ASN_OCTET_STR:
    case ASN_IPADDRESS:
    case ASN_OPAQUE:
    case ASN_NSAP:
        return asn_rbuild_string(pkt, pkt_len, offset, r, type, val, len);
    case ASN_NULL:
    case SNMP_NOSUCHOBJECT:
    case SNMP_NOSUCHINSTANCE:
    case SNMP_ENDOFMIBVIEW:
        return asn_rbuild_null(pkt, pkt_len, offset, r, type);
    case ASN_OBJECT_ID: {
        const oid_value value(val, len);
        if (value.failed())
            return 0;
        return asn_rbuild_objid(pkt, pkt_len, offset, r, type, value.get(), value.count());
    }
    case ASN_COUNTER:
    case ASN_GAUGE:
    case ASN_TIMETICKS:
    case ASN_UINTEGER: {
        uint32_t v = 0;
        return asn_rbuild_unsigned_int(pkt, pkt_len, offset, r, type, typed(val, len, &v), len);
    }
    case ASN_COUNTER64:
    case ASN_OPAQUE_COUNTER64:
    case ASN_OPAQUE_U64: {
        U64 v{};
        return asn_rbuild_unsigned_int64(pkt, pkt_len, offset, r, type, typed(val, len, &v), len);
    }
    case ASN_OPAQUE_FLOAT: {
        float v = 0;
        return asn_rbuild_opaque_float(pkt, pkt_len, offset, r, type, typed(val, len, &v), len);
    }
    case ASN_OPAQUE_DOUBLE: {
        double v = 0;
        return asn_rbuild_opaque_double(pkt, pkt_len, offset, r, type, typed(val, len, &v), len);
    }
    case ASN_OPAQUE_I64: {
        U64 v{};
        return asn_rbuild_opaque_int64(pkt, pkt_len, offset, r, type, typed(val, len, &v), len);
    }
    default:
        detail("wrong type in snmp_realloc_rbuild_var_op: %d", type);
        return 0;
    }
}

// The octets asn_rbuild_length writes for a definite length.
size_t length_size(size_t len) {
    if (len < 0x80)
        return 1;
    size_t n = 1;
    for (size_t rest = len; rest != 0; rest >>= 8)
        ++n;
    return n;
}

// Writes what ends at `end` and returns where it starts.
u_char *length_before(u_char *end, size_t len) {
    if (len < 0x80) {
        *--end = static_cast<u_char>(len);
        return end;
    }
    unsigned count = 0;
    for (size_t rest = len; rest != 0; rest >>= 8, ++count)
        *--end = static_cast<u_char>(rest);
    *--end = static_cast<u_char>(ASN_LONG_LEN | count);
    return end;
}

u_char *subid_before(u_char *end, uint64_t v) {
    *--end = static_cast<u_char>(v & 0x7F);
    for (v >>= 7; v != 0; v >>= 7)
        *--end = static_cast<u_char>(ASN_BIT8 | (v & 0x7F));
    return end;
}

u_char *objid_before(u_char *end, const objid_values &values) {
    for (size_t i = values.rest_count; i-- > 0;)
        end = subid_before(end, values.rest[i]);
    return subid_before(end, values.first);
}

// The values of an OID that the builders take without a word: at least one
// sub-identifier, arcs in range. Anything else goes to them for its detail.
bool plain_objid(const oid *objid, size_t count, objid_values *values) {
    if (objid == nullptr || count == 0 || objid[0] > 2 ||
        (count > 1 && objid[0] < 2 && objid[1] >= 40))
        return false;
    return objid_values_of(objid, count, values);
}

// One varbind of the common value types put in front of the built octets in
// one pass, once the room for all of it is there: integers, the unsigned
// 32-bit types, strings, NULL-class markers and OIDs, each exactly as the
// element builders encode it. False, with nothing written, for whatever the
// element builders should handle (and word) themselves.
bool quick_rbuild(u_char **pkt, size_t *pkt_len, size_t *offset, int allow_realloc, const oid *name,
                  size_t name_length, u_char type, const u_char *val, size_t len) {
    if (*pkt == nullptr || *offset > *pkt_len)
        return false;
    objid_values name_values{};
    if (!plain_objid(name, name_length, &name_values))
        return false;

    u_char fixed[8];
    const u_char *content = nullptr;
    size_t content_len = 0;
    objid_values value_values{};
    bool objid_value = false;
    switch (type) {
    case ASN_INTEGER: {
        int32_t v = 0;
        if (!load(val, len, &v))
            return false;
        content_len = minimal_octets(static_cast<uint32_t>(v), 4, true, fixed);
        content = fixed;
        break;
    }
    case ASN_COUNTER:
    case ASN_GAUGE:
    case ASN_TIMETICKS:
    case ASN_UINTEGER: {
        uint32_t v = 0;
        if (!load(val, len, &v))
            return false;
        content_len = unsigned_octets(v, 4, fixed);
        content = fixed;
        break;
    }
    case ASN_OCTET_STR:
    case ASN_IPADDRESS:
    case ASN_OPAQUE:
    case ASN_NSAP:
        if (val == nullptr && len > 0)
            return false;
        content = val;
        content_len = len;
        break;
    case ASN_NULL:
    case SNMP_NOSUCHOBJECT:
    case SNMP_NOSUCHINSTANCE:
    case SNMP_ENDOFMIBVIEW:
        break;
    case ASN_OBJECT_ID:
        if (val == nullptr || len % sizeof(oid) != 0 ||
            reinterpret_cast<uintptr_t>(val) % alignof(oid) != 0 ||
            !plain_objid(reinterpret_cast<const oid *>(val), len / sizeof(oid), &value_values))
            return false;
        objid_value = true;
        break;
    default:
        return false;
    }

    // The OIDs' exact lengths come from writing them; what they can take at
    // most (ten octets a value) decides whether the room is there. Only when
    // it is not are they counted, so that a buffer that cannot grow is used
    // to its last octet.
    auto bound = [](const objid_values &v) { return 10 * (1 + v.rest_count); };
    auto room_for = [&](size_t name_len, size_t value_len) {
        const size_t inner =
            1 + length_size(name_len) + name_len + 1 + length_size(value_len) + value_len;
        return 1 + length_size(inner) + inner;
    };
    const size_t value_bound = objid_value ? bound(value_values) : content_len;
    if (*pkt_len - *offset < room_for(bound(name_values), value_bound)) {
        const size_t need =
            room_for(objid_content_length(name_values),
                     objid_value ? objid_content_length(value_values) : content_len);
        while (*pkt_len - *offset < need) {
            if (!allow_realloc)
                return false;
            if (asn_realloc(pkt, pkt_len) == 0)
                return false;
        }
    }

    u_char *const end = *pkt + *pkt_len - *offset;
    u_char *p = end;
    if (objid_value) {
        p = objid_before(p, value_values);
        content_len = size_t(end - p);
    } else if (content_len > 0) {
        p -= content_len;
        std::memcpy(p, content, content_len);
    }
    p = length_before(p, content_len);
    *--p = type;
    u_char *const name_end = p;
    p = objid_before(p, name_values);
    const size_t name_len = size_t(name_end - p);
    p = length_before(p, name_len);
    *--p = ASN_OBJECT_ID;
    p = length_before(p, size_t(end - p));
    *--p = ASN_SEQUENCE;
    *offset += size_t(end - p);
    return true;
}

// The varbind's name and value lines are indented under their header.
class dump_indent {
  public:
    dump_indent() : active_(dump_enabled()) {
        if (active_)
            debug_indent_add(2);
    }
    ~dump_indent() {
        if (active_)
            debug_indent_add(-2);
    }
    dump_indent(const dump_indent &) = delete;
    dump_indent &operator=(const dump_indent &) = delete;

  private:
    bool active_;
};

} // namespace

extern "C" {

u_char *snmp_parse_var_op(u_char *data, oid *var_name, size_t *var_name_len, u_char *var_val_type,
                          size_t *var_val_len, u_char **var_val, size_t *listlength) noexcept {
    if (data == nullptr || var_name == nullptr || var_name_len == nullptr ||
        var_val_type == nullptr || var_val_len == nullptr || var_val == nullptr ||
        listlength == nullptr) {
        detail("var_op: NULL pointer");
        return nullptr;
    }
    size_t len = *listlength;
    u_char type = 0;
    u_char *p = asn_parse_expected_header(data, &len, &type, ASN_SEQUENCE, "var_op");
    if (p == nullptr)
        return nullptr;
    // Everything below stays inside the varbind's own content.
    dump_header("recv", "Name");
    {
        dump_indent indent;
        p = asn_parse_objid(p, &len, &type, var_name, var_name_len);
    }
    if (p == nullptr) {
        detail("No OID for variable");
        return nullptr;
    }
    *var_val = p;
    size_t value_len = len;
    {
        dump_indent indent;
        p = asn_parse_header(p, &value_len, var_val_type);
    }
    if (p == nullptr) {
        detail("No header for value");
        return nullptr;
    }
    *var_val_len = value_len;
    u_char *end = p + value_len;
    *listlength -= size_t(end - data);
    return end;
}

u_char *snmp_build_var_op(u_char *data, const oid *var_name, size_t *var_name_len,
                          u_char var_val_type, size_t var_val_len, const u_char *var_val,
                          size_t *listlength) noexcept {
    if (data == nullptr || var_name_len == nullptr || listlength == nullptr || *listlength < 4)
        return nullptr;
    // The SEQUENCE header goes into four reserved octets once the length of
    // the name and value is known.
    size_t free_len = *listlength - 4;
    u_char *p = data + 4;
    dump_header("send", "Name");
    {
        dump_indent indent;
        p = asn_build_objid(p, &free_len, ASN_OBJECT_ID, var_name, *var_name_len);
    }
    if (p == nullptr) {
        detail("Can't build OID for variable");
        return nullptr;
    }
    {
        dump_indent indent;
        p = build_value(p, &free_len, var_val_type, var_val, var_val_len);
    }
    if (p == nullptr)
        return nullptr;
    size_t header_room = 4;
    if (asn_build_sequence(data, &header_room, ASN_SEQUENCE, size_t(p - (data + 4))) == nullptr)
        return nullptr;
    *listlength = free_len;
    return p;
}

int snmp_realloc_rbuild_var_op(u_char **pkt, size_t *pkt_len, size_t *offset, int allow_realloc,
                               const oid *var_name, size_t *var_name_len, u_char var_val_type,
                               const u_char *var_val, size_t var_val_len) noexcept {
    if (pkt == nullptr || pkt_len == nullptr || offset == nullptr || var_name_len == nullptr)
        return 0;
    // With the packet dump on, every element goes through the builders
    // that write its lines.
    if (!dump_enabled() && quick_rbuild(pkt, pkt_len, offset, allow_realloc, var_name,
                                        *var_name_len, var_val_type, var_val, var_val_len))
        return 1;
    const size_t start = *offset;
    {
        dump_indent indent;
        if (rbuild_value(pkt, pkt_len, offset, allow_realloc, var_val_type, var_val, var_val_len) ==
            0)
            return 0;
    }
    dump_header("send", "Name");
    int ok = 0;
    {
        dump_indent indent;
        ok = asn_rbuild_objid(pkt, pkt_len, offset, allow_realloc, ASN_OBJECT_ID, var_name,
                              *var_name_len);
    }
    if (ok == 0) {
        detail("Can't build OID for variable");
        return 0;
    }
    return asn_rbuild_sequence(pkt, pkt_len, offset, allow_realloc, ASN_SEQUENCE, *offset - start);
}

} // extern "C"
