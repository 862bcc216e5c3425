// The instance order of each network table, shared by both back ends: the
// system's tables come in whatever order it keeps them, and the modules
// walk them expecting their MIB's index order without duplicates. Beside it
// the two steps every back end's table reader ends with.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <tuple>
#include <vector>

#include "netinfo.h"

namespace vl_netinfo_order {

// An address stored in network order, as a number that sorts like its octets.
inline uint32_t octets(uint32_t stored) {
    uint8_t b[4];
    std::memcpy(b, &stored, 4);
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | uint32_t(b[3]);
}
// A port stored in network order in the low 16 bits, as its number.
inline uint32_t port(uint32_t stored) {
    uint8_t b[2];
    const uint16_t low = uint16_t(stored & 0xffffu);
    std::memcpy(b, &low, 2);
    return uint32_t(b[0]) << 8 | uint32_t(b[1]);
}

// Sorts by key and keeps the first row of each key: a stable sort, so the
// row the system listed first wins.
template <class Row, class Key> void sort_unique(std::vector<Row> &rows, Key key) {
    std::stable_sort(rows.begin(), rows.end(),
                     [&](const Row &a, const Row &b) { return key(a) < key(b); });
    rows.erase(std::unique(rows.begin(), rows.end(),
                           [&](const Row &a, const Row &b) { return key(a) == key(b); }),
               rows.end());
}

inline void sort(std::vector<vl_if_row> &rows) {
    sort_unique(rows, [](const vl_if_row &r) { return r.index; });
}
inline void sort(std::vector<vl_ipnet_row> &rows) {
    sort_unique(rows,
                [](const vl_ipnet_row &r) { return std::make_tuple(r.if_index, octets(r.addr)); });
}
inline void sort(std::vector<vl_ipaddr_row> &rows) {
    sort_unique(rows, [](const vl_ipaddr_row &r) { return octets(r.addr); });
}
inline void sort(std::vector<vl_route_row> &rows) {
    sort_unique(rows, [](const vl_route_row &r) { return octets(r.dest); });
}
inline void sort(std::vector<vl_tcp_row> &rows) {
    sort_unique(rows, [](const vl_tcp_row &r) {
        return std::make_tuple(octets(r.local_addr), port(r.local_port), octets(r.remote_addr),
                               port(r.remote_port));
    });
}
inline void sort(std::vector<vl_udp_row> &rows) {
    sort_unique(rows, [](const vl_udp_row &r) {
        return std::make_tuple(octets(r.local_addr), port(r.local_port));
    });
}

// Hands a finished table to the caller in index order; 0 as the result.
template <class Row> uint32_t give(std::vector<Row> &out, std::vector<Row> &rows) {
    sort(out);
    rows.swap(out);
    return 0;
}

// The entry points promise not to throw: a failed allocation while reading
// reads as a table that cannot be read.
template <class Fn> uint32_t guarded(Fn fn) noexcept {
    try {
        return fn();
    } catch (...) {
        return vl_netinfo_unreadable;
    }
}

} // namespace vl_netinfo_order
