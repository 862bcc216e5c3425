/*
 * Checks the millisecond clock against tick sources the tests control, then the library's own
 * clock and uptime against the running system. A vl_monotonic_ms takes two functions: a look-up
 * that may yield a 64-bit source, and a 32-bit reader for when it yields null. The fakes share
 * global counters, so a test zeroes lookups before it builds its clock.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include <varlune/varlune.h>

#include "clock.h"

namespace {

// Tick sources under the test's control.
uint32_t fake_ticks = 0;
int lookups = 0;
uint64_t fake_tick64() {
    return 5000;
}
uint32_t fake_tick32() {
    return fake_ticks;
}
vl_tick64_source no_tick64() {
    ++lookups;
    return nullptr;
}
vl_tick64_source with_tick64() {
    ++lookups;
    return &fake_tick64;
}

TEST(MonotonicMilliseconds, ThirtyTwoBitWrapsCountIntoTheUpperHalf) {
    lookups = 0;
    vl_monotonic_ms clock(&no_tick64, &fake_tick32);
    // One clock reads the rows in order, as each result depends on the reading before. 0x10 after
    // 0xFFFFFFFF is smaller, so a wrap adds 2^32; a repeated 0x10 adds nothing; 0x5 after 0x11 is
    // the second wrap.
    struct {
        uint32_t ticks;
        uint64_t ms;
    } const reads[] = {
        {0xFFFFFF00u, 0xFFFFFF00u},         {0xFFFFFFFFu, 0xFFFFFFFFu},
        {0x10, (uint64_t{1} << 32) + 0x10}, {0x10, (uint64_t{1} << 32) + 0x10},
        {0x11, (uint64_t{1} << 32) + 0x11}, {0x5, (uint64_t{2} << 32) + 0x5},
    };
    for (const auto &r : reads) {
        fake_ticks = r.ticks;
        EXPECT_EQ(r.ms, clock.now()) << std::hex << r.ticks;
    }
    EXPECT_EQ(1, lookups);
}

TEST(MonotonicMilliseconds, SixtyFourBitCounterIsLookedUpOnce) {
    lookups = 0;
    vl_monotonic_ms clock(&with_tick64, &fake_tick32);
    // Differs from 5000, so falling back to the 32-bit source would show.
    fake_ticks = 1;
    EXPECT_EQ(5000u, clock.now());
    EXPECT_EQ(5000u, clock.now());
    EXPECT_EQ(1, lookups);
}

TEST(MonotonicMilliseconds, LibraryClockNeverGoesBack) {
    timeval prev{};
    varlune_get_monotonic_clock(&prev);
    for (int i = 0; i < 1000; ++i) {
        timeval now{};
        varlune_get_monotonic_clock(&now);
        ASSERT_TRUE(now.tv_sec > prev.tv_sec ||
                    (now.tv_sec == prev.tv_sec && now.tv_usec >= prev.tv_usec));
        // The clock counts whole milliseconds.
        ASSERT_EQ(0, now.tv_usec % 1000);
        prev = now;
    }
}

TEST(Uptime, AgreesWithTheKernel) {
#ifdef _WIN32
    GTEST_SKIP() << "Windows has no /proc/uptime; its uptime is the tick count itself";
#endif
    double seconds = 0;
    FILE *f = std::fopen("/proc/uptime", "r");
    if (!f)
        GTEST_SKIP() << "no /proc/uptime";
    // Readings on both sides of the file's bracket it, in hundredths of a second: 12.34 becomes
    // 1234.
    int32_t before = get_uptime();
    ASSERT_EQ(1, std::fscanf(f, "%lf", &seconds));
    std::fclose(f);
    int32_t after = get_uptime();
    // The two figures come from the same clock; allow for rounding and the
    // time between the reads.
    EXPECT_LE(before, static_cast<int32_t>(seconds * 100) + 2);
    EXPECT_GE(after + 2, static_cast<int32_t>(seconds * 100));
}

} // namespace
