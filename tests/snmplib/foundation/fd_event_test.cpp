// The external-event hooks of the select loop: the library keeps no external
// descriptors, so both forms must hand the loop's counts and sets back as
// they came, whatever the plain-set forms do on the way.
#include <gtest/gtest.h>

#include <cstring>
#include "net.h"

#include <varlune/fd_event.h>

namespace {

TEST(ExternalEvents, PlainHooksLeaveCountsAndSetsAsTheyAre) {
    fd_set readfds, writefds, exceptfds;
    FD_ZERO(&readfds);
    FD_ZERO(&writefds);
    FD_ZERO(&exceptfds);
    FD_SET(0, &readfds);
    FD_SET(FD_SETSIZE - 1, &readfds);
    FD_SET(17, &writefds);
    fd_set read_before = readfds, write_before = writefds, except_before = exceptfds;

    int numfds = 42;
    varlune_external_event_info(&numfds, &readfds, &writefds, &exceptfds);
    EXPECT_EQ(numfds, 42);
    int count = 3;
    varlune_dispatch_external_events(&count, &readfds, &writefds, &exceptfds);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(memcmp(&readfds, &read_before, sizeof(fd_set)), 0);
    EXPECT_EQ(memcmp(&writefds, &write_before, sizeof(fd_set)), 0);
    EXPECT_EQ(memcmp(&exceptfds, &except_before, sizeof(fd_set)), 0);

    // Sets the loop does not use are passed as null.
    varlune_external_event_info(&numfds, &readfds, nullptr, nullptr);
    varlune_dispatch_external_events(&count, nullptr, &writefds, nullptr);
    EXPECT_EQ(numfds, 42);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(memcmp(&readfds, &read_before, sizeof(fd_set)), 0);
    EXPECT_EQ(memcmp(&writefds, &write_before, sizeof(fd_set)), 0);
}

TEST(ExternalEvents, LargeHooksLeaveCountsAndSetsAsTheyAre) {
    varlune_large_fd_set readfds, writefds;
    ASSERT_EQ(varlune_large_fd_set_init(&readfds, FD_SETSIZE), 1);
    ASSERT_EQ(varlune_large_fd_set_init(&writefds, FD_SETSIZE), 1);
    varlune_large_fd_setfd(3, &readfds);
    varlune_large_fd_setfd(FD_SETSIZE + 300, &readfds);
    const uint32_t capacity = readfds.capacity;

    int numfds = FD_SETSIZE + 301;
    varlune_external_event_info2(&numfds, &readfds, &writefds, nullptr);
    int count = 1;
    varlune_dispatch_external_events2(&count, &readfds, &writefds, nullptr);
    EXPECT_EQ(numfds, FD_SETSIZE + 301);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(readfds.capacity, capacity);
    EXPECT_EQ(varlune_large_fd_is_set(3, &readfds), 1);
    EXPECT_EQ(varlune_large_fd_is_set(FD_SETSIZE + 300, &readfds), 1);
    EXPECT_EQ(varlune_large_fd_is_set(4, &writefds), 0);
    varlune_large_fd_set_cleanup(&readfds);
    varlune_large_fd_set_cleanup(&writefds);
}

} // namespace
