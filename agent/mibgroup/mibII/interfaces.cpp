// The interfaces group (1.3.6.1.2.1.2): ifNumber and the ifTable from the
// system's interface table, read again at every request; ifAdminStatus can
// be set.
#include <cstring>
#include <vector>

#include <varlune/agent/agent.h>
#include <varlune/agent/agent_sysORTable.h>
#include <varlune/logging.h>
#include <varlune/snmp_errors.h>

#include "mibII_internal.h"
#include "mibgroup/mib_module_inits.h"
#include "netinfo.h"

namespace {

constexpr oid kInterfaces[] = {1, 3, 6, 1, 2, 1, 2};
constexpr oid kIfMib[] = {1, 3, 6, 1, 2, 1, 31};

typedef VARLUNE_OLD_API_VAR_DECL(3) variable3;

enum : u_char { IFNUMBER = 0, IFADMINSTATUS = 7, IFSPECIFIC = 22 };

// The admin status a SET will write, and the one before it for UNDO.
uint32_t pending_admin_status = 0;
uint32_t previous_admin_status = 0;

int write_ifAdminStatus(int action, u_char *var_val, u_char var_val_type, size_t var_val_len,
                        u_char *, oid *name, size_t name_len) noexcept {
    int32_t value = 0;
    if (var_val != nullptr && var_val_len == sizeof value)
        std::memcpy(&value, var_val, sizeof value);
    switch (action) {
    case MODE_SET_RESERVE1:
        if (var_val_type != ASN_INTEGER) {
            snmp_log(LOG_ERR, "not integer\n");
            return SNMP_ERR_WRONGTYPE;
        }
        if (var_val_len > 4) {
            snmp_log(LOG_ERR, "bad length\n");
            return SNMP_ERR_WRONGLENGTH;
        }
        if (value != 1 && value != 2) {
            snmp_log(LOG_ERR, "not supported admin state\n");
            return SNMP_ERR_WRONGVALUE;
        }
        break;
    case MODE_SET_ACTION:
        previous_admin_status = pending_admin_status;
        pending_admin_status = uint32_t(value);
        break;
    case MODE_SET_COMMIT: {
        vl_if_row row{};
        row.index = name_len > 0 ? uint32_t(name[name_len - 1]) : 0;
        row.admin_status = pending_admin_status;
        if (vl_net_if_set(row) != vl_netinfo_ok) {
            snmp_log(LOG_ERR,
                     "Error in writeIfEntry case COMMIT with index: %lu & adminStatus %lu\n",
                     static_cast<unsigned long>(row.index),
                     static_cast<unsigned long>(row.admin_status));
            return SNMP_ERR_COMMITFAILED;
        }
        break;
    }
    case MODE_SET_UNDO:
        pending_admin_status = previous_admin_status;
        break;
    default:
        break;
    }
    return SNMP_ERR_NOERROR;
}

} // namespace

extern "C" {

u_char *var_interfaces(struct varlune_old_api_var_s *vp, oid *name, size_t *length, int exact,
                       size_t *var_len, WriteMethod **write_method) noexcept {
    static int32_t long_return;
    static uint32_t ulong_return;
    static u_char text_return[vl_if_descr_max];
    static oid zero_oid[2] = {0, 0};
    try {
        if (vp->magic == IFNUMBER) {
            if (header_generic(vp, name, length, exact, var_len, write_method) != 0)
                return nullptr;
            uint32_t count = 0;
            if (vl_net_if_count(&count) != vl_netinfo_ok)
                return nullptr;
            long_return = int32_t(count);
            *var_len = sizeof long_return;
            return reinterpret_cast<u_char *>(&long_return);
        }
        std::vector<vl_if_row> rows;
        if (vl_net_if_table(rows) != vl_netinfo_ok || vp->namelen >= VARLUNE_MAX_OID_LEN)
            return nullptr;
        oid candidate[VARLUNE_MAX_OID_LEN];
        std::memcpy(candidate, vp->name, vp->namelen * sizeof(oid));
        const size_t n = vp->namelen + 1u;
        const vl_if_row *found = nullptr;
        for (const auto &r : rows) {
            candidate[vp->namelen] = r.index;
            const int cmp = snmp_oid_compare(candidate, n, name, *length);
            if ((exact && cmp == 0) || (!exact && cmp > 0)) {
                found = &r;
                break;
            }
        }
        if (found == nullptr)
            return nullptr;
        std::memcpy(name, candidate, n * sizeof(oid));
        *length = n;
        vl_if_row row{};
        if (vl_net_if_entry(found->index, row) != vl_netinfo_ok)
            return nullptr;
        pending_admin_status = row.admin_status;
        *var_len = sizeof(uint32_t);
        const uint32_t counters[] = {row.in_octets,    row.in_ucast,  row.in_nucast,
                                     row.in_discards,  row.in_errors, row.in_unknown_protos,
                                     row.out_octets,   row.out_ucast, row.out_nucast,
                                     row.out_discards, row.out_errors};
        switch (vp->magic) {
        case 1:
            long_return = int32_t(row.index);
            return reinterpret_cast<u_char *>(&long_return);
        case 2:
            std::memcpy(text_return, row.descr, row.descr_len);
            *var_len = row.descr_len;
            return text_return;
        case 3:
            long_return = int32_t(row.type);
            return reinterpret_cast<u_char *>(&long_return);
        case 4:
            long_return = int32_t(row.mtu);
            return reinterpret_cast<u_char *>(&long_return);
        case 5:
            ulong_return = row.speed;
            return reinterpret_cast<u_char *>(&ulong_return);
        case 6:
            std::memcpy(text_return, row.phys, row.phys_len);
            *var_len = row.phys_len;
            return text_return;
        case IFADMINSTATUS:
            *write_method = write_ifAdminStatus;
            long_return = int32_t(row.admin_status);
            return reinterpret_cast<u_char *>(&long_return);
        case 8:
            long_return = row.oper_status == vl_if_oper_operational ? 1 : 2;
            return reinterpret_cast<u_char *>(&long_return);
        case 9:
            ulong_return = 0;
            return reinterpret_cast<u_char *>(&ulong_return);
        case 21:
            ulong_return = row.out_qlen;
            return reinterpret_cast<u_char *>(&ulong_return);
        case IFSPECIFIC:
            *var_len = sizeof zero_oid;
            return reinterpret_cast<u_char *>(zero_oid);
        default:
            if (vp->magic >= 10 && vp->magic <= 20) {
                ulong_return = counters[vp->magic - 10];
                return reinterpret_cast<u_char *>(&ulong_return);
            }
            return nullptr;
        }
    } catch (...) {
        return nullptr;
    }
}

void init_interfaces(void) noexcept {
    constexpr uint16_t ro = 1, rw = 2;
    static variable3 interfaces_variables[] = {
        {IFNUMBER, ASN_INTEGER, ro, var_interfaces, 1, {1}},
        {1, ASN_INTEGER, ro, var_interfaces, 3, {2, 1, 1}},
        {2, ASN_OCTET_STR, ro, var_interfaces, 3, {2, 1, 2}},
        {3, ASN_INTEGER, ro, var_interfaces, 3, {2, 1, 3}},
        {4, ASN_INTEGER, ro, var_interfaces, 3, {2, 1, 4}},
        {5, ASN_GAUGE, ro, var_interfaces, 3, {2, 1, 5}},
        {6, ASN_OCTET_STR, ro, var_interfaces, 3, {2, 1, 6}},
        {IFADMINSTATUS, ASN_INTEGER, rw, var_interfaces, 3, {2, 1, 7}},
        {8, ASN_INTEGER, ro, var_interfaces, 3, {2, 1, 8}},
        {9, ASN_TIMETICKS, ro, var_interfaces, 3, {2, 1, 9}},
        {10, ASN_COUNTER, ro, var_interfaces, 3, {2, 1, 10}},
        {11, ASN_COUNTER, ro, var_interfaces, 3, {2, 1, 11}},
        {12, ASN_COUNTER, ro, var_interfaces, 3, {2, 1, 12}},
        {13, ASN_COUNTER, ro, var_interfaces, 3, {2, 1, 13}},
        {14, ASN_COUNTER, ro, var_interfaces, 3, {2, 1, 14}},
        {15, ASN_COUNTER, ro, var_interfaces, 3, {2, 1, 15}},
        {16, ASN_COUNTER, ro, var_interfaces, 3, {2, 1, 16}},
        {17, ASN_COUNTER, ro, var_interfaces, 3, {2, 1, 17}},
        {18, ASN_COUNTER, ro, var_interfaces, 3, {2, 1, 18}},
        {19, ASN_COUNTER, ro, var_interfaces, 3, {2, 1, 19}},
        {20, ASN_COUNTER, ro, var_interfaces, 3, {2, 1, 20}},
        {21, ASN_GAUGE, ro, var_interfaces, 3, {2, 1, 21}},
        {IFSPECIFIC, ASN_OBJECT_ID, ro, var_interfaces, 3, {2, 1, 22}},
    };
    const int rc = register_mib_variables(
        "mibII/interfaces", reinterpret_cast<varlune_old_api_var *>(interfaces_variables),
        sizeof(variable3), sizeof interfaces_variables / sizeof interfaces_variables[0],
        kInterfaces, sizeof kInterfaces / sizeof(oid));
    mibII::registration_failed("mibII/interfaces", rc);
    agent_sysORTable_register_local(
        kIfMib, sizeof kIfMib / sizeof(oid),
        "The MIB module to describe generic objects for network interface sub-layers");
}

} // extern "C"
