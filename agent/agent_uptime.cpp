// The agent's uptime clock: a wall-clock start and a monotonic marker.
#include <sys/time.h>

#include <varlune/agent/agent.h>
#include <varlune/tools.h>

namespace {

struct timeval start_wall {};
struct timeval start_mono {};

int64_t micros(const struct timeval &tv) {
    return int64_t(tv.tv_sec) * 1000000 + tv.tv_usec;
}

struct timeval from_micros(int64_t us) {
    struct timeval tv {};
    tv.tv_sec = time_t(us / 1000000);
    tv.tv_usec = suseconds_t(us % 1000000);
    return tv;
}

int64_t elapsed_ticks() {
    struct timeval now {};
    varlune_get_monotonic_clock(&now);
    return (micros(now) - micros(start_mono)) / 10000;
}

} // namespace

extern "C" {

uint32_t agent_uptime_ticks(void) noexcept {
    return uint32_t(uint64_t(elapsed_ticks()));
}

uint64_t agent_uptime_ticks64(void) noexcept {
    return uint64_t(elapsed_ticks());
}

void agent_set_uptime_ticks(uint32_t ticks) noexcept {
    struct timeval mono {};
    struct timeval wall {};
    varlune_get_monotonic_clock(&mono);
    gettimeofday(&wall, nullptr);
    const int64_t back = int64_t(ticks) * 10000;
    start_mono = from_micros(micros(mono) - back);
    start_wall = from_micros(micros(wall) - back);
}

struct timeval *agent_start_time(void) noexcept {
    return &start_wall;
}

void agent_start_time_set(const struct timeval *when) noexcept {
    struct timeval mono {};
    varlune_get_monotonic_clock(&mono);
    if (when == nullptr) {
        gettimeofday(&start_wall, nullptr);
        start_mono = mono;
        return;
    }
    struct timeval wall {};
    gettimeofday(&wall, nullptr);
    start_wall = *when;
    start_mono = from_micros(micros(mono) - (micros(wall) - micros(*when)));
}

uint32_t agent_uptime_since(const struct timeval *when) noexcept {
    if (when == nullptr)
        return 0;
    return uint32_t(uint64_t((micros(*when) - micros(start_wall)) / 10000));
}

} // extern "C"
