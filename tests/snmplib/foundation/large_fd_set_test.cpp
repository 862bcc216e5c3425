// Large descriptor sets: inline up to FD_SETSIZE, on the heap beyond, and
// select over either.
#include <gtest/gtest.h>

#include "net.h"
#include <algorithm>
#include <fcntl.h>
#include <vector>
#ifndef _WIN32
#include <sys/resource.h>
#include <unistd.h>
#endif

#include <varlune/fd_event.h>

namespace {

#ifdef _WIN32
// Windows Sockets sets: a count and an array of sockets, the inline array
// FD_SETSIZE long and a heap block of the same layout beyond it.

bool on_heap(const varlune_large_fd_set &s) {
    return s.set && s.set != &s.inline_set;
}

TEST(LargeFdSet, CountAndArrayInlineUpToFdSetSizeThenOnTheHeap) {
    varlune_large_fd_set s;
    ASSERT_EQ(varlune_large_fd_set_init(&s, FD_SETSIZE), 1);
    EXPECT_EQ(s.set, &s.inline_set);
    EXPECT_EQ(s.capacity, unsigned(FD_SETSIZE));
    // Socket values are handles, far apart and far above the count.
    for (int i = 0; i < FD_SETSIZE; ++i)
        varlune_large_fd_setfd(1000 + 4 * i, &s);
    EXPECT_FALSE(on_heap(s));
    EXPECT_EQ(s.set->fd_count, unsigned(FD_SETSIZE));

    varlune_large_fd_setfd(90000, &s);
    EXPECT_TRUE(on_heap(s));
    EXPECT_GT(s.capacity, unsigned(FD_SETSIZE));
    EXPECT_EQ(s.set->fd_count, unsigned(FD_SETSIZE) + 1);
    EXPECT_LE(s.set->fd_count, s.capacity);
    for (int i = 0; i < FD_SETSIZE; ++i) // nothing lost in the move
        ASSERT_EQ(varlune_large_fd_is_set(1000 + 4 * i, &s), 1) << i;
    EXPECT_EQ(varlune_large_fd_is_set(90000, &s), 1);
    EXPECT_EQ(varlune_large_fd_is_set(1002, &s), 0);

    fd_set out;
    EXPECT_EQ(varlune_large_fd_set_to_fd_set(&out, &s), -1);
    EXPECT_EQ(out.fd_count, 0u);
    varlune_large_fd_set_cleanup(&s);
    EXPECT_EQ(s.set, nullptr);
    EXPECT_EQ(s.capacity, 0u);
}

TEST(LargeFdSet, AddRemoveAndTest) {
    varlune_large_fd_set s;
    ASSERT_EQ(varlune_large_fd_set_init(&s, 16), 1);
    for (int fd : {500, 500, 900, 4000})
        varlune_large_fd_setfd(fd, &s);
    EXPECT_EQ(s.set->fd_count, 3u); // once each
    varlune_large_fd_clr(500, &s);
    varlune_large_fd_clr(700, &s); // absent
    EXPECT_EQ(s.set->fd_count, 2u);
    EXPECT_EQ(varlune_large_fd_is_set(500, &s), 0);
    EXPECT_EQ(varlune_large_fd_is_set(900, &s), 1);
    EXPECT_EQ(varlune_large_fd_is_set(4000, &s), 1);

    varlune_large_fd_setfd(-1, &s);
    EXPECT_EQ(varlune_large_fd_is_set(-1, &s), 0);
    EXPECT_EQ(s.set->fd_count, 2u);

    fd_set plain;
    FD_ZERO(&plain);
    FD_SET(static_cast<SOCKET>(77), &plain);
    varlune_large_fd_set_from_fd_set(&s, &plain);
    EXPECT_EQ(varlune_large_fd_is_set(77, &s), 1);
    EXPECT_EQ(varlune_large_fd_is_set(900, &s), 0);
    fd_set out;
    ASSERT_EQ(varlune_large_fd_set_to_fd_set(&out, &s), 0);
    EXPECT_TRUE(FD_ISSET(static_cast<SOCKET>(77), &out));
    varlune_large_fd_set_cleanup(&s);
}

// More sockets than an fd_set holds: select through the large set still
// sees the one that is readable.
TEST(LargeFdSet, SelectSeesSocketsBeyondFdSetSize) {
    std::vector<int> socks;
    std::vector<sockaddr_in> addresses;
    for (int i = 0; i < FD_SETSIZE + 8; ++i) {
        const int s = vl_net_socket(AF_INET, SOCK_DGRAM, 0);
        ASSERT_GE(s, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ASSERT_EQ(vl_net_bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a), 0);
        ASSERT_EQ(vl_net_getsockname(s, reinterpret_cast<sockaddr *>(&a), &len), 0);
        socks.push_back(s);
        addresses.push_back(a);
    }
    const int last = socks.back();
    ASSERT_EQ(vl_net_sendto(socks.front(), "x", 1,
                            reinterpret_cast<const sockaddr *>(&addresses.back()),
                            sizeof addresses.back()),
              1);
    varlune_large_fd_set set;
    varlune_large_fd_set_init(&set, FD_SETSIZE);
    int highest = 0;
    for (int s : socks) {
        varlune_large_fd_setfd(s, &set);
        highest = std::max(highest, s);
    }
    ASSERT_TRUE(on_heap(set));
    timeval wait{2, 0};
    EXPECT_EQ(varlune_large_fd_set_select(highest + 1, &set, nullptr, nullptr, &wait), 1);
    EXPECT_EQ(varlune_large_fd_is_set(last, &set), 1);
    EXPECT_EQ(varlune_large_fd_is_set(socks.front(), &set), 0);
    varlune_large_fd_set_cleanup(&set);
    for (int s : socks)
        vl_net_close(s);
}

#else

bool on_heap(const varlune_large_fd_set &s) {
    return s.set && s.set != &s.inline_set;
}

std::vector<int> members(varlune_large_fd_set &s, int up_to) {
    std::vector<int> fds;
    for (int fd = 0; fd < up_to; ++fd)
        if (varlune_large_fd_is_set(fd, &s))
            fds.push_back(fd);
    return fds;
}

TEST(LargeFdSet, InlineUpToFdSetSizeThenHeapSizedByTheHighestDescriptor) {
    varlune_large_fd_set s;
    ASSERT_EQ(varlune_large_fd_set_init(&s, FD_SETSIZE), 1);
    EXPECT_EQ(s.set, &s.inline_set);
    EXPECT_EQ(s.capacity, unsigned(FD_SETSIZE));
    for (int fd = 0; fd < FD_SETSIZE; fd += 3)
        varlune_large_fd_setfd(fd, &s);
    varlune_large_fd_setfd(FD_SETSIZE - 1, &s);
    EXPECT_FALSE(on_heap(s));

    varlune_large_fd_setfd(5000, &s);
    EXPECT_TRUE(on_heap(s));
    EXPECT_GT(s.capacity, 5000u);
    EXPECT_LT(s.capacity, 5000u + 128u); // whole words, not a doubling
    EXPECT_EQ(varlune_large_fd_is_set(5000, &s), 1);
    EXPECT_EQ(varlune_large_fd_is_set(4999, &s), 0);
    EXPECT_EQ(varlune_large_fd_is_set(5001, &s), 0);
    for (int fd = 0; fd < FD_SETSIZE; ++fd) // nothing lost in the move
        ASSERT_EQ(varlune_large_fd_is_set(fd, &s), fd % 3 == 0 || fd == FD_SETSIZE - 1) << fd;
    EXPECT_EQ(varlune_large_fd_is_set(1 << 30, &s), 0); // beyond the storage: not set

    varlune_large_fd_set big;
    ASSERT_EQ(varlune_large_fd_set_init(&big, 3000), 1);
    EXPECT_TRUE(on_heap(big));
    EXPECT_TRUE(members(big, 3000).empty());
    varlune_large_fd_set_cleanup(&big);
    varlune_large_fd_set_cleanup(&s);
}

TEST(LargeFdSet, AddRemoveAndTest) {
    varlune_large_fd_set s;
    ASSERT_EQ(varlune_large_fd_set_init(&s, 16), 1);
    varlune_large_fd_setfd(5, &s);
    varlune_large_fd_setfd(5, &s);
    varlune_large_fd_setfd(9, &s);
    varlune_large_fd_setfd(40, &s); // past the first size, still inline
    EXPECT_FALSE(on_heap(s));
    EXPECT_EQ(members(s, 64), (std::vector<int>{5, 9, 40}));
    varlune_large_fd_clr(5, &s);
    varlune_large_fd_clr(7, &s);     // absent
    varlune_large_fd_clr(90000, &s); // beyond the storage
    EXPECT_EQ(members(s, 64), (std::vector<int>{9, 40}));

    // A negative descriptor has no place in the set: reported, nothing changes.
    varlune_large_fd_setfd(-1, &s);
    varlune_large_fd_clr(-1, &s);
    EXPECT_EQ(varlune_large_fd_is_set(-1, &s), 0);
    EXPECT_EQ(members(s, 64), (std::vector<int>{9, 40}));
    varlune_large_fd_set_cleanup(&s);
}

TEST(LargeFdSet, PlatformSetConversionOnlyWhereItFits) {
    fd_set plain;
    FD_ZERO(&plain);
    FD_SET(3, &plain);
    FD_SET(FD_SETSIZE - 1, &plain);

    varlune_large_fd_set s;
    ASSERT_EQ(varlune_large_fd_set_init(&s, 10), 1);
    varlune_large_fd_setfd(2000, &s);
    varlune_large_fd_set_from_fd_set(&s, &plain); // back to the inline storage
    EXPECT_FALSE(on_heap(s));
    EXPECT_EQ(members(s, 3000), (std::vector<int>{3, FD_SETSIZE - 1}));

    fd_set out;
    FD_ZERO(&out);
    ASSERT_EQ(varlune_large_fd_set_to_fd_set(&out, &s), 0);
    EXPECT_TRUE(FD_ISSET(3, &out));
    EXPECT_TRUE(FD_ISSET(FD_SETSIZE - 1, &out));
    EXPECT_FALSE(FD_ISSET(4, &out));

    // Once grown, the set no longer fits, even after it is emptied again.
    varlune_large_fd_setfd(1500, &s);
    varlune_large_fd_clr(1500, &s);
    varlune_large_fd_clr(3, &s);
    EXPECT_EQ(varlune_large_fd_set_to_fd_set(&out, &s), -1);
    EXPECT_FALSE(FD_ISSET(FD_SETSIZE - 1, &out)); // the platform set is emptied

    varlune_large_fd_set_cleanup(&s);
    EXPECT_EQ(s.set, nullptr);
    EXPECT_EQ(s.capacity, 0u);
    EXPECT_EQ(varlune_large_fd_is_set(FD_SETSIZE - 1, &s), 0);
    ASSERT_EQ(varlune_large_fd_set_init(&s, FD_SETSIZE), 1);
    EXPECT_EQ(s.set, &s.inline_set);
    EXPECT_TRUE(members(s, FD_SETSIZE).empty());
    EXPECT_EQ(varlune_large_fd_set_to_fd_set(&out, &s), 0);
    varlune_large_fd_set_cleanup(&s);

    // A cleaned-up set grows again on the next add.
    varlune_large_fd_setfd(7, &s);
    EXPECT_EQ(members(s, 16), (std::vector<int>{7}));
    varlune_large_fd_set_cleanup(&s);
}

// Pipes whose read ends sit above FD_SETSIZE; closed at the end.
class HighPipes : public ::testing::Test {
  protected:
    std::vector<int> fds;
    void SetUp() override {
        rlimit lim{};
        ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &lim), 0);
        const rlim_t want = FD_SETSIZE + 256;
        if (lim.rlim_cur < want) {
            if (lim.rlim_max != RLIM_INFINITY && lim.rlim_max < want)
                GTEST_SKIP() << "descriptor limit too low for descriptors above FD_SETSIZE";
            lim.rlim_cur = want;
            ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lim), 0);
        }
    }
    void TearDown() override {
        for (int fd : fds)
            close(fd);
    }
    // Returns the read end, moved to the lowest free number at or above
    // `at_least`; with `ready` a byte is waiting in it.
    int pipe_read_end(int at_least, bool ready) {
        int p[2];
        if (pipe(p) != 0)
            return -1;
        int high = fcntl(p[0], F_DUPFD, at_least);
        close(p[0]);
        fds.push_back(high);
        fds.push_back(p[1]);
        if (ready && write(p[1], "x", 1) != 1)
            return -1;
        return high;
    }
};

TEST_F(HighPipes, SelectSeesDescriptorsBeyondFdSetSize) {
    int low_ready = pipe_read_end(0, true);
    int high_ready = pipe_read_end(FD_SETSIZE + 20, true);
    int high_idle = pipe_read_end(FD_SETSIZE + 100, false);
    ASSERT_GE(low_ready, 0);
    ASSERT_GT(high_ready, FD_SETSIZE);
    ASSERT_GT(high_idle, FD_SETSIZE);

    varlune_large_fd_set readfds;
    ASSERT_EQ(varlune_large_fd_set_init(&readfds, FD_SETSIZE), 1);
    for (int fd : {low_ready, high_ready, high_idle})
        varlune_large_fd_setfd(fd, &readfds);
    const int numfds = std::max({low_ready, high_ready, high_idle}) + 1;
    timeval zero{};
    EXPECT_EQ(varlune_large_fd_set_select(numfds, &readfds, nullptr, nullptr, &zero), 2);
    EXPECT_EQ(varlune_large_fd_is_set(low_ready, &readfds), 1);
    EXPECT_EQ(varlune_large_fd_is_set(high_ready, &readfds), 1);
    EXPECT_EQ(varlune_large_fd_is_set(high_idle, &readfds), 0);
    varlune_large_fd_set_cleanup(&readfds);
}

// The kernel reads and writes numfds bits of every set: a smaller set is
// grown first, not read past its end.
TEST_F(HighPipes, SelectGrowsSetsThatCoverFewerDescriptorsThanAsked) {
    int high_ready = pipe_read_end(FD_SETSIZE + 50, true);
    ASSERT_GT(high_ready, FD_SETSIZE);
    varlune_large_fd_set readfds, exceptfds;
    ASSERT_EQ(varlune_large_fd_set_init(&readfds, FD_SETSIZE), 1);
    ASSERT_EQ(varlune_large_fd_set_init(&exceptfds, 8), 1);
    varlune_large_fd_setfd(high_ready, &readfds);
    timeval zero{};
    EXPECT_EQ(varlune_large_fd_set_select(high_ready + 1, &readfds, nullptr, &exceptfds, &zero), 1);
    EXPECT_GE(exceptfds.capacity, unsigned(high_ready + 1));
    EXPECT_TRUE(members(exceptfds, high_ready + 1).empty());
    EXPECT_EQ(varlune_large_fd_set_select(-1, &readfds, nullptr, nullptr, &zero), -1);
    varlune_large_fd_set_cleanup(&readfds);
    varlune_large_fd_set_cleanup(&exceptfds);
}

#endif

} // namespace
