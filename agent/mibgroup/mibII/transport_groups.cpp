// The ICMP (1.3.6.1.2.1.5), TCP (1.3.6.1.2.1.6) and UDP (1.3.6.1.2.1.7)
// scalar groups, each from a 5-second cache of the system's statistics.
#include <varlune/agent/agent.h>
#include <varlune/agent/agent_sysORTable.h>
#include <varlune/snmp_errors.h>

#include "mibII_internal.h"
#include "mibgroup/mib_module_inits.h"
#include "netinfo.h"

namespace {

// Registers three groups of scalars built from the same parts: a statistics structure with a valid
// flag, a load and a free function for the cache, a function that turns a column into a type and a
// value, and a handler that hands these to answer_stats. Loading fills the structure and sets the
// flag; freeing clears both. A group that registers successfully then adds its entry to the
// sysORTable registry, which for ICMP goes through claim_ip_icmp_entry.
constexpr oid kIcmp[] = {1, 3, 6, 1, 2, 1, 5};
constexpr oid kTcp[] = {1, 3, 6, 1, 2, 1, 6};
constexpr oid kUdp[] = {1, 3, 6, 1, 2, 1, 7};
constexpr size_t kGroupLen = 7;
constexpr oid kTcpMib[] = {1, 3, 6, 1, 2, 1, 49};
constexpr oid kUdpMib[] = {1, 3, 6, 1, 2, 1, 50};

vl_icmp_stats icmp_stats{};
bool icmp_valid = false;
vl_tcp_stats tcp_stats{};
bool tcp_valid = false;
vl_udp_stats udp_stats{};
bool udp_valid = false;

int load_icmp(varlune_cache *, void *) {
    const uint32_t rc = vl_net_icmp_stats(icmp_stats);
    // The flag follows the result of this call alone. After a failure the structure is not served,
    // whatever it holds, and known columns answer noSuchInstance. The result code goes back to the
    // cache as it is; TCP and UDP load in the same way.
    icmp_valid = rc == vl_netinfo_ok;
    return int(rc);
}
void free_icmp(varlune_cache *, void *) {
    icmp_stats = vl_icmp_stats{};
    // Cleared together with the figures, so that the zeros of an emptied structure are not
    // answered as real counts.
    icmp_valid = false;
}
int load_tcp(varlune_cache *, void *) {
    const uint32_t rc = vl_net_tcp_stats(tcp_stats);
    tcp_valid = rc == vl_netinfo_ok;
    return int(rc);
}
void free_tcp(varlune_cache *, void *) {
    tcp_stats = vl_tcp_stats{};
    tcp_valid = false;
}
int load_udp(varlune_cache *, void *) {
    const uint32_t rc = vl_net_udp_stats(udp_stats);
    udp_valid = rc == vl_netinfo_ok;
    return int(rc);
}
void free_udp(varlune_cache *, void *) {
    udp_stats = vl_udp_stats{};
    udp_valid = false;
}

uint32_t icmp_counter(const vl_icmp_dir_stats &d, oid n) {
    // The order is that of the columns, the same for both directions, so moving a field here would
    // answer it under another column. The index is not tested here: icmp_value keeps it between 0
    // and 12.
    const uint32_t v[] = {d.msgs,          d.errors,      d.dest_unreachs,  d.time_excds,
                          d.parm_probs,    d.src_quenchs, d.redirects,      d.echos,
                          d.echo_reps,     d.timestamps,  d.timestamp_reps, d.addr_masks,
                          d.addr_mask_reps};
    return v[n];
}

bool icmp_value(oid column, u_char &type, uint32_t &value) {
    if (column < 1 || column > 26)
        return false;
    type = ASN_COUNTER;
    // Columns 1 to 13 are the incoming counters and 14 to 26 the outgoing ones. Column 13 reads
    // index 12 of in, column 14 index 0 of out and column 26 index 12 of out.
    value = column <= 13 ? icmp_counter(icmp_stats.in, column - 1)
                         : icmp_counter(icmp_stats.out, column - 14);
    return true;
}

// The group is registered for columns 1 to 15, so 13 falls inside the range and can be asked for.
// The false returned for it makes answer_stats reply noSuchObject. Column 9 is a gauge because the
// number of open connections also falls.
bool tcp_value(oid column, u_char &type, uint32_t &value) {
    const vl_tcp_stats &s = tcp_stats;
    switch (column) {
    case 1:
        type = ASN_INTEGER;
        value = s.rto_algorithm;
        return true;
    case 2:
        type = ASN_INTEGER;
        value = s.rto_min;
        return true;
    case 3:
        type = ASN_INTEGER;
        value = s.rto_max;
        return true;
    case 4:
        type = ASN_INTEGER;
        value = s.max_conn;
        return true;
    case 5:
        type = ASN_COUNTER;
        value = s.active_opens;
        return true;
    case 6:
        type = ASN_COUNTER;
        value = s.passive_opens;
        return true;
    case 7:
        type = ASN_COUNTER;
        value = s.attempt_fails;
        return true;
    case 8:
        type = ASN_COUNTER;
        value = s.estab_resets;
        return true;
    case 9:
        type = ASN_GAUGE;
        value = s.curr_estab;
        return true;
    case 10:
        type = ASN_COUNTER;
        value = s.in_segs;
        return true;
    case 11:
        type = ASN_COUNTER;
        value = s.out_segs;
        return true;
    case 12:
        type = ASN_COUNTER;
        value = s.retrans_segs;
        return true;
    case 14:
        type = ASN_COUNTER;
        value = s.in_errs;
        return true;
    case 15:
        type = ASN_COUNTER;
        value = s.out_rsts;
        return true;
    default:
        return false; // 13 is the connection table
    }
}

bool udp_value(oid column, u_char &type, uint32_t &value) {
    const uint32_t v[] = {udp_stats.in_datagrams, udp_stats.no_ports, udp_stats.in_errors,
                          udp_stats.out_datagrams};
    // Must stand before the array is indexed: column 4 reads v[3], while column 0 would wrap round
    // to a huge index.
    if (column < 1 || column > 4)
        return false;
    type = ASN_COUNTER;
    value = v[column - 1];
    return true;
}

int icmp_handler(varlune_mib_handler *, varlune_handler_registration *,
                 varlune_agent_request_info *reqinfo, varlune_request_info *requests) noexcept {
    // The flag is passed by value, so it is read here, during the request, after the cache in
    // front has had its chance to reload.
    return mibII::answer_stats("mibII/icmp", reqinfo, requests, kGroupLen, icmp_valid, icmp_value);
}
int tcp_handler(varlune_mib_handler *, varlune_handler_registration *,
                varlune_agent_request_info *reqinfo, varlune_request_info *requests) noexcept {
    return mibII::answer_stats("mibII/tcp", reqinfo, requests, kGroupLen, tcp_valid, tcp_value);
}
int udp_handler(varlune_mib_handler *, varlune_handler_registration *,
                varlune_agent_request_info *reqinfo, varlune_request_info *requests) noexcept {
    return mibII::answer_stats("mibII/udp", reqinfo, requests, kGroupLen, udp_valid, udp_value);
}

} // namespace

extern "C" {

void init_icmp(void) noexcept {
    // The range 1 to 26 has to agree with what icmp_value accepts. The sysORTable entry is claimed
    // only for a group that is really registered.
    if (mibII::register_stats_group("icmp", kIcmp, kGroupLen, 1, 26, icmp_handler, load_icmp,
                                    free_icmp) == MIB_REGISTERED_OK)
        mibII::claim_ip_icmp_entry();
}

void init_tcp(void) noexcept {
    if (mibII::register_stats_group("tcp", kTcp, kGroupLen, 1, 15, tcp_handler, load_tcp,
                                    free_tcp) == MIB_REGISTERED_OK)
        agent_sysORTable_register_local(kTcpMib, sizeof kTcpMib / sizeof(oid),
                                        "The MIB module for managing TCP implementations");
}

void init_udp(void) noexcept {
    if (mibII::register_stats_group("udp", kUdp, kGroupLen, 1, 4, udp_handler, load_udp,
                                    free_udp) == MIB_REGISTERED_OK)
        agent_sysORTable_register_local(kUdpMib, sizeof kUdpMib / sizeof(oid),
                                        "The MIB module for managing UDP implementations");
}

} // extern "C"
