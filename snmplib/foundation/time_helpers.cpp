// Clocks and time markers: the wall clock, the system uptime, differences of
// time values, markers on the wall clock and on the monotonic clock.
#include <cstdlib>

#include <varlune/logging.h>
#include <varlune/system.h>
#include <varlune/tools.h>

#include "clock.h"
#include "foundation/time_diff.h"

extern "C" {

int varlune_gettimeofday(struct timeval *tv, void *) noexcept {
    if (tv)
        vl_clock_wall(tv);
    return 0;
}

int32_t get_uptime(void) noexcept {
    return static_cast<int32_t>(static_cast<uint32_t>(vl_clock_uptime_centiseconds()));
}

int32_t calculate_time_diff(const struct timeval *now, const struct timeval *then) noexcept {
    if (!now || !then)
        return 0;
    return vl_diff_centis(vl_timeval_diff(*now, *then));
}

int32_t calculate_sectime_diff(const struct timeval *now, const struct timeval *then) noexcept {
    if (!now || !then)
        return 0;
    vl_time_diff d = vl_timeval_diff(*now, *then);
    return vl_wrap32(d.sec, 1u, d.usec >= 500000 ? 1 : 0);
}

marker_t atime_newMarker(void) noexcept {
    auto *tv = static_cast<struct timeval *>(std::calloc(1, sizeof(struct timeval)));
    if (tv)
        varlune_gettimeofday(tv, nullptr);
    return tv;
}

void atime_setMarker(marker_t marker) noexcept {
    if (marker)
        varlune_gettimeofday(static_cast<struct timeval *>(marker), nullptr);
}

int32_t atime_diff(const_marker_t first, const_marker_t second) noexcept {
    if (!first || !second)
        return 0;
    return vl_diff_ms(vl_timeval_diff(*static_cast<const struct timeval *>(second),
                                      *static_cast<const struct timeval *>(first)));
}

int32_t uatime_hdiff(const_marker_t first, const_marker_t second) noexcept {
    if (!first || !second)
        return 0;
    return vl_diff_centis(vl_timeval_diff(*static_cast<const struct timeval *>(second),
                                          *static_cast<const struct timeval *>(first)));
}

int atime_ready(const_marker_t marker, int milliseconds) noexcept {
    if (!marker)
        return 0;
    struct timeval now {};
    varlune_gettimeofday(&now, nullptr);
    return atime_diff(marker, &now) >= milliseconds ? 1 : 0;
}

void varlune_get_monotonic_clock(struct timeval *tv) noexcept {
    static vl_monotonic_ms clock(&vl_clock_find_tick64, &vl_clock_tick32);
    uint64_t ms = clock.now();
    if (!tv)
        return;
    tv->tv_sec = static_cast<decltype(tv->tv_sec)>(ms / 1000);
    tv->tv_usec = static_cast<decltype(tv->tv_usec)>(ms % 1000 * 1000);
}

void varlune_set_monotonic_marker(marker_t *marker) noexcept {
    if (!marker)
        return;
    if (!*marker)
        *marker = std::calloc(1, sizeof(struct timeval));
    if (*marker)
        varlune_get_monotonic_clock(static_cast<struct timeval *>(*marker));
}

int varlune_ready_monotonic(const_marker_t marker, int delta_ms) noexcept {
    varlune_assert(delta_ms >= 0);
    if (!marker)
        return 0;
    struct timeval now {};
    varlune_get_monotonic_clock(&now);
    return vl_ready_after(*static_cast<const struct timeval *>(marker), now, delta_ms) ? 1 : 0;
}

} // extern "C"
