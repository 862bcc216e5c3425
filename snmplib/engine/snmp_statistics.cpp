// The statistics counters that the message engine and the security layer
// count into and the agent reads (snmp group, MPD and USM statistics).
#include <array>

#include <varlune/snmp_errors.h>

namespace {

std::array<uint32_t, VARLUNE_MAX_STATS> statistics{};

bool valid_statistic(int32_t which) {
    return which >= 0 && which < VARLUNE_MAX_STATS;
}

} // namespace

extern "C" {

uint32_t snmp_increment_statistic(int32_t which) VARLUNE_NOEXCEPT {
    return snmp_increment_statistic_by(which, 1);
}

uint32_t snmp_increment_statistic_by(int32_t which, int32_t count) VARLUNE_NOEXCEPT {
    if (!valid_statistic(which))
        return 0;
    uint32_t &counter = statistics[static_cast<size_t>(which)];
    counter += static_cast<uint32_t>(count); // modulo 2^32, so -1 counts down
    return counter;
}

uint32_t snmp_get_statistic(int32_t which) VARLUNE_NOEXCEPT {
    return valid_statistic(which) ? statistics[static_cast<size_t>(which)] : 0;
}

void snmp_clear_statistics(void) VARLUNE_NOEXCEPT {
    statistics.fill(0);
}

} // extern "C"
