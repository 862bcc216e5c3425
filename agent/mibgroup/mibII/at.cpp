// The address-translation table (1.3.6.1.2.1.3.1.1) from the system's ARP
// table, read again at every request. Its value and write functions serve
// the ipNetToMediaTable as well, which the ip module registers; the two are
// told apart by the seventh sub-identifier of the variable (3 for this
// table), and only the ipNetToMediaTable is writable.
#include <cstdio>
#include <cstring>
#include <vector>

#include <varlune/agent/agent.h>
#include <varlune/debug.h>
#include <varlune/logging.h>
#include <varlune/snmp_errors.h>

#include "mibII_internal.h"
#include "mibgroup/mib_module_inits.h"
#include "mibgroup/write_column.h"
#include "netinfo.h"

namespace {

using varlune::agent::integer_of;

constexpr oid kAtEntry[] = {1, 3, 6, 1, 2, 1, 3, 1, 1};
constexpr size_t kAtLen = 16;    // column.ifIndex.1.a.b.c.d
constexpr size_t kMediaLen = 15; // column.ifIndex.a.b.c.d

typedef VARLUNE_OLD_API_VAR_DECL(1) variable1;

// The SET state: the row being set, a copy to undo with, and whether the
// request creates the row.
struct ArpSetState {
    vl_ipnet_row row{};
    bool have_row = false;
    vl_ipnet_row saved{};
    bool have_saved = false;
    bool create = false;
};
ArpSetState arp_set;

void free_rows() {
    arp_set.have_row = false;
    arp_set.have_saved = false;
}

// Changes the system's entry for the SET row; a failure answers with
// commitFailed.
bool set_entry(const vl_ipnet_row &r) {
    return vl_net_arp_set(r) == vl_netinfo_ok;
}

} // namespace

namespace mibII {
void registration_failed(const char *label, int rc) {
    if (rc != MIB_REGISTERED_OK)
        VARLUNE_DEBUGMSGTL("register_mib", "%s registration failed\n", label);
}
} // namespace mibII

extern "C" {

u_char *var_atEntry(struct varlune_old_api_var_s *vp, oid *name, size_t *length, int exact,
                    size_t *var_len, WriteMethod **write_method) noexcept {
    static int32_t long_return;
    static uint32_t addr_return;
    static u_char phys_return[vl_phys_addr_max];
    try {
        const bool at = vp->namelen > 6 && vp->name[6] == 3;
        const size_t inst_len = at ? kAtLen : kMediaLen;
        std::vector<vl_ipnet_row> rows;
        oid candidate[VARLUNE_MAX_OID_LEN];
        std::memcpy(candidate, vp->name, vp->namelen * sizeof(oid));
        const size_t prefix = vp->namelen;
        const vl_ipnet_row *found = nullptr;
        if (prefix + 6 <= VARLUNE_MAX_OID_LEN && vl_net_arp_table(rows) == vl_netinfo_ok) {
            for (const auto &r : rows) {
                size_t n = prefix;
                candidate[n++] = r.if_index;
                if (at)
                    candidate[n++] = 1;
                mibII::address_octets(r.addr, candidate + n);
                n += 4;
                const int cmp = snmp_oid_compare(candidate, n, name, *length);
                if ((exact && cmp == 0) || (!exact && cmp > 0)) {
                    found = &r;
                    std::memcpy(name, candidate, n * sizeof(oid));
                    *length = n;
                    break;
                }
            }
        }
        if (!at)
            *write_method = write_arp;
        if (found == nullptr) {
            // A SET of a row the system does not have yet: build it from the
            // instance, as a static entry without a physical address.
            if (exact && *length == inst_len && !at) {
                arp_set.row = vl_ipnet_row{};
                arp_set.row.if_index = uint32_t(name[10]);
                arp_set.row.addr = mibII::address_from(name + 11);
                arp_set.row.type = 4;
                arp_set.have_row = true;
                arp_set.create = true;
            }
            return nullptr;
        }
        arp_set.row = *found;
        arp_set.have_row = true;
        arp_set.create = false;
        switch (vp->magic) {
        case 0:
            long_return = int32_t(found->if_index);
            *var_len = sizeof long_return;
            return reinterpret_cast<u_char *>(&long_return);
        case 1:
            std::memcpy(phys_return, found->phys, found->phys_len);
            *var_len = found->phys_len;
            return phys_return;
        case 2:
            addr_return = found->addr;
            *var_len = sizeof addr_return;
            return reinterpret_cast<u_char *>(&addr_return);
        case 3:
            long_return = int32_t(found->type);
            *var_len = sizeof long_return;
            return reinterpret_cast<u_char *>(&long_return);
        default:
            VARLUNE_DEBUGMSGTL("snmpd", "unknown sub-id %d in var_atEntry\n", int(vp->magic));
            return nullptr;
        }
    } catch (...) {
        return nullptr;
    }
}

int write_arp(int action, u_char *var_val, u_char var_val_type, size_t var_val_len, u_char *,
              oid *name, size_t name_len) noexcept {
    const bool at = name_len > 6 && name[6] == 3;
    if (name_len != (at ? kAtLen : kMediaLen)) {
        snmp_log(LOG_ERR, "length error\n");
        return SNMP_ERR_NOCREATION;
    }
    // An address sub-identifier above 255 names no address: the row it
    // would make is not the row the manager named.
    if (!mibII::address_subids_valid(name + name_len - 4))
        return SNMP_ERR_NOCREATION;
    const oid column = name[9];
    const int32_t value = integer_of(var_val, var_val_len);
    switch (action) {
    case MODE_SET_RESERVE1:
        switch (column) {
        case 1:
            if (var_val_type != ASN_INTEGER) {
                snmp_log(LOG_ERR, "not integer\n");
                return SNMP_ERR_WRONGTYPE;
            }
            if (var_val_len > 4) {
                snmp_log(LOG_ERR, "bad length\n");
                return SNMP_ERR_WRONGLENGTH;
            }
            if (value < 0) {
                snmp_log(LOG_ERR, "invalid media ifIndex");
                return SNMP_ERR_WRONGVALUE;
            }
            break;
        case 2:
            if (var_val_type != ASN_OCTET_STR) {
                snmp_log(LOG_ERR, "not octet str");
                return SNMP_ERR_WRONGTYPE;
            }
            if (var_val_len != 6) {
                snmp_log(LOG_ERR, "not correct ipAddress length: %d", int(var_val_len));
                return SNMP_ERR_WRONGLENGTH;
            }
            break;
        case 3:
            if (var_val_type != ASN_IPADDRESS) {
                snmp_log(LOG_ERR, "not IP Address\n");
                return SNMP_ERR_WRONGTYPE;
            }
            // Every four-octet address is one the table can hold.
            if (var_val_len != 4) {
                snmp_log(LOG_ERR, "bad length\n");
                return SNMP_ERR_WRONGLENGTH;
            }
            break;
        case 4:
            if (var_val_type != ASN_INTEGER) {
                snmp_log(LOG_ERR, "not integer\n");
                return SNMP_ERR_WRONGTYPE;
            }
            if (value < 1 || value > 4) {
                snmp_log(LOG_ERR, "invalid media type");
                return SNMP_ERR_WRONGVALUE;
            }
            if (var_val_len > 4) {
                snmp_log(LOG_ERR, "bad length\n");
                return SNMP_ERR_WRONGLENGTH;
            }
            break;
        default:
            return SNMP_ERR_NOTWRITABLE;
        }
        break;
    case MODE_SET_RESERVE2:
        if (arp_set.have_row && !arp_set.have_saved) {
            arp_set.saved = arp_set.row;
            arp_set.have_saved = true;
        }
        break;
    case MODE_SET_ACTION: {
        if (!arp_set.have_row)
            return SNMP_ERR_GENERR;
        vl_ipnet_row &r = arp_set.row;
        switch (column) {
        case 1: {
            const uint32_t old = r.if_index;
            r.if_index = uint32_t(value);
            if (!arp_set.create && !set_entry(r)) {
                r.if_index = old;
                return SNMP_ERR_COMMITFAILED;
            }
            break;
        }
        case 2:
            std::memcpy(r.phys, var_val, 6);
            r.phys_len = 6;
            if (!arp_set.create && !set_entry(r))
                return SNMP_ERR_COMMITFAILED;
            break;
        case 3: {
            vl_ipnet_row old = r;
            std::memcpy(&r.addr, var_val, 4);
            if (!arp_set.create) {
                if (!set_entry(r)) {
                    r.addr = old.addr;
                    return SNMP_ERR_COMMITFAILED;
                }
                old.type = 2;
                if (!set_entry(old)) {
                    snmp_log(LOG_ERR, "Failed in ACTION, while deleting old row \n");
                    return SNMP_ERR_COMMITFAILED;
                }
            }
            break;
        }
        case 4:
            r.type = uint32_t(value);
            if (!arp_set.create && !set_entry(r))
                return SNMP_ERR_COMMITFAILED;
            break;
        default:
            return SNMP_ERR_NOTWRITABLE;
        }
        break;
    }
    case MODE_SET_COMMIT:
        if (arp_set.create && arp_set.have_row) {
            if (arp_set.row.phys_len == 0) {
                snmp_log(LOG_ERR, "Can't create new entry without physical address\n");
                arp_set.create = false;
                free_rows();
                return SNMP_ERR_WRONGVALUE;
            }
            const uint32_t rc = vl_net_arp_create(arp_set.row);
            arp_set.create = false;
            if (rc != vl_netinfo_ok) {
                snmp_log(LOG_ERR, "Inside COMMIT: CreateIpNetEntry failed, status %lu\n",
                         static_cast<unsigned long>(rc));
                free_rows();
                return SNMP_ERR_COMMITFAILED;
            }
        }
        free_rows();
        break;
    case MODE_SET_FREE:
        free_rows();
        break;
    case MODE_SET_UNDO:
        if (arp_set.have_saved) {
            int ret = SNMP_ERR_NOERROR;
            if (!arp_set.create) {
                const uint32_t rc = vl_net_arp_set(arp_set.saved);
                if (rc != vl_netinfo_ok) {
                    snmp_log(LOG_ERR, "Error in case UNDO, status : %lu\n",
                             static_cast<unsigned long>(rc));
                    ret = SNMP_ERR_UNDOFAILED;
                }
                if (arp_set.have_row && arp_set.row.addr != arp_set.saved.addr) {
                    vl_ipnet_row added = arp_set.row;
                    added.type = 2;
                    const uint32_t rc2 = vl_net_arp_set(added);
                    if (rc2 != vl_netinfo_ok) {
                        snmp_log(LOG_ERR, "Error while deleting added row, status : %lu\n",
                                 static_cast<unsigned long>(rc2));
                        ret = SNMP_ERR_UNDOFAILED;
                    }
                }
            }
            free_rows();
            return ret;
        }
        break;
    default:
        break;
    }
    return SNMP_ERR_NOERROR;
}

void init_at(void) noexcept {
    static variable1 at_variables[] = {
        {0, ASN_INTEGER, 1, var_atEntry, 1, {1}},
        {1, ASN_OCTET_STR, 1, var_atEntry, 1, {2}},
        {2, ASN_IPADDRESS, 1, var_atEntry, 1, {3}},
    };
    const int rc = register_mib_variables(
        "mibII/at", reinterpret_cast<varlune_old_api_var *>(at_variables), sizeof(variable1),
        sizeof at_variables / sizeof at_variables[0], kAtEntry, sizeof kAtEntry / sizeof(oid));
    mibII::registration_failed("mibII/at", rc);
}

} // extern "C"
