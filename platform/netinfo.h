// Network information of the host for the MIB-II modules: interfaces,
// neighbours (ARP), IPv4 addresses, IPv4 routes, the IP, ICMP, TCP and UDP
// statistics and the TCP and UDP tables, with the setters of interfaces,
// neighbours and routes.
//
// The records carry the fields of the Windows IP Helper rows with their
// meanings there: addresses (and ports) in network byte order as stored,
// interface types, statuses and neighbour and route types in the Windows
// codes. Every table comes sorted in the instance order of its MIB table,
// without duplicates. Every call answers 0 on success or a nonzero system
// error code; a failed setter leaves the host as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Codes the stand-ins answer besides the system's own.
constexpr uint32_t vl_netinfo_ok = 0;
constexpr uint32_t vl_netinfo_not_found = 1168;   // no such entry
constexpr uint32_t vl_netinfo_invalid = 87;       // a field the system cannot take
constexpr uint32_t vl_netinfo_not_supported = 50; // no such facility on this host
constexpr uint32_t vl_netinfo_unreadable = 13;    // the system's table could not be read

// Interface operational statuses (the Windows codes).
constexpr uint32_t vl_if_oper_non_operational = 0;
constexpr uint32_t vl_if_oper_disconnected = 2;
constexpr uint32_t vl_if_oper_connected = 4;
constexpr uint32_t vl_if_oper_operational = 5;

// Bounds of what a system table may bring in: longer names are cut, longer
// tables end there.
constexpr size_t vl_if_descr_max = 256;
constexpr size_t vl_phys_addr_max = 8;
constexpr size_t vl_netinfo_rows_max = 65536;

struct vl_if_row {
    uint32_t index;
    uint32_t type; // 6 ethernet, 24 loopback, 23 ppp, 131 tunnel, 1 other
    uint32_t mtu;
    uint32_t speed; // bits per second
    uint32_t phys_len;
    uint8_t phys[vl_phys_addr_max];
    uint32_t admin_status; // 1 up, 2 down
    uint32_t oper_status;  // vl_if_oper_*
    uint32_t last_change;
    uint32_t in_octets, in_ucast, in_nucast, in_discards, in_errors, in_unknown_protos;
    uint32_t out_octets, out_ucast, out_nucast, out_discards, out_errors, out_qlen;
    uint32_t descr_len;
    char descr[vl_if_descr_max];
};

struct vl_ipnet_row {
    uint32_t if_index;
    uint32_t phys_len;
    uint8_t phys[vl_phys_addr_max];
    uint32_t addr; // network order
    uint32_t type; // 1 other, 2 invalid (delete), 3 dynamic, 4 static
};

struct vl_ipaddr_row {
    uint32_t addr; // network order
    uint32_t if_index;
    uint32_t mask; // network order
    uint32_t bcast;
    uint32_t reasm_size;
};

struct vl_route_row {
    uint32_t dest; // network order
    uint32_t mask; // network order
    uint32_t policy;
    uint32_t next_hop; // network order
    uint32_t if_index;
    uint32_t type;  // 2 invalid (delete), 3 direct, 4 indirect
    uint32_t proto; // 1 other, 2 local, 3 network management
    uint32_t age;
    uint32_t next_hop_as;
    int32_t metric1, metric2, metric3, metric4, metric5;
};

struct vl_ip_stats {
    uint32_t forwarding, default_ttl, in_receives, in_hdr_errors, in_addr_errors, forw_datagrams,
        in_unknown_protos, in_discards, in_delivers, out_requests, routing_discards, out_discards,
        out_no_routes, reasm_timeout, reasm_reqds, reasm_oks, reasm_fails, frag_oks, frag_fails,
        frag_creates, num_if, num_addr, num_routes;
};

// One direction of ICMP: messages, errors, then one counter per message type.
struct vl_icmp_dir_stats {
    uint32_t msgs, errors, dest_unreachs, time_excds, parm_probs, src_quenchs, redirects, echos,
        echo_reps, timestamps, timestamp_reps, addr_masks, addr_mask_reps;
};
struct vl_icmp_stats {
    vl_icmp_dir_stats in, out;
};

struct vl_tcp_stats {
    uint32_t rto_algorithm, rto_min, rto_max, max_conn, active_opens, passive_opens, attempt_fails,
        estab_resets, curr_estab, in_segs, out_segs, retrans_segs, in_errs, out_rsts, num_conns;
};

struct vl_udp_stats {
    uint32_t in_datagrams, no_ports, in_errors, out_datagrams, num_addrs;
};

struct vl_tcp_row {
    uint32_t state; // the MIB's tcpConnState numbers
    uint32_t local_addr;
    uint32_t local_port; // network order in the low 16 bits
    uint32_t remote_addr;
    uint32_t remote_port;
};

struct vl_udp_row {
    uint32_t local_addr;
    uint32_t local_port;
};

uint32_t vl_net_if_count(uint32_t *count) noexcept;
uint32_t vl_net_if_table(std::vector<vl_if_row> &rows) noexcept;
uint32_t vl_net_if_entry(uint32_t index, vl_if_row &row) noexcept;
// Sets the admin status (1 up, 2 down) of the interface with row.index.
uint32_t vl_net_if_set(const vl_if_row &row) noexcept;

uint32_t vl_net_arp_table(std::vector<vl_ipnet_row> &rows) noexcept;
// Adds a neighbour that must not exist yet.
uint32_t vl_net_arp_create(const vl_ipnet_row &row) noexcept;
// Adds or changes a neighbour; type 2 removes it.
uint32_t vl_net_arp_set(const vl_ipnet_row &row) noexcept;

uint32_t vl_net_addr_table(std::vector<vl_ipaddr_row> &rows) noexcept;

uint32_t vl_net_route_table(std::vector<vl_route_row> &rows) noexcept;
uint32_t vl_net_route_create(const vl_route_row &row) noexcept;
// Adds or changes the route to dest/mask through next_hop on if_index; type
// 2 removes it.
uint32_t vl_net_route_set(const vl_route_row &row) noexcept;

uint32_t vl_net_ip_stats(vl_ip_stats &stats) noexcept;
uint32_t vl_net_icmp_stats(vl_icmp_stats &stats) noexcept;
uint32_t vl_net_tcp_stats(vl_tcp_stats &stats) noexcept;
uint32_t vl_net_udp_stats(vl_udp_stats &stats) noexcept;
uint32_t vl_net_tcp_table(std::vector<vl_tcp_row> &rows) noexcept;
uint32_t vl_net_udp_table(std::vector<vl_udp_row> &rows) noexcept;

// For tests: the readers of files take them under this directory instead
// of "/" (an empty text restores "/"); the number of route-table reads.
void vl_net_set_file_root(const std::string &root) noexcept;
unsigned long vl_net_route_reads() noexcept;
