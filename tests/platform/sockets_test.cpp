#include <gtest/gtest.h>

#include "net.h"
#include <csignal>
#include <cstring>

#include "sockets.h"

namespace {

TEST(Sockets, StartupAcceptsVersionsFromOnePointOne) {
    EXPECT_EQ(vl_sockets_version_not_supported, vl_sockets_startup(1, 0));
    EXPECT_EQ(0, vl_sockets_startup(1, 1));
    EXPECT_EQ(0, vl_sockets_startup(2, 2));
    EXPECT_EQ(0, vl_sockets_cleanup());
}

TEST(Sockets, StartupIgnoresSigpipe) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no SIGPIPE: its sockets report a gone peer as an error";
#else
    std::signal(SIGPIPE, SIG_DFL);
    ASSERT_EQ(0, vl_sockets_startup(2, 2));
    struct sigaction sa {};
    ASSERT_EQ(0, sigaction(SIGPIPE, nullptr, &sa));
    EXPECT_EQ(SIG_IGN, sa.sa_handler);
#endif
}

TEST(Sockets, HostName) {
    char name[256];
    ASSERT_EQ(0, vl_sockets_host_name(name, sizeof name));
    EXPECT_NE('\0', name[0]);
    EXPECT_EQ(-1, vl_sockets_host_name(name, 0));
}

TEST(Sockets, NameLookupPrefersIPv4AndKeepsTheRecordInItsStorage) {
    struct hostent *hp = vl_sockets_host_by_name("127.0.0.1");
    ASSERT_NE(nullptr, hp);
    EXPECT_EQ(AF_INET, hp->h_addrtype);
    EXPECT_EQ(4, hp->h_length);
    EXPECT_EQ(nullptr, hp->h_aliases[0]);
    EXPECT_EQ(0, std::memcmp(hp->h_addr_list[0], "\x7f\0\0\x01", 4));

    hp = vl_sockets_host_by_name("::1");
    ASSERT_NE(nullptr, hp);
    EXPECT_EQ(AF_INET6, hp->h_addrtype);
    EXPECT_EQ(16, hp->h_length);
    EXPECT_EQ(nullptr, vl_sockets_host_by_name(nullptr));
}

TEST(Sockets, AddressLookup) {
    const uint8_t loop[4] = {127, 0, 0, 1};
    struct hostent *hp = vl_sockets_host_by_addr(loop, 4, AF_INET);
    ASSERT_NE(nullptr, hp);
    EXPECT_STRNE("", hp->h_name);
    EXPECT_EQ(0, std::memcmp(hp->h_addr_list[0], loop, 4));
    EXPECT_EQ(nullptr, vl_sockets_host_by_addr(loop, 3, AF_INET));
    EXPECT_EQ(nullptr, vl_sockets_host_by_addr(nullptr, 4, AF_INET));
}

TEST(Sockets, LocalAddressOfAConnectedDatagramSocket) {
    EXPECT_EQ(htonl(INADDR_LOOPBACK),
              vl_sockets_local_address_towards(htonl(INADDR_LOOPBACK), htons(7)));
    EXPECT_NE(0u, vl_sockets_local_address_towards(htonl(INADDR_ANY), htons(7)));
}

} // namespace
