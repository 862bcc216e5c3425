// What the notification table's send road asks of the filter and log
// modules (each hook stays null while its module is not loaded), and the
// pieces the notification tables share.
#pragma once

#include <cstring>
#include <map>
#include <memory>
#include <string>

#include <varlune/agent/old_api.h>
#include <varlune/asn1.h>
#include <varlune/oid.h>
#include <varlune/pdu.h>

namespace varlune::agent::notify {

// 1 when the notification must not go to targets of this params row.
extern int (*filter_check)(const char *params_name, varlune_pdu *pdu);
// The profile name of an active profile row for the params name; false
// when there is none.
extern bool (*profile_of)(const std::string &params_name, std::string &profile);
// Records a notification that went out.
extern void (*log_notification)(varlune_pdu *pdu);

// The value of an INTEGER column a set carries; false with the error to
// give back when it is of another type or length.
inline bool int_value(u_char type, size_t len, u_char *val, int32_t &out, int &err) {
    if (type != ASN_INTEGER || val == nullptr) {
        err = SNMP_ERR_WRONGTYPE;
        return false;
    }
    if (len != sizeof(int32_t)) {
        err = SNMP_ERR_WRONGLENGTH;
        return false;
    }
    std::memcpy(&out, val, sizeof out);
    return true;
}

// The row a request names in a table indexed by the row name's bytes: the
// named row (exact) or the first after it, whose instance then goes into
// name. Null when there is none.
template <typename Row>
Row *name_indexed_row(std::map<std::string, std::unique_ptr<Row>> &rows,
                      const varlune_old_api_var *vp, oid *name, size_t *length, int exact) {
    oid inst[VARLUNE_MAX_OID_LEN];
    size_t inst_len = 0;
    for (auto &kv : rows) {
        // A name (from a directive) too long for an instance OID has no
        // instance to answer for.
        if (vp->namelen + kv.first.size() > VARLUNE_MAX_OID_LEN)
            continue;
        std::memcpy(inst, vp->name, vp->namelen * sizeof(oid));
        inst_len = vp->namelen;
        for (unsigned char c : kv.first)
            inst[inst_len++] = c;
        const int cmp = snmp_oid_compare(inst, inst_len, name, *length);
        if (exact ? cmp == 0 : cmp > 0) {
            if (!exact) {
                std::memcpy(name, inst, inst_len * sizeof(oid));
                *length = inst_len;
            }
            return kv.second.get();
        }
    }
    return nullptr;
}

} // namespace varlune::agent::notify
