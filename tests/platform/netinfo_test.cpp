// The network information of both back ends: every table in its MIB
// table's instance order without duplicates, sockets the test opens in the
// TCP and UDP tables with their ports in network order, and setters that
// refuse rows the system cannot take before they reach it.
#include <gtest/gtest.h>

#include "net.h"
#include <cstring>
#include <tuple>

#include "netinfo.h"
#include "netinfo_order.h"
#include "sockets.h"
#include "test_support.h"

namespace {

using vl_netinfo_order::octets;
using vl_netinfo_order::port;

template <class Row, class Key> void expect_increasing(const std::vector<Row> &rows, Key key) {
    for (size_t i = 1; i < rows.size(); ++i)
        EXPECT_LT(key(rows[i - 1]), key(rows[i])) << "row " << i;
}

TEST(NetInfo, TablesComeInInstanceOrder) {
    std::vector<vl_if_row> links;
    const uint32_t rc = vl_net_if_table(links);
    // Run alone, wine's IP Helper answers; beside the other tests of a
    // parallel run it has been seen to refuse.
    if (rc != vl_netinfo_ok && vltest::under_wine())
        GTEST_SKIP() << "wine's IP Helper refused the interface table (" << rc << ")";
    ASSERT_EQ(rc, vl_netinfo_ok);
    EXPECT_FALSE(links.empty());
    expect_increasing(links, [](const vl_if_row &r) { return r.index; });
    uint32_t count = 0;
    ASSERT_EQ(vl_net_if_count(&count), vl_netinfo_ok);
    EXPECT_GE(count, 1u);

    std::vector<vl_ipaddr_row> addrs;
    if (vl_net_addr_table(addrs) == vl_netinfo_ok)
        expect_increasing(addrs, [](const vl_ipaddr_row &r) { return octets(r.addr); });
    std::vector<vl_ipnet_row> neighbours;
    if (vl_net_arp_table(neighbours) == vl_netinfo_ok)
        expect_increasing(neighbours, [](const vl_ipnet_row &r) {
            return std::make_tuple(r.if_index, octets(r.addr));
        });
    std::vector<vl_route_row> routes;
    const unsigned long reads = vl_net_route_reads();
    if (vl_net_route_table(routes) == vl_netinfo_ok)
        expect_increasing(routes, [](const vl_route_row &r) { return octets(r.dest); });
    EXPECT_EQ(vl_net_route_reads(), reads + 1);
}

// A listener and a datagram socket of the test's own: in the tables with
// the address as stored and the port in network order.
TEST(NetInfo, OwnSocketsAreInTheTables) {
    ASSERT_EQ(0, vl_sockets_startup(2, 2));
    const int udp = vl_net_socket(AF_INET, SOCK_DGRAM, 0);
    const int tcp = vl_net_socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_NE(udp, vl_net_invalid);
    ASSERT_NE(tcp, vl_net_invalid);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, vl_net_bind(udp, reinterpret_cast<sockaddr *>(&a), sizeof a));
    ASSERT_EQ(0, vl_net_bind(tcp, reinterpret_cast<sockaddr *>(&a), sizeof a));
    ASSERT_EQ(0, vl_net_listen(tcp, 1));
    sockaddr_in u{}, t{};
    socklen_t len = sizeof u;
    ASSERT_EQ(0, vl_net_getsockname(udp, reinterpret_cast<sockaddr *>(&u), &len));
    len = sizeof t;
    ASSERT_EQ(0, vl_net_getsockname(tcp, reinterpret_cast<sockaddr *>(&t), &len));

    std::vector<vl_udp_row> udp_rows;
    std::vector<vl_tcp_row> tcp_rows;
    const uint32_t urc = vl_net_udp_table(udp_rows);
    const uint32_t trc = vl_net_tcp_table(tcp_rows);
    vl_net_close(udp);
    vl_net_close(tcp);
    vl_sockets_cleanup();
    if (vltest::under_wine() && (urc != 0 || trc != 0))
        GTEST_SKIP() << "wine answers no socket tables here";
    ASSERT_EQ(urc, vl_netinfo_ok);
    ASSERT_EQ(trc, vl_netinfo_ok);
    expect_increasing(udp_rows, [](const vl_udp_row &r) {
        return std::make_tuple(octets(r.local_addr), port(r.local_port));
    });
    expect_increasing(tcp_rows, [](const vl_tcp_row &r) {
        return std::make_tuple(octets(r.local_addr), port(r.local_port), octets(r.remote_addr),
                               port(r.remote_port));
    });
    bool udp_found = false, tcp_found = false;
    for (const auto &r : udp_rows)
        udp_found |= r.local_addr == u.sin_addr.s_addr && uint16_t(r.local_port) == u.sin_port;
    for (const auto &r : tcp_rows)
        tcp_found |= r.local_addr == t.sin_addr.s_addr && uint16_t(r.local_port) == t.sin_port &&
                     r.state == 2 && r.remote_addr == 0;
    EXPECT_TRUE(udp_found);
    EXPECT_TRUE(tcp_found);
}

#ifndef _WIN32
// Rows no kernel route or neighbour can be made of are refused before the
// system is asked, so that the host stays as it is.
TEST(NetInfo, SettersRefuseImpossibleRows) {
    vl_route_row holes{};
    holes.dest = htonl(0xc6336400u); // 198.51.100.0
    holes.mask = htonl(0xff00ff00u); // not contiguous
    holes.type = 4;
    vl_route_row host_bits = holes;
    host_bits.mask = htonl(0xffff0000u); // 198.51.100.0 has bits beyond /16
    vl_if_row testing{};
    testing.index = 1;
    testing.admin_status = 3;
    vl_ipnet_row no_type{};
    no_type.type = 9;
    EXPECT_EQ(vl_net_route_create(holes), vl_netinfo_invalid);
    EXPECT_EQ(vl_net_route_set(holes), vl_netinfo_invalid);
    EXPECT_EQ(vl_net_route_create(host_bits), vl_netinfo_invalid);
    EXPECT_EQ(vl_net_if_set(testing), vl_netinfo_invalid);
    EXPECT_EQ(vl_net_arp_set(no_type), vl_netinfo_invalid);
    EXPECT_EQ(vl_net_arp_create(no_type), vl_netinfo_invalid);
}
#endif

} // namespace
