// The IP group (1.3.6.1.2.1.4): its scalars from a 5-second cache of the
// system's IP statistics, the address table, the route table (writable) and
// the ipNetToMediaTable, whose value and write functions are the
// address-translation module's.
#include <cstring>
#include <vector>

#include <varlune/agent/agent.h>
#include <varlune/agent/agent_sysORTable.h>
#include <varlune/agent/scalar_group.h>
#include <varlune/logging.h>
#include <varlune/snmp_errors.h>
#include <varlune/tools.h>

#include "mib_modules_internal.h"
#include "mibII_internal.h"
#include "mibgroup/mib_module_inits.h"
#include "mibgroup/write_column.h"
#include "netinfo.h"

namespace {

using varlune::agent::integer_of;

constexpr oid kIp[] = {1, 3, 6, 1, 2, 1, 4};
constexpr size_t kIpLen = sizeof kIp / sizeof(oid);
constexpr oid kIpAddrEntry[] = {1, 3, 6, 1, 2, 1, 4, 20, 1};
constexpr oid kIpRouteEntry[] = {1, 3, 6, 1, 2, 1, 4, 21, 1};
constexpr oid kIpMediaEntry[] = {1, 3, 6, 1, 2, 1, 4, 22, 1};
constexpr size_t kEntryInstanceLen = 14; // column.a.b.c.d
constexpr int kRouteCacheSeconds = 5;

typedef VARLUNE_OLD_API_VAR_DECL(1) variable1;

vl_ip_stats ip_stats{};
bool ip_stats_valid = false;

int load_ip_stats(varlune_cache *, void *) {
    ip_stats_valid = vl_net_ip_stats(ip_stats) == vl_netinfo_ok;
    return ip_stats_valid ? 0 : -1;
}
void free_ip_stats(varlune_cache *, void *) {
    ip_stats = vl_ip_stats{};
    ip_stats_valid = false;
}

bool ip_value(oid column, u_char &type, uint32_t &value) {
    const vl_ip_stats &s = ip_stats;
    const uint32_t counters[] = {
        s.in_receives, s.in_hdr_errors, s.in_addr_errors, s.forw_datagrams, s.in_unknown_protos,
        s.in_discards, s.in_delivers,   s.out_requests,   s.out_discards,   s.out_no_routes};
    const uint32_t reasm[] = {s.reasm_reqds, s.reasm_oks,  s.reasm_fails,
                              s.frag_oks,    s.frag_fails, s.frag_creates};
    type = ASN_COUNTER;
    switch (column) {
    case 1:
        type = ASN_INTEGER;
        value = s.forwarding;
        return true;
    case 2:
        type = ASN_INTEGER;
        value = s.default_ttl;
        return true;
    case 13:
        type = ASN_INTEGER;
        value = s.reasm_timeout;
        return true;
    case 23:
        value = s.routing_discards;
        return true;
    default:
        if (column >= 3 && column <= 12) {
            value = counters[column - 3];
            return true;
        }
        if (column >= 14 && column <= 19) {
            value = reasm[column - 14];
            return true;
        }
        return false;
    }
}

int ip_handler(varlune_mib_handler *, varlune_handler_registration *,
               varlune_agent_request_info *reqinfo, varlune_request_info *requests) noexcept {
    return mibII::answer_stats("mibII/ip", reqinfo, requests, kIpLen, ip_stats_valid, ip_value);
}

// ---- ipAddrTable -------------------------------------------------------------

u_char *var_ipAddrEntry(struct varlune_old_api_var_s *vp, oid *name, size_t *length, int exact,
                        size_t *var_len, WriteMethod **) noexcept {
    static int32_t long_return;
    static uint32_t addr_return;
    try {
        std::vector<vl_ipaddr_row> rows;
        if (vl_net_addr_table(rows) != vl_netinfo_ok || vp->namelen + 4u > VARLUNE_MAX_OID_LEN)
            return nullptr;
        oid candidate[VARLUNE_MAX_OID_LEN];
        std::memcpy(candidate, vp->name, vp->namelen * sizeof(oid));
        const size_t n = vp->namelen + 4u;
        for (const auto &r : rows) {
            mibII::address_octets(r.addr, candidate + vp->namelen);
            const int cmp = snmp_oid_compare(candidate, n, name, *length);
            if (!((exact && cmp == 0) || (!exact && cmp > 0)))
                continue;
            std::memcpy(name, candidate, n * sizeof(oid));
            *length = n;
            *var_len = 4;
            switch (vp->magic) {
            case 1:
                addr_return = r.addr;
                return reinterpret_cast<u_char *>(&addr_return);
            case 2:
                long_return = int32_t(r.if_index);
                break;
            case 3:
                addr_return = r.mask;
                return reinterpret_cast<u_char *>(&addr_return);
            case 4:
                long_return = int32_t(r.bcast);
                break;
            case 5:
                long_return = int32_t(r.reasm_size);
                break;
            default:
                return nullptr;
            }
            return reinterpret_cast<u_char *>(&long_return);
        }
        return nullptr;
    } catch (...) {
        return nullptr;
    }
}

// ---- ipRouteTable ------------------------------------------------------------

struct RouteCache {
    std::vector<vl_route_row> rows;
    bool loaded = false;
    long read_at = 0;
};
RouteCache route_cache;

// The SET state of the route table: the row being set, a copy of it, the
// create flag and which of the key columns the request changed.
struct RouteSetState {
    vl_route_row row{};
    bool have_row = false;
    vl_route_row saved{};
    bool have_saved = false;
    bool create = false;
    bool dest_changed = false, if_changed = false, metric_changed = false, hop_changed = false,
         mask_changed = false;
};
RouteSetState route_set;

void route_free() {
    route_set.have_row = false;
    route_set.have_saved = false;
    route_set.dest_changed = route_set.if_changed = route_set.metric_changed =
        route_set.hop_changed = route_set.mask_changed = false;
}

long monotonic_seconds() {
    struct timeval tv {};
    varlune_get_monotonic_clock(&tv);
    return long(tv.tv_sec);
}

int write_rte(int action, u_char *var_val, u_char var_val_type, size_t var_val_len, u_char *,
              oid *name, size_t name_len) noexcept;

u_char *var_ipRouteEntry(struct varlune_old_api_var_s *vp, oid *name, size_t *length, int exact,
                         size_t *var_len, WriteMethod **write_method) noexcept {
    static int32_t long_return;
    static uint32_t addr_return;
    static oid zero_oid[2] = {0, 0};
    try {
        const long now = monotonic_seconds();
        if (!route_cache.loaded || now - route_cache.read_at >= kRouteCacheSeconds) {
            route_cache.loaded = vl_net_route_table(route_cache.rows) == vl_netinfo_ok;
            if (!route_cache.loaded)
                route_cache.rows.clear();
            route_cache.read_at = now;
        }
        if (vp->namelen + 4u > VARLUNE_MAX_OID_LEN)
            return nullptr;
        oid candidate[VARLUNE_MAX_OID_LEN];
        std::memcpy(candidate, vp->name, vp->namelen * sizeof(oid));
        const size_t n = vp->namelen + 4u;
        const vl_route_row *found = nullptr;
        for (const auto &r : route_cache.rows) {
            mibII::address_octets(r.dest, candidate + vp->namelen);
            const int cmp = snmp_oid_compare(candidate, n, name, *length);
            if ((exact && cmp == 0) || (!exact && cmp > 0)) {
                found = &r;
                break;
            }
        }
        *write_method = write_rte;
        if (found == nullptr) {
            // Past the end: read the table afresh next time.
            route_cache.loaded = false;
            if (*length == kEntryInstanceLen) {
                route_set.row = vl_route_row{};
                route_set.row.dest = mibII::address_from(name + 10);
                route_set.row.proto = 3;
                route_set.have_row = true;
                route_set.create = true;
            }
            return nullptr;
        }
        std::memcpy(name, candidate, n * sizeof(oid));
        *length = n;
        route_set.create = false;
        route_set.row = *found;
        route_set.have_row = true;
        *var_len = 4;
        const vl_route_row &r = *found;
        switch (vp->magic) {
        case 1:
            addr_return = r.dest;
            return reinterpret_cast<u_char *>(&addr_return);
        case 2:
            long_return = int32_t(r.if_index);
            break;
        case 3:
            long_return = r.metric1;
            break;
        case 4:
            long_return = r.metric2;
            break;
        case 5:
            long_return = r.metric3;
            break;
        case 6:
            long_return = r.metric4;
            break;
        case 7:
            addr_return = r.next_hop;
            return reinterpret_cast<u_char *>(&addr_return);
        case 8:
            long_return = int32_t(r.type);
            break;
        case 9:
            long_return = int32_t(r.proto);
            break;
        case 10:
            long_return = int32_t(r.age);
            break;
        case 11:
            addr_return = r.mask;
            return reinterpret_cast<u_char *>(&addr_return);
        case 12:
            long_return = r.metric5;
            break;
        case 13:
            *var_len = sizeof zero_oid;
            return reinterpret_cast<u_char *>(zero_oid);
        default:
            return nullptr;
        }
        return reinterpret_cast<u_char *>(&long_return);
    } catch (...) {
        return nullptr;
    }
}

int write_rte(int action, u_char *var_val, u_char var_val_type, size_t var_val_len, u_char *,
              oid *name, size_t name_len) noexcept {
    if (name_len != kEntryInstanceLen) {
        snmp_log(LOG_ERR, "length error\n");
        return SNMP_ERR_NOCREATION;
    }
    // An address sub-identifier above 255 names no destination.
    if (!mibII::address_subids_valid(name + 10))
        return SNMP_ERR_NOCREATION;
    const oid column = name[9];
    const int32_t value = integer_of(var_val, var_val_len);
    uint32_t addr = 0;
    if (var_val != nullptr && var_val_len == 4)
        std::memcpy(&addr, var_val, 4);
    const bool address_column = column == 1 || column == 7 || column == 11;
    switch (action) {
    case MODE_SET_RESERVE1:
        if (address_column) {
            if (var_val_type != ASN_IPADDRESS) {
                snmp_log(LOG_ERR, "not right4");
                return SNMP_ERR_WRONGTYPE;
            }
            if (var_val_len != 4) {
                snmp_log(LOG_ERR, "incorrect ipAddress length");
                return SNMP_ERR_WRONGLENGTH;
            }
            break;
        }
        if (column == 9 || column == 13 || column < 1 || column > 13)
            return SNMP_ERR_NOTWRITABLE;
        if (var_val_type != ASN_INTEGER) {
            snmp_log(LOG_ERR, "not integer\n");
            return SNMP_ERR_WRONGTYPE;
        }
        if (var_val_len > 4) {
            snmp_log(LOG_ERR, "bad length\n");
            return SNMP_ERR_WRONGLENGTH;
        }
        switch (column) {
        case 2:
        case 10:
            if (value < 0) {
                snmp_log(LOG_ERR, "invalid ipRouteIfIndex\n");
                return SNMP_ERR_WRONGVALUE;
            }
            break;
        case 8:
            if (value < 2 || value > 4) {
                snmp_log(LOG_ERR, "invalid ipRouteType\n");
                return SNMP_ERR_WRONGVALUE;
            }
            break;
        default: // the metrics
            if (value < -1) {
                snmp_log(LOG_ERR, "not right1");
                return SNMP_ERR_WRONGVALUE;
            }
            break;
        }
        break;
    case MODE_SET_RESERVE2:
        if (route_set.have_row && !route_set.have_saved) {
            route_set.saved = route_set.row;
            route_set.have_saved = true;
        }
        break;
    case MODE_SET_ACTION: {
        vl_route_row &r = route_set.row;
        switch (column) {
        case 1:
            r.dest = addr;
            route_set.dest_changed = true;
            break;
        case 2:
            r.if_index = uint32_t(value);
            route_set.if_changed = true;
            break;
        case 3:
            r.metric1 = value;
            route_set.metric_changed = true;
            break;
        case 4:
            r.metric2 = value;
            break;
        case 5:
            r.metric3 = value;
            break;
        case 6:
            r.metric4 = value;
            break;
        case 7:
            r.next_hop = addr;
            route_set.hop_changed = true;
            break;
        case 8:
            r.type = uint32_t(value);
            break;
        case 10:
            r.age = uint32_t(value);
            break;
        case 11:
            r.mask = addr;
            route_set.mask_changed = true;
            break;
        case 12:
            r.metric5 = value;
            break;
        default:
            return SNMP_ERR_NOTWRITABLE;
        }
        break;
    }
    case MODE_SET_COMMIT: {
        int ret = SNMP_ERR_NOERROR;
        if (!route_set.have_row) {
            route_free();
            break;
        }
        if (!route_set.create) {
            if (vl_net_route_set(route_set.row) != vl_netinfo_ok) {
                snmp_log(LOG_ERR, "Can't set route table's row with specified value\n");
                ret = SNMP_ERR_COMMITFAILED;
            } else if ((route_set.dest_changed || route_set.hop_changed ||
                        route_set.mask_changed) &&
                       route_set.have_saved) {
                vl_route_row old = route_set.saved;
                old.type = 2;
                if (vl_net_route_set(old) != vl_netinfo_ok) {
                    snmp_log(LOG_ERR, "Set on ipRouteTable created new row, but failed to "
                                      "delete the old row\n");
                    ret = SNMP_ERR_GENERR;
                }
            }
        } else if (route_set.mask_changed && route_set.hop_changed && route_set.metric_changed &&
                   route_set.if_changed) {
            const uint32_t rc = vl_net_route_create(route_set.row);
            if (rc != vl_netinfo_ok) {
                snmp_log(LOG_ERR, "Inside COMMIT: CreateIpNetEntry failed, status %lu\n",
                         static_cast<unsigned long>(rc));
                ret = SNMP_ERR_COMMITFAILED;
            }
        } else {
            snmp_log(LOG_ERR,
                     "case COMMIT, can't create without index, mask, nextHop and metric\n");
            ret = SNMP_ERR_WRONGVALUE;
        }
        // The next read sees what the system made of it.
        route_cache.loaded = false;
        route_set.create = false;
        route_free();
        return ret;
    }
    case MODE_SET_FREE:
        route_free();
        break;
    case MODE_SET_UNDO:
        if (route_set.have_saved)
            route_set.row = route_set.saved;
        route_free();
        break;
    default:
        break;
    }
    return SNMP_ERR_NOERROR;
}

int ip_icmp_claims = 0;

// The old-style bridge marks a write method's error on its varbind, and at
// COMMIT the engine passes only commitFailed on from there. A new row that
// lacks a column is refused at COMMIT with wrongValue: this handler, in
// front of the bridge, answers the first varbind error of that phase as the
// chain's own result.
int commit_status_handler(varlune_mib_handler *handler, varlune_handler_registration *reginfo,
                          varlune_agent_request_info *reqinfo,
                          varlune_request_info *requests) noexcept {
    const int rc = varlune_call_next_handler(handler, reginfo, reqinfo, requests);
    if (rc != SNMP_ERR_NOERROR || reqinfo->mode != MODE_SET_COMMIT)
        return rc;
    for (varlune_request_info *r = requests; r != nullptr; r = r->next)
        if (r->status != SNMP_ERR_NOERROR)
            return r->status;
    return rc;
}

void report_commit_errors(const oid *entry, oid columns) {
    oid name[10];
    std::memcpy(name, entry, 9 * sizeof(oid));
    for (oid c = 1; c <= columns; ++c) {
        name[9] = c;
        varlune_subtree *s = subtree_find(name, 10, nullptr, "");
        if (s == nullptr || s->registration == nullptr ||
            snmp_oid_compare(s->registration->root_oid, s->registration->root_oid_len, name, 10) !=
                0)
            continue;
        varlune_mib_handler *h =
            varlune_handler_create("mibII/commit_status", commit_status_handler);
        if (h != nullptr && varlune_inject_handler(s->registration, h, nullptr) != SNMPERR_SUCCESS)
            varlune_handler_free(h);
    }
}

} // namespace

namespace mibII {
void claim_ip_icmp_entry() {
    static const oid ip_mib[] = {1, 3, 6, 1, 2, 1, 4};
    if (++ip_icmp_claims == 2)
        agent_sysORTable_register_local(ip_mib, sizeof ip_mib / sizeof(oid),
                                        "The MIB module for managing IP and ICMP implementations");
}
} // namespace mibII

extern "C" {

void init_ip(void) noexcept {
    constexpr uint16_t ro = 1, rw = 2;
    if (mibII::register_stats_group("ip", kIp, kIpLen, 1, 23, ip_handler, load_ip_stats,
                                    free_ip_stats) != MIB_REGISTERED_OK)
        return;

    static variable1 ipaddr_variables[] = {
        {1, ASN_IPADDRESS, ro, var_ipAddrEntry, 1, {1}},
        {2, ASN_INTEGER, ro, var_ipAddrEntry, 1, {2}},
        {3, ASN_IPADDRESS, ro, var_ipAddrEntry, 1, {3}},
        {4, ASN_INTEGER, ro, var_ipAddrEntry, 1, {4}},
        {5, ASN_INTEGER, ro, var_ipAddrEntry, 1, {5}},
    };
    static variable1 iproute_variables[] = {
        {1, ASN_IPADDRESS, rw, var_ipRouteEntry, 1, {1}},
        {2, ASN_INTEGER, rw, var_ipRouteEntry, 1, {2}},
        {3, ASN_INTEGER, rw, var_ipRouteEntry, 1, {3}},
        {4, ASN_INTEGER, rw, var_ipRouteEntry, 1, {4}},
        {5, ASN_INTEGER, rw, var_ipRouteEntry, 1, {5}},
        {6, ASN_INTEGER, rw, var_ipRouteEntry, 1, {6}},
        {7, ASN_IPADDRESS, rw, var_ipRouteEntry, 1, {7}},
        {8, ASN_INTEGER, rw, var_ipRouteEntry, 1, {8}},
        {9, ASN_INTEGER, ro, var_ipRouteEntry, 1, {9}},
        {10, ASN_INTEGER, rw, var_ipRouteEntry, 1, {10}},
        {11, ASN_IPADDRESS, rw, var_ipRouteEntry, 1, {11}},
        {12, ASN_INTEGER, rw, var_ipRouteEntry, 1, {12}},
        {13, ASN_OBJECT_ID, ro, var_ipRouteEntry, 1, {13}},
    };
    static variable1 ipmedia_variables[] = {
        {0, ASN_INTEGER, rw, var_atEntry, 1, {1}},
        {1, ASN_OCTET_STR, rw, var_atEntry, 1, {2}},
        {2, ASN_IPADDRESS, rw, var_atEntry, 1, {3}},
        {3, ASN_INTEGER, rw, var_atEntry, 1, {4}},
    };
    struct Table {
        const char *label;
        variable1 *vars;
        size_t count;
        const oid *at;
    };
    const Table tables[] = {
        {"mibII/ipaddr", ipaddr_variables, 5, kIpAddrEntry},
        {"mibII/iproute", iproute_variables, 13, kIpRouteEntry},
        {"mibII/ipmedia", ipmedia_variables, 4, kIpMediaEntry},
    };
    for (const Table &t : tables) {
        const int rc =
            register_mib_variables(t.label, reinterpret_cast<varlune_old_api_var *>(t.vars),
                                   sizeof(variable1), t.count, t.at, 9);
        mibII::registration_failed(t.label, rc);
        if (rc == MIB_REGISTERED_OK && t.vars != ipaddr_variables)
            report_commit_errors(t.at, oid(t.count));
    }
    mibII::claim_ip_icmp_entry();
}

// The route table is registered by the ip module; this module has nothing
// left to start.
void init_var_route(void) noexcept {}

} // extern "C"
