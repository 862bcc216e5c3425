// The network information of Windows: the IP Helper's tables, statistics
// and setters, whose rows these records follow field by field.
#include "netinfo.h"

#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "netinfo_order.h"

namespace {

unsigned long route_reads = 0;

// Reads a table with the usual two calls: the size, then the data (again
// while it grows between them, a few times at most).
template <class Table, class Call> uint32_t read_table(std::vector<unsigned char> &buf, Call call) {
    ULONG size = 0;
    DWORD rc = call(nullptr, &size);
    for (int tries = 0; rc == ERROR_INSUFFICIENT_BUFFER && tries < 4; ++tries) {
        buf.assign(std::max<size_t>(size, sizeof(Table)), 0);
        rc = call(reinterpret_cast<Table *>(buf.data()), &size);
    }
    return rc;
}

// The rows a table holds: what it says, as far as the buffer reaches.
template <class Table> size_t entries(const std::vector<unsigned char> &buf) {
    if (buf.size() < sizeof(Table))
        return 0;
    const auto *t = reinterpret_cast<const Table *>(buf.data());
    const size_t fit = (buf.size() - offsetof(Table, table)) / sizeof(t->table[0]);
    return std::min<size_t>({size_t(t->dwNumEntries), fit, vl_netinfo_rows_max});
}

// A whole table read with call, each row turned into ours by row_of, in
// index order.
template <class Table, class Row, class Call, class RowOf>
uint32_t read_rows(std::vector<Row> &rows, Call call, RowOf row_of) {
    return vl_netinfo_order::guarded([&]() -> uint32_t {
        std::vector<unsigned char> buf;
        const uint32_t rc = read_table<Table>(buf, call);
        if (rc != NO_ERROR)
            return rc;
        const auto *t = reinterpret_cast<const Table *>(buf.data());
        const size_t n = entries<Table>(buf);
        std::vector<Row> out;
        for (size_t i = 0; i < n; ++i)
            out.push_back(row_of(t->table[i]));
        return vl_netinfo_order::give(out, rows);
    });
}

// Our records hold the fields of the system's rows; where both directions
// are needed, one list of the pairs serves both, so that they cannot drift
// apart. Each field goes over in the type of the side it goes to.
template <bool to_ours, class Ours, class Theirs> void copy_field(Ours &ours, Theirs &theirs) {
    if constexpr (to_ours)
        ours = Ours(theirs);
    else
        theirs = Theirs(ours);
}

// A physical address and its length, cut to what the receiving side holds.
template <bool to_ours, class OursLen, class Byte, size_t N, class TheirsLen, class TheirsByte,
          size_t M>
void copy_bytes(OursLen &ours_len, Byte (&ours)[N], TheirsLen &theirs_len,
                TheirsByte (&theirs)[M]) {
    if constexpr (to_ours) {
        ours_len = OursLen(std::min<size_t>(theirs_len, N));
        std::memcpy(ours, theirs, ours_len);
    } else {
        theirs_len = TheirsLen(std::min<size_t>(ours_len, M));
        std::memcpy(theirs, ours, theirs_len);
    }
}

struct ipnet_pairs {
    template <bool to_ours, class Ours, class Theirs> static void fields(Ours &r, Theirs &w) {
        copy_field<to_ours>(r.if_index, w.dwIndex);
        copy_bytes<to_ours>(r.phys_len, r.phys, w.dwPhysAddrLen, w.bPhysAddr);
        copy_field<to_ours>(r.addr, w.dwAddr);
        copy_field<to_ours>(r.type, w.dwType);
    }
};

struct route_pairs {
    template <bool to_ours, class Ours, class Theirs> static void fields(Ours &r, Theirs &w) {
        copy_field<to_ours>(r.dest, w.dwForwardDest);
        copy_field<to_ours>(r.mask, w.dwForwardMask);
        copy_field<to_ours>(r.policy, w.dwForwardPolicy);
        copy_field<to_ours>(r.next_hop, w.dwForwardNextHop);
        copy_field<to_ours>(r.if_index, w.dwForwardIfIndex);
        copy_field<to_ours>(r.type, w.dwForwardType);
        copy_field<to_ours>(r.proto, w.dwForwardProto);
        copy_field<to_ours>(r.age, w.dwForwardAge);
        copy_field<to_ours>(r.next_hop_as, w.dwForwardNextHopAS);
        copy_field<to_ours>(r.metric1, w.dwForwardMetric1);
        copy_field<to_ours>(r.metric2, w.dwForwardMetric2);
        copy_field<to_ours>(r.metric3, w.dwForwardMetric3);
        copy_field<to_ours>(r.metric4, w.dwForwardMetric4);
        copy_field<to_ours>(r.metric5, w.dwForwardMetric5);
    }
};

// A row of ours from the system's; the system's from ours, handed to one of
// its setters.
template <class Ours, class Pairs, class Theirs> Ours ours_of(const Theirs &w) {
    Ours r{};
    Pairs::template fields<true>(r, w);
    return r;
}
template <class Theirs, class Pairs, class Ours, class Setter>
uint32_t system_set(const Ours &r, Setter setter) {
    Theirs w{};
    Pairs::template fields<false>(r, w);
    return setter(&w);
}

vl_if_row if_row_of(const MIB_IFROW &w) {
    vl_if_row r{};
    r.index = w.dwIndex;
    r.type = w.dwType;
    r.mtu = w.dwMtu;
    r.speed = w.dwSpeed;
    copy_bytes<true>(r.phys_len, r.phys, w.dwPhysAddrLen, w.bPhysAddr);
    r.admin_status = w.dwAdminStatus;
    r.oper_status = w.dwOperStatus;
    r.last_change = w.dwLastChange;
    r.in_octets = w.dwInOctets;
    r.in_ucast = w.dwInUcastPkts;
    r.in_nucast = w.dwInNUcastPkts;
    r.in_discards = w.dwInDiscards;
    r.in_errors = w.dwInErrors;
    r.in_unknown_protos = w.dwInUnknownProtos;
    r.out_octets = w.dwOutOctets;
    r.out_ucast = w.dwOutUcastPkts;
    r.out_nucast = w.dwOutNUcastPkts;
    r.out_discards = w.dwOutDiscards;
    r.out_errors = w.dwOutErrors;
    r.out_qlen = w.dwOutQLen;
    r.descr_len = std::min<uint32_t>(w.dwDescrLen, vl_if_descr_max - 1);
    std::memcpy(r.descr, w.bDescr, r.descr_len);
    return r;
}

// A statistics record: the system's, read by get, turned into ours.
template <class Theirs, class Stats, class Get, class Convert>
uint32_t read_stats(Stats &s, Get get, Convert convert) {
    Theirs w{};
    const DWORD rc = get(&w);
    if (rc != NO_ERROR)
        return rc;
    s = convert(w);
    return 0;
}

} // namespace

void vl_net_set_file_root(const std::string &) noexcept {}
unsigned long vl_net_route_reads() noexcept {
    return route_reads;
}

uint32_t vl_net_if_count(uint32_t *count) noexcept {
    DWORD n = 0;
    const DWORD rc = GetNumberOfInterfaces(&n);
    if (rc == NO_ERROR && count != nullptr)
        *count = n;
    return rc;
}

uint32_t vl_net_if_table(std::vector<vl_if_row> &rows) noexcept {
    return read_rows<MIB_IFTABLE>(
        rows, [](MIB_IFTABLE *t, ULONG *size) { return GetIfTable(t, size, TRUE); }, if_row_of);
}

uint32_t vl_net_if_entry(uint32_t index, vl_if_row &row) noexcept {
    MIB_IFROW w{};
    w.dwIndex = index;
    const DWORD rc = GetIfEntry(&w);
    if (rc == NO_ERROR)
        row = if_row_of(w);
    return rc;
}

uint32_t vl_net_if_set(const vl_if_row &row) noexcept {
    MIB_IFROW w{};
    w.dwIndex = row.index;
    w.dwAdminStatus = row.admin_status;
    return SetIfEntry(&w);
}

uint32_t vl_net_arp_table(std::vector<vl_ipnet_row> &rows) noexcept {
    return read_rows<MIB_IPNETTABLE>(
        rows, [](MIB_IPNETTABLE *t, ULONG *size) { return GetIpNetTable(t, size, TRUE); },
        ours_of<vl_ipnet_row, ipnet_pairs, MIB_IPNETROW>);
}

uint32_t vl_net_arp_create(const vl_ipnet_row &row) noexcept {
    return system_set<MIB_IPNETROW, ipnet_pairs>(row, CreateIpNetEntry);
}

uint32_t vl_net_arp_set(const vl_ipnet_row &row) noexcept {
    return system_set<MIB_IPNETROW, ipnet_pairs>(row, SetIpNetEntry);
}

uint32_t vl_net_addr_table(std::vector<vl_ipaddr_row> &rows) noexcept {
    return read_rows<MIB_IPADDRTABLE>(
        rows, [](MIB_IPADDRTABLE *t, ULONG *size) { return GetIpAddrTable(t, size, TRUE); },
        [](const MIB_IPADDRROW &w) {
            return vl_ipaddr_row{w.dwAddr, w.dwIndex, w.dwMask, w.dwBCastAddr, w.dwReasmSize};
        });
}

uint32_t vl_net_route_table(std::vector<vl_route_row> &rows) noexcept {
    ++route_reads;
    return read_rows<MIB_IPFORWARDTABLE>(
        rows, [](MIB_IPFORWARDTABLE *t, ULONG *size) { return GetIpForwardTable(t, size, TRUE); },
        ours_of<vl_route_row, route_pairs, MIB_IPFORWARDROW>);
}

uint32_t vl_net_route_create(const vl_route_row &row) noexcept {
    return system_set<MIB_IPFORWARDROW, route_pairs>(row, CreateIpForwardEntry);
}

uint32_t vl_net_route_set(const vl_route_row &row) noexcept {
    return system_set<MIB_IPFORWARDROW, route_pairs>(row, SetIpForwardEntry);
}

uint32_t vl_net_ip_stats(vl_ip_stats &s) noexcept {
    return read_stats<MIB_IPSTATS>(s, GetIpStatistics, [](const MIB_IPSTATS &w) {
        return vl_ip_stats{DWORD(w.dwForwarding), w.dwDefaultTTL,      w.dwInReceives,
                           w.dwInHdrErrors,       w.dwInAddrErrors,    w.dwForwDatagrams,
                           w.dwInUnknownProtos,   w.dwInDiscards,      w.dwInDelivers,
                           w.dwOutRequests,       w.dwRoutingDiscards, w.dwOutDiscards,
                           w.dwOutNoRoutes,       w.dwReasmTimeout,    w.dwReasmReqds,
                           w.dwReasmOks,          w.dwReasmFails,      w.dwFragOks,
                           w.dwFragFails,         w.dwFragCreates,     w.dwNumIf,
                           w.dwNumAddr,           w.dwNumRoutes};
    });
}

uint32_t vl_net_icmp_stats(vl_icmp_stats &s) noexcept {
    return read_stats<MIB_ICMP>(s, GetIcmpStatistics, [](const MIB_ICMP &w) {
        auto dir = [](const MIBICMPSTATS &d) {
            return vl_icmp_dir_stats{
                d.dwMsgs,          d.dwErrors,    d.dwDestUnreachs, d.dwTimeExcds, d.dwParmProbs,
                d.dwSrcQuenchs,    d.dwRedirects, d.dwEchos,        d.dwEchoReps,  d.dwTimestamps,
                d.dwTimestampReps, d.dwAddrMasks, d.dwAddrMaskReps};
        };
        return vl_icmp_stats{dir(w.stats.icmpInStats), dir(w.stats.icmpOutStats)};
    });
}

uint32_t vl_net_tcp_stats(vl_tcp_stats &s) noexcept {
    return read_stats<MIB_TCPSTATS>(s, GetTcpStatistics, [](const MIB_TCPSTATS &w) {
        return vl_tcp_stats{DWORD(w.dwRtoAlgorithm),
                            w.dwRtoMin,
                            w.dwRtoMax,
                            w.dwMaxConn,
                            w.dwActiveOpens,
                            w.dwPassiveOpens,
                            w.dwAttemptFails,
                            w.dwEstabResets,
                            w.dwCurrEstab,
                            w.dwInSegs,
                            w.dwOutSegs,
                            w.dwRetransSegs,
                            w.dwInErrs,
                            w.dwOutRsts,
                            w.dwNumConns};
    });
}

uint32_t vl_net_udp_stats(vl_udp_stats &s) noexcept {
    return read_stats<MIB_UDPSTATS>(s, GetUdpStatistics, [](const MIB_UDPSTATS &w) {
        return vl_udp_stats{w.dwInDatagrams, w.dwNoPorts, w.dwInErrors, w.dwOutDatagrams,
                            w.dwNumAddrs};
    });
}

uint32_t vl_net_tcp_table(std::vector<vl_tcp_row> &rows) noexcept {
    return read_rows<MIB_TCPTABLE>(
        rows, [](MIB_TCPTABLE *t, ULONG *size) { return GetTcpTable(t, size, TRUE); },
        [](const MIB_TCPROW &w) {
            return vl_tcp_row{DWORD(w.dwState), w.dwLocalAddr, w.dwLocalPort, w.dwRemoteAddr,
                              w.dwRemotePort};
        });
}

uint32_t vl_net_udp_table(std::vector<vl_udp_row> &rows) noexcept {
    return read_rows<MIB_UDPTABLE>(
        rows, [](MIB_UDPTABLE *t, ULONG *size) { return GetUdpTable(t, size, TRUE); },
        [](const MIB_UDPROW &w) {
            return vl_udp_row{w.dwLocalAddr, w.dwLocalPort};
        });
}
