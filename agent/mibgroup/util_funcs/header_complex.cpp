// Rows kept in the order of their index OIDs, for old-style table modules.
#include <cstring>

#include <varlune/agent/header_complex.h>
#include <varlune/asn1.h>
#include <varlune/debug.h>
#include <varlune/logging.h>
#include <varlune/oid.h>
#include <varlune/tools.h>

namespace {

constexpr oid max_byte = 255;

bool is_integer_type(u_char type) {
    return type == ASN_INTEGER || type == ASN_COUNTER || type == ASN_GAUGE || type == ASN_TIMETICKS;
}

// The encoding of one value into out (room for VARLUNE_MAX_OID_LEN): its
// length, or -1.
int encode_value(const varlune_varbind *var, oid *out) {
    size_t n = 0;
    switch (var->type) {
    case ASN_INTEGER:
    case ASN_COUNTER:
    case ASN_GAUGE:
    case ASN_TIMETICKS:
        if (!var->val.integer)
            return -1;
        out[0] = static_cast<oid>(*var->val.uinteger);
        return 1;
    case ASN_OCTET_STR:
    case ASN_OPAQUE:
    case ASN_PRIV_IMPLIED_OCTET_STR: {
        const bool implied = var->type == ASN_PRIV_IMPLIED_OCTET_STR;
        const size_t total = var->val_len + (implied ? 0 : 1);
        if (total > VARLUNE_MAX_OID_LEN) {
            snmp_log(LOG_ERR, "Something terribly wrong, namelen = %d\n", static_cast<int>(total));
            return -1;
        }
        if (!implied)
            out[n++] = static_cast<oid>(var->val_len);
        for (size_t i = 0; i < var->val_len; ++i)
            out[n++] = var->val.string[i];
        return static_cast<int>(n);
    }
    case ASN_OBJECT_ID:
    case ASN_PRIV_IMPLIED_OBJECT_ID: {
        const bool implied = var->type == ASN_PRIV_IMPLIED_OBJECT_ID;
        const size_t count = var->val_len / sizeof(oid);
        const size_t total = count + (implied ? 0 : 1);
        if (total > VARLUNE_MAX_OID_LEN) {
            snmp_log(LOG_ERR, "Something terribly wrong, namelen = %d\n", static_cast<int>(total));
            return -1;
        }
        if (!implied)
            out[n++] = static_cast<oid>(count);
        if (count)
            std::memcpy(out + n, var->val.objid, count * sizeof(oid));
        return static_cast<int>(n + count);
    }
    default:
        VARLUNE_DEBUGMSGTL("header_complex_generate_varoid", "invalid asn type: %d\n", var->type);
        return -1;
    }
}

header_complex_entry *add_by_indexes(header_complex_entry **head, varlune_varbind *index,
                                     void *data, int refuse) {
    oid name[VARLUNE_MAX_OID_LEN];
    size_t len = 0;
    header_complex_entry *added = nullptr;
    if (header_complex_generate_oid(name, &len, nullptr, 0, index) == 0)
        added = header_complex_add_data_by_oid(head, name, len, data, refuse);
    snmp_free_varbind(index);
    return added;
}

} // namespace

extern "C" {

int header_complex_generate_varoid(varlune_varbind *var) noexcept {
    if (!var)
        return -1;
    oid encoded[VARLUNE_MAX_OID_LEN];
    const int n = encode_value(var, encoded);
    if (n < 0)
        return -1;
    return snmp_set_var_objid(var, encoded, static_cast<size_t>(n)) == 0 ? 0 : -1;
}

int header_complex_generate_oid(oid *name, size_t *length, const oid *prefix, size_t prefix_len,
                                varlune_varbind *data) noexcept {
    if (!name || !length || prefix_len > VARLUNE_MAX_OID_LEN)
        return -1;
    size_t at = 0;
    if (prefix && prefix_len) {
        std::memcpy(name, prefix, prefix_len * sizeof(oid));
        at = prefix_len;
    }
    for (varlune_varbind *var = data; var; var = var->next) {
        oid encoded[VARLUNE_MAX_OID_LEN];
        const int n = encode_value(var, encoded);
        if (n < 0)
            return -1;
        if (at + static_cast<size_t>(n) > VARLUNE_MAX_OID_LEN) {
            snmp_log(LOG_ERR, "Something terribly wrong, namelen = %d\n",
                     static_cast<int>(at + static_cast<size_t>(n)));
            return -1;
        }
        if (snmp_set_var_objid(var, encoded, static_cast<size_t>(n)) != 0)
            return -1;
        std::memcpy(name + at, encoded, static_cast<size_t>(n) * sizeof(oid));
        at += static_cast<size_t>(n);
    }
    *length = at;
    return 0;
}

int header_complex_parse_oid(const oid *index, size_t index_len, varlune_varbind *data) noexcept {
    for (varlune_varbind *var = data; var; var = var->next) {
        if (index_len == 0 || !index)
            return -1;
        if (is_integer_type(var->type)) {
            if (var->type == ASN_INTEGER) {
                const int32_t v = static_cast<int32_t>(index[0]);
                if (snmp_set_var_value(var, &v, sizeof v) != 0)
                    return -1;
            } else {
                const uint32_t v = index[0];
                if (snmp_set_var_value(var, &v, sizeof v) != 0)
                    return -1;
            }
            ++index;
            --index_len;
            continue;
        }
        switch (var->type) {
        case ASN_OCTET_STR:
        case ASN_OPAQUE:
        case ASN_PRIV_IMPLIED_OCTET_STR: {
            size_t n = index_len;
            if (var->type != ASN_PRIV_IMPLIED_OCTET_STR) {
                n = index[0];
                ++index;
                --index_len;
                if (n > index_len)
                    return -1;
            }
            u_char bytes[VARLUNE_MAX_OID_LEN];
            for (size_t i = 0; i < n; ++i) {
                // A sub-identifier that is no byte is no string index.
                if (index[i] > max_byte)
                    return -1;
                bytes[i] = static_cast<u_char>(index[i]);
            }
            if (snmp_set_var_value(var, n ? bytes : nullptr, n) != 0)
                return -1;
            index += n;
            index_len -= n;
            break;
        }
        case ASN_OBJECT_ID:
        case ASN_PRIV_IMPLIED_OBJECT_ID: {
            size_t n = index_len;
            if (var->type == ASN_OBJECT_ID) {
                n = index[0];
                ++index;
                --index_len;
                if (n > index_len)
                    return -1;
            }
            if (snmp_set_var_value(var, n ? index : nullptr, n * sizeof(oid)) != 0)
                return -1;
            index += n;
            index_len -= n;
            break;
        }
        default:
            return -1;
        }
    }
    return index_len == 0 ? 0 : -1;
}

header_complex_entry *header_complex_add_data_by_oid(header_complex_entry **head, const oid *index,
                                                     size_t index_len, void *data,
                                                     int refuse_duplicates) noexcept {
    if (!head || (!index && index_len) || index_len > VARLUNE_MAX_OID_LEN)
        return nullptr;
    header_complex_entry *before = nullptr;
    for (header_complex_entry *e = *head; e; e = e->next) {
        const int cmp = snmp_oid_compare(e->name, e->namelen, index, index_len);
        if (cmp > 0)
            break;
        if (cmp == 0) {
            snmp_log(LOG_WARNING, "header_complex_add_data_by_oid with duplicate index.\n");
            if (refuse_duplicates)
                return nullptr;
        }
        before = e;
    }
    auto *entry = static_cast<header_complex_entry *>(varlune_malloc(sizeof(header_complex_entry)));
    if (!entry)
        return nullptr;
    entry->name = static_cast<oid *>(varlune_malloc(index_len ? index_len * sizeof(oid) : 1));
    if (!entry->name) {
        varlune_free(entry);
        return nullptr;
    }
    if (index_len)
        std::memcpy(entry->name, index, index_len * sizeof(oid));
    entry->namelen = index_len;
    entry->data = data;
    entry->prev = before;
    entry->next = before ? before->next : *head;
    if (entry->next)
        entry->next->prev = entry;
    if (before)
        before->next = entry;
    else
        *head = entry;
    return entry;
}

header_complex_entry *header_complex_add_by_indexes(header_complex_entry **head,
                                                    varlune_varbind *index, void *data) noexcept {
    return add_by_indexes(head, index, data, 0);
}

header_complex_entry *header_complex_maybe_add_by_indexes(header_complex_entry **head,
                                                          varlune_varbind *index, void *data,
                                                          int refuse_duplicates) noexcept {
    return add_by_indexes(head, index, data, refuse_duplicates);
}

void *header_complex_get_by_indexes(header_complex_entry *head, varlune_varbind *index) noexcept {
    oid name[VARLUNE_MAX_OID_LEN];
    size_t len = 0;
    if (header_complex_generate_oid(name, &len, nullptr, 0, index) != 0)
        return nullptr;
    for (header_complex_entry *e = head; e; e = e->next)
        if (snmp_oid_compare(e->name, e->namelen, name, len) == 0)
            return e->data;
    return nullptr;
}

header_complex_entry *header_complex_find_by_data(header_complex_entry *head,
                                                  const void *data) noexcept {
    for (header_complex_entry *e = head; e; e = e->next)
        if (e->data == data)
            return e;
    return nullptr;
}

void *header_complex_extract_entry(header_complex_entry **head,
                                   header_complex_entry *entry) noexcept {
    if (!entry) {
        snmp_log(LOG_ERR, "Null pointer asked to be extracted\n");
        return nullptr;
    }
    if (entry->prev)
        entry->prev->next = entry->next;
    else if (head && *head == entry)
        *head = entry->next;
    if (entry->next)
        entry->next->prev = entry->prev;
    void *data = entry->data;
    varlune_free(entry->name);
    varlune_free(entry);
    return data;
}

void *header_complex_lookup(header_complex_entry *head, varlune_old_api_var *vp, oid *name,
                            size_t *length, int exact, size_t *var_len,
                            WriteMethod **write_method) noexcept {
    if (var_len)
        *var_len = sizeof(int32_t);
    if (write_method)
        *write_method = nullptr;
    if (!name || !length)
        return nullptr;
    const size_t base = vp ? vp->namelen : 0;
    if (base > VARLUNE_MAX_OID_LEN)
        return nullptr;
    oid full[VARLUNE_MAX_OID_LEN];
    if (base)
        std::memcpy(full, vp->name, base * sizeof(oid));
    for (header_complex_entry *e = head; e; e = e->next) {
        if (base + e->namelen > VARLUNE_MAX_OID_LEN)
            continue;
        std::memcpy(full + base, e->name, e->namelen * sizeof(oid));
        const size_t full_len = base + e->namelen;
        const int cmp = snmp_oid_compare(name, *length, full, full_len);
        if ((exact && cmp == 0) || (!exact && cmp < 0)) {
            std::memcpy(name, full, full_len * sizeof(oid));
            *length = full_len;
            return e->data;
        }
    }
    return nullptr;
}

} // extern "C"
