// The host-check modules' sources of the host, and the number reading their
// directives share.
#include <cstdint>
#include <ctime>

#include "host_status.h"
#include "mibgroup/qel-snmp/qel_snmp_internal.h"

namespace varlune::agent::host_checks {

namespace {
time_t wall_clock() {
    return std::time(nullptr);
}

// The digits after an optional sign, saturated at limit: false without any.
bool magnitude(const char *&at, bool &negative, uint64_t limit, uint64_t &value) {
    if (!at)
        return false;
    while (*at == ' ' || *at == '\t')
        ++at;
    negative = *at == '-';
    if (*at == '-' || *at == '+')
        ++at;
    if (*at < '0' || *at > '9')
        return false;
    value = 0;
    for (; *at >= '0' && *at <= '9'; ++at) {
        value = value * 10 + static_cast<uint64_t>(*at - '0');
        if (value > limit)
            value = limit;
    }
    return true;
}
} // namespace

time_t (*now)() = wall_clock;
const char *process_table_root = nullptr;
int (*count_processes)(const char *, const char *) = vl_host_count_processes;
int (*load_average_source)(double[3]) = vl_host_load_averages;
int (*file_size)(const char *, uint64_t *) = vl_host_file_size;

void use_host_sources() noexcept {
    now = wall_clock;
    process_table_root = nullptr;
    count_processes = vl_host_count_processes;
    load_average_source = vl_host_load_averages;
    file_size = vl_host_file_size;
}

int32_t config_int(const char *word) noexcept {
    bool negative = false;
    uint64_t value = 0;
    if (!magnitude(word, negative, uint64_t{INT32_MAX} + 1, value))
        return 0;
    if (negative)
        return value > uint64_t{INT32_MAX} ? INT32_MIN : -static_cast<int32_t>(value);
    return value > uint64_t{INT32_MAX} ? INT32_MAX : static_cast<int32_t>(value);
}

uint32_t config_unsigned(const char *word) noexcept {
    bool negative = false;
    uint64_t value = 0;
    if (!magnitude(word, negative, UINT32_MAX, value))
        return 0;
    const auto v = static_cast<uint32_t>(value);
    return negative ? static_cast<uint32_t>(0u - v) : v;
}

} // namespace varlune::agent::host_checks
