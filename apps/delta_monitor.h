// What cindrel computes for each variable at each poll, apart from the
// requests: deltas and rates, maxima, the peak intervals aligned to the
// full hour, and the time stamps, all reading the time through a clock the
// caller hands in.
#ifndef VARLUNE_APPS_DELTA_MONITOR_H
#define VARLUNE_APPS_DELTA_MONITOR_H

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

namespace vl_delta {

// The time as cindrel sees it: the wall clock in seconds, its local form,
// and the pause between polls.
class clock {
  public:
    virtual ~clock() = default;
    virtual std::time_t now() = 0;
    virtual std::tm local(std::time_t when) = 0;
    virtual void sleep_seconds(int seconds) = 0;
};

// The machine's own clock.
clock &system_clock();

struct settings {
    int period = 1; // seconds between polls
    int peaks = 0;  // polls per peak interval; 0 off
    bool keep_seconds = false;
    bool rates = false; // -Ct: per-second rates from the agent's uptime
    bool tabular = false;
    bool show_max = false;
};

// Whether time stamps show seconds.
bool shows_seconds(const settings &s);

// " [hh:mm:ss m/d]" or " [hh:mm m/d]".
std::string timestamp(const std::tm &when, bool seconds);

// Whether a poll at this local time starts a peak interval: the seconds to
// the next full hour are a whole number of intervals.
bool starts_peak_interval(const std::tm &when, const settings &s);

struct variable_state {
    uint32_t last = 0;
    int64_t last_time = 0; // 0: no sample yet
    float max = 0;
    int peak_count = -1; // -1: waiting for the aligned start
    float peak_high = 0;
    float peak_total = 0;
};

// The value text of one sample of a 32-bit variable, or nothing when this
// poll prints nothing for it (the first sample, or a peak interval not yet
// complete). *delta receives the delta (for the running sum) when the
// sample had a base. sample_time is the agent's uptime under -Ct, else 1.
std::optional<std::string> sample(variable_state &v, const settings &s, uint32_t value,
                                  int64_t sample_time, const std::tm &now, uint32_t *delta,
                                  bool *had_base);

// The value text of a delta already computed (the sum slot).
std::optional<std::string> sample_delta(variable_state &v, const settings &s, uint32_t delta,
                                        int64_t sample_time, const std::tm &now);

} // namespace vl_delta

#endif
