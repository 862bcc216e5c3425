// Table index values and the OID suffix that names a row: each index variable
// becomes one segment of sub-identifiers, and the suffix of a requested OID is
// decoded back into the variables.
//
// Every byte of a string index travels as its own sub-identifier. A
// sub-identifier above 255 in such a position is refused rather than cut to
// its low byte: cutting would let two different instance OIDs name one row.
#include <cstdint>
#include <cstring>
#include <vector>

#include <varlune/asn1.h>
#include <varlune/debug.h>
#include <varlune/mib.h>
#include <varlune/pdu.h>
#include <varlune/tools.h>

#include "foundation/c_edge.h"

namespace {

// Caps a built segment, with its length sub-identifier included, and also the length that a
// decoded segment may announce.
constexpr size_t kMaxSegment = VARLUNE_MAX_OID_LEN;
constexpr oid kMaxByte = 255;

bool is_integer_type(u_char type) {
    return type == ASN_INTEGER || type == ASN_COUNTER || type == ASN_GAUGE || type == ASN_TIMETICKS;
}

bool is_string_type(u_char type) {
    return type == ASN_OCTET_STR || type == ASN_OPAQUE;
}

// The sub-identifiers of one variable's segment; false for an unknown type or
// a value that cannot be encoded.
bool encode_segment(const varlune_varbind *var, std::vector<oid> &out) {
    const u_char type = var->type;
    if (is_integer_type(type)) {
        if (var->val.integer == nullptr || var->val_len < sizeof(int32_t))
            return false;
        // The cast through uint32_t keeps a negative value to 32 bits when oid is wider: -1
        // travels as 4294967295 and not as a sign-extended number.
        out.push_back(static_cast<oid>(static_cast<uint32_t>(*var->val.integer)));
        return true;
    }
    if (type == ASN_IPADDRESS) {
        if (var->val.string == nullptr || var->val_len < 4)
            return false;
        // An address has a fixed size, so its four sub-identifiers carry no length in front. Bytes
        // beyond the fourth are ignored.
        for (size_t i = 0; i < 4; ++i)
            out.push_back(var->val.string[i]);
        return true;
    }
    if (is_string_type(type) || type == ASN_PRIV_IMPLIED_OCTET_STR) {
        if (var->val.string == nullptr && var->val_len != 0)
            return false;
        // A plain string is preceded by its byte count and an implied one is not: "ab" becomes
        // 2.97.98, or 97.98 when implied. The decoder depends on the same difference.
        if (type != ASN_PRIV_IMPLIED_OCTET_STR)
            out.push_back(static_cast<oid>(var->val_len));
        for (size_t i = 0; i < var->val_len; ++i)
            out.push_back(var->val.string[i]);
        return true;
    }
    if (type == ASN_OBJECT_ID || type == ASN_PRIV_IMPLIED_OBJECT_ID) {
        const size_t count = var->val_len / sizeof(oid);
        if (var->val.objid == nullptr && count != 0)
            return false;
        if (type == ASN_OBJECT_ID)
            out.push_back(static_cast<oid>(count));
        for (size_t i = 0; i < count; ++i)
            out.push_back(var->val.objid[i]);
        return true;
    }
    VARLUNE_DEBUGMSGTL("build_oid_segment", "invalid asn type: %d\n", type);
    return false;
}

// The length of a string or OID segment (the number of bytes or
// sub-identifiers that follow), with its length sub-identifier stepped over. An implied segment has
// no length of its own: a preset value length fixes it, else it runs to the end of the suffix.
// False when the length cannot be right: too long for an index, or past the end of a suffix that
// must be complete.
bool open_segment(oid *&cursor, size_t &remaining, bool implied, const char *fixed_message,
                  size_t preset, int complete, size_t &length) {
    if (implied) {
        if (preset != 0) {
            VARLUNE_DEBUGMSGTL("parse_oid_indexes:fix", "%s", fixed_message);
            length = preset;
        } else {
            length = remaining;
        }
    } else if (remaining == 0) {
        length = 0;
    } else {
        length = cursor[0];
        ++cursor;
        --remaining;
    }
    // The cap comes before the test against what remains, because with complete set the length may
    // exceed the suffix and the callers size a vector by it.
    if (length > kMaxSegment)
        return false;
    // When complete is set a short suffix is accepted, and the callers fill the missing tail with
    // zeros.
    return remaining >= length || complete;
}

} // namespace

// Encodes the variable's value and stores the result as the variable's own name, replacing the
// name it had. build_oid_noalloc then joins these names. Returns -1 for a null variable, a value
// that cannot be encoded or a segment that is too long.
int build_oid_segment(varlune_varbind *var) noexcept {
    if (var == nullptr)
        return -1;
    return vl_guarded(-1, [&] {
        std::vector<oid> segment;
        segment.reserve(kMaxSegment + 1);
        if (!encode_segment(var, segment))
            return -1;
        // The length sub-identifier counts here: a plain string of kMaxSegment bytes makes a
        // segment one longer and is refused, while an implied string of that size still fits.
        if (segment.size() > kMaxSegment) {
            VARLUNE_DEBUGMSGTL("build_oid_segment", "Something terribly wrong, namelen = %lu\n",
                               static_cast<unsigned long>(segment.size()));
            return -1;
        }
        // The inline buffer serves up to its size; a longer name is allocated
        // and an earlier allocated one released by the setter.
        if (snmp_set_var_objid(var, segment.data(), segment.size()) != 0)
            return -1;
        return 0;
    });
}

// Writes the prefix and then one segment per index variable into the caller's array, whose size
// in_len counts sub-identifiers. Prefix 1.3.6 with an integer 7 and a string "ab" gives
// 1.3.6.7.2.97.98. *out_len is set only on success, but the array and the names of the variables
// may have changed before a failure.
int build_oid_noalloc(oid *in, size_t in_len, size_t *out_len, const oid *prefix, size_t prefix_len,
                      varlune_varbind *indexes) noexcept {
    if (in == nullptr || out_len == nullptr)
        return -1;
    size_t used = 0;
    if (prefix != nullptr) {
        if (in_len < prefix_len)
            return -1;
        // memmove allows the prefix to lie in the output array itself.
        std::memmove(in, prefix, prefix_len * sizeof(oid));
        used = prefix_len;
    }
    for (varlune_varbind *var = indexes; var != nullptr; var = var->next) {
        if (build_oid_segment(var) != 0)
            return -1;
        // used never exceeds in_len, so the subtraction cannot wrap, as adding a large name length
        // to used could.
        if (var->name_length > in_len - used)
            return -1;
        std::memcpy(in + used, var->name, var->name_length * sizeof(oid));
        used += var->name_length;
    }
    VARLUNE_DEBUGMSGTL("build_oid_noalloc", "generated: ");
    VARLUNE_DEBUGMSGOID("build_oid_noalloc", in, used);
    VARLUNE_DEBUGMSG("build_oid_noalloc", "\n");
    *out_len = used;
    return 0;
}

// Builds in a local array first, so the block allocated afterwards has the exact size and *out is
// written only on success. The caller owns the block and releases it with varlune_free.
int build_oid(oid **out, size_t *out_len, const oid *prefix, size_t prefix_len,
              varlune_varbind *indexes) noexcept {
    if (out == nullptr || out_len == nullptr)
        return -1;
    oid tmp[VARLUNE_MAX_OID_LEN];
    size_t used = 0;
    if (build_oid_noalloc(tmp, VARLUNE_MAX_OID_LEN, &used, prefix, prefix_len, indexes) != 0)
        return -1;
    // An empty OID still gets room for one element, which keeps a null result meaning that memory
    // ran out.
    oid *copy = static_cast<oid *>(varlune_malloc(used == 0 ? sizeof(oid) : used * sizeof(oid)));
    if (copy == nullptr)
        return -1;
    std::memcpy(copy, tmp, used * sizeof(oid));
    *out = copy;
    *out_len = used;
    return 0;
}

// Decodes one variable from the front of the suffix and moves the caller's pointer and length past
// it. Both are written only at the end, so after a failure they still name the start of this
// segment. With complete set, missing sub-identifiers read as zero; without it, an empty suffix is
// refused.
int parse_one_oid_index(oid **oid_start, size_t *oid_len, varlune_varbind *data,
                        int complete) noexcept {
    if (data == nullptr || oid_start == nullptr || oid_len == nullptr)
        return -1;
    oid *cursor = *oid_start;
    size_t remaining = *oid_len;
    if (cursor == nullptr && remaining != 0)
        return -1;
    if (remaining == 0 && !complete)
        return -1;
    const u_char type = data->type;

    try {
        if (is_integer_type(type)) {
            // The value stays 0 when the suffix is empty, which happens here only with complete
            // set.
            uint32_t value = 0;
            if (remaining > 0) {
                value = cursor[0];
                ++cursor;
                --remaining;
            }
            snmp_set_var_value(data, &value, sizeof value);
            VARLUNE_DEBUGMSGTL("parse_oid_indexes", "Parsed int(%d): %ld\n", type,
                               static_cast<long>(static_cast<int32_t>(value)));
        } else if (is_string_type(type) || type == ASN_PRIV_IMPLIED_OCTET_STR) {
            const bool implied = type == ASN_PRIV_IMPLIED_OCTET_STR;
            // A value already held by the variable tells the length of an implied string. It has
            // to be read now, because the setter below replaces it.
            const size_t preset = data->val.string != nullptr ? data->val_len : 0;
            size_t length = 0;
            if (!open_segment(cursor, remaining, implied, "fixed len str\n", preset, complete,
                              length))
                return -1;
            if (length > 0) {
                // The vector starts zeroed, so the suffix 3.97 decoded with complete set gives the
                // three bytes 97, 0, 0. The additional last byte is a NUL that is not counted in
                // the length passed on.
                std::vector<u_char> bytes(length + 1, 0);
                const size_t present = remaining < length ? remaining : length;
                for (size_t i = 0; i < present; ++i) {
                    // Each sub-identifier is checked before it is narrowed to a byte. A value of
                    // 353 would otherwise become 97 and pass for the letter "a".
                    if (cursor[i] > kMaxByte) {
                        VARLUNE_DEBUGMSGTL("parse_oid_indexes", "illegal oid in index: %ld\n",
                                           static_cast<long>(cursor[i]));
                        return -1;
                    }
                    bytes[i] = static_cast<u_char>(cursor[i]);
                }
                if (snmp_set_var_value(data, bytes.data(), length) != 0)
                    return -1;
                cursor += present;
                remaining -= present;
                VARLUNE_DEBUGMSGTL("parse_oid_indexes", "Parsed str(%d): %s\n", type,
                                   reinterpret_cast<const char *>(data->val.string));
            }
        } else if (type == ASN_OBJECT_ID || type == ASN_PRIV_IMPLIED_OBJECT_ID) {
            const bool implied = type == ASN_PRIV_IMPLIED_OBJECT_ID;
            // The preset is turned from bytes into sub-identifiers, the unit in which open_segment
            // counts.
            const size_t preset = data->val.objid != nullptr ? data->val_len / sizeof(oid) : 0;
            size_t length = 0;
            if (!open_segment(cursor, remaining, implied, "fixed len oid\n", preset, complete,
                              length))
                return -1;
            if (length > 0) {
                std::vector<oid> sub(length, 0);
                const size_t present = remaining < length ? remaining : length;
                // The cursor may be null when nothing remains, so the copy is skipped then.
                if (present > 0)
                    std::memcpy(sub.data(), cursor, present * sizeof(oid));
                if (snmp_set_var_value(data, sub.data(), length * sizeof(oid)) != 0)
                    return -1;
                cursor += present;
                remaining -= present;
                VARLUNE_DEBUGMSGTL("parse_oid_indexes", "Parsed oid: ");
                VARLUNE_DEBUGMSGOID("parse_oid_indexes", data->val.objid, length);
                VARLUNE_DEBUGMSG("parse_oid_indexes", "\n");
            }
        } else if (type == ASN_IPADDRESS) {
            if (remaining < 4 && !complete)
                return -1;
            u_char address[4] = {0, 0, 0, 0};
            // With complete set an address may be cut short, and its missing bytes keep the zeros
            // from the initializer.
            const size_t present = remaining < 4 ? remaining : 4;
            for (size_t i = 0; i < present; ++i) {
                if (cursor[i] > kMaxByte) {
                    VARLUNE_DEBUGMSGTL("parse_oid_indexes", "illegal oid in index: %ld\n",
                                       static_cast<long>(cursor[i]));
                    return -1;
                }
                address[i] = static_cast<u_char>(cursor[i]);
            }
            if (snmp_set_var_value(data, address, sizeof address) != 0)
                return -1;
            cursor += present;
            remaining -= present;
        } else {
            VARLUNE_DEBUGMSGTL("parse_oid_indexes", "invalid asn type: %d\n", type);
            return -1;
        }
    } catch (...) {
        // The vectors may throw when memory runs out, and an exception leaving a noexcept function
        // would end the program.
        return -1;
    }
    *oid_start = cursor;
    *oid_len = remaining;
    return 0;
}

// Decodes the variables in list order, each taking up the suffix where the one before stopped. An
// implied variable without a preset length takes all that is left, so it only works as the last
// one. Variables decoded before a failure keep their new values.
int parse_oid_indexes(oid *oid_index, size_t oid_len, varlune_varbind *data) noexcept {
    varlune_varbind *var = data;
    while (var != nullptr && oid_len > 0) {
        if (parse_one_oid_index(&oid_index, &oid_len, var, 0) != 0)
            return -1;
        var = var->next;
    }
    return (var == nullptr && oid_len == 0) ? 0 : -1;
}
