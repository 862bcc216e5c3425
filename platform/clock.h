// Clocks of the host: the millisecond tick counters behind the library's
// monotonic time, the wall clock and the time since boot.
#pragma once

#include <cstdint>
#include <varlune/platform_types.h>

// The host's 64-bit millisecond counter, read through a pointer so that the
// monotonic clock can be built over a counter that may be missing.
using vl_tick64_source = uint64_t (*)();
// A 32-bit millisecond counter that wraps every 2^32 ms (about 49.7 days).
using vl_tick32_source = uint32_t (*)();

// The 64-bit counter (CLOCK_MONOTONIC in milliseconds), or null when the host
// has none.
vl_tick64_source vl_clock_find_tick64();
// The low 32 bits of the same counter.
uint32_t vl_clock_tick32();

// Wall-clock time now, whole milliseconds (the microseconds are a multiple
// of 1000).
void vl_clock_wall(struct timeval *tv);

// Time since boot in hundredths of a second, suspended time included.
uint64_t vl_clock_uptime_centiseconds();

// Milliseconds of monotonic time. The 64-bit counter is looked up once, on
// the first read; without it the 32-bit counter is extended by counting its
// wraps, which only works while the clock is read at least once per wrap
// period.
class vl_monotonic_ms {
  public:
    constexpr vl_monotonic_ms(vl_tick64_source (*find64)(), vl_tick32_source tick32)
        : find64_(find64), tick32_(tick32) {}

    uint64_t now() {
        if (!looked_up_) {
            tick64_ = find64_ ? find64_() : nullptr;
            looked_up_ = true;
        }
        if (tick64_)
            return tick64_();
        uint32_t ticks = tick32_();
        if (ticks < last_)
            ++wraps_;
        last_ = ticks;
        return (static_cast<uint64_t>(wraps_) << 32) | ticks;
    }

  private:
    vl_tick64_source (*find64_)();
    vl_tick32_source tick32_;
    bool looked_up_ = false;
    vl_tick64_source tick64_ = nullptr;
    uint32_t last_ = 0;
    uint32_t wraps_ = 0;
};
