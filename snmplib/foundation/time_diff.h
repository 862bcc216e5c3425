// Differences of two time values, in the 32-bit arithmetic that the
// library's time markers and the uptime figures are defined by.
#pragma once

#include <cstdint>
#include <varlune/platform_types.h>

struct vl_time_diff {
    int32_t sec;
    int32_t usec;
};

// later - earlier. Borrowing a whole second first keeps the microseconds
// non-negative for well-formed values; the seconds wrap modulo 2^32 as they
// would in 32-bit fields.
inline vl_time_diff vl_timeval_diff(const struct timeval &later, const struct timeval &earlier) {
    uint32_t sec = static_cast<uint32_t>(later.tv_sec) - static_cast<uint32_t>(earlier.tv_sec) - 1u;
    int32_t usec =
        static_cast<int32_t>(later.tv_usec) - static_cast<int32_t>(earlier.tv_usec) + 1000000;
    if (usec >= 1000000) {
        usec -= 1000000;
        sec += 1u;
    }
    return {static_cast<int32_t>(sec), usec};
}

// a * factor + b, wrapping like signed 32-bit arithmetic without its
// undefined overflow.
inline int32_t vl_wrap32(int32_t a, uint32_t factor, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * factor + static_cast<uint32_t>(b));
}

inline int32_t vl_diff_ms(const vl_time_diff &d) {
    return vl_wrap32(d.sec, 1000u, d.usec / 1000);
}
inline int32_t vl_diff_centis(const vl_time_diff &d) {
    return vl_wrap32(d.sec, 100u, d.usec / 10000);
}

// Whether at least milliseconds have passed from marker to now.
inline bool vl_ready_after(const struct timeval &marker, const struct timeval &now,
                           int milliseconds) {
    vl_time_diff elapsed = vl_timeval_diff(now, marker);
    int32_t want_sec = milliseconds / 1000;
    int32_t want_usec = (milliseconds % 1000) * 1000;
    return elapsed.sec > want_sec || (elapsed.sec == want_sec && elapsed.usec >= want_usec);
}
