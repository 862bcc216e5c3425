// The interval display's loop, apart from its requests and its clock, so
// that a test can drive it with a clock and counters of its own.
#ifndef VARLUNE_APPS_DORRIMEL_INTERVAL_H
#define VARLUNE_APPS_DORRIMEL_INTERVAL_H

#include <cstdint>
#include <cstdio>
#include <functional>

namespace dorrimel {

struct interval_counters {
    uint32_t in_packets = 0;
    uint32_t in_bytes = 0;
    uint32_t in_errors = 0;
    uint32_t out_packets = 0;
    uint32_t out_bytes = 0;
    uint32_t out_errors = 0;
    uint32_t out_queue = 0;
    uint32_t drops = 0;
};

struct interval_io {
    // Fills a cleared counter set with the current readings.
    std::function<void(interval_counters &)> sample;
    // Milliseconds of a steady clock, and a pause of some milliseconds.
    std::function<int64_t()> now_ms;
    std::function<void(int)> sleep_ms;
    // Asked before each cycle; the tool goes on for ever, a test stops.
    std::function<bool()> go_on;
};

// Headers with the interface name (or "(Total)" when null), then 21 cycles
// per header of the differences between readings; the first cycle after
// start-up prints nothing.
void run_interval(std::FILE *out, const char *name, int seconds, bool drops, const interval_io &io);

} // namespace dorrimel

#endif
