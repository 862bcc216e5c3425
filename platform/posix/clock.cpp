#include "clock.h"

#include <cstdio>
#include <ctime>

namespace {

uint64_t monotonic_ms() {
    struct timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

} // namespace

vl_tick64_source vl_clock_find_tick64() {
    struct timespec ts {};
    return clock_gettime(CLOCK_MONOTONIC, &ts) == 0 ? &monotonic_ms : nullptr;
}

uint32_t vl_clock_tick32() {
    return static_cast<uint32_t>(monotonic_ms());
}

void vl_clock_wall(struct timeval *tv) {
    struct timespec ts {};
    clock_gettime(CLOCK_REALTIME, &ts);
    tv->tv_sec = ts.tv_sec;
    tv->tv_usec = static_cast<decltype(tv->tv_usec)>(ts.tv_nsec / 1000000 * 1000);
}

uint64_t vl_clock_uptime_centiseconds() {
    struct timespec ts {};
    if (clock_gettime(CLOCK_BOOTTIME, &ts) == 0)
        return static_cast<uint64_t>(ts.tv_sec) * 100u +
               static_cast<uint64_t>(ts.tv_nsec) / 10000000u;
    // Kernels without CLOCK_BOOTTIME still publish the figure here.
    double seconds = 0;
    if (FILE *f = std::fopen("/proc/uptime", "re")) {
        if (std::fscanf(f, "%lf", &seconds) != 1)
            seconds = 0;
        std::fclose(f);
    }
    return seconds > 0 ? static_cast<uint64_t>(seconds * 100) : 0;
}
