#include "delta_monitor.h"

#include <chrono>
#include <cstdio>
#include <thread>

namespace vl_delta {

namespace {

class machine_clock final : public clock {
  public:
    std::time_t now() override { return std::time(nullptr); }
    std::tm local(std::time_t when) override {
        // One thread only: the shared result of localtime is copied at once.
        const std::tm *t = std::localtime(&when);
        return t ? *t : std::tm{};
    }
    void sleep_seconds(int seconds) override {
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
    }
};

std::string printed(const char *format, double value) {
    char text[128];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

} // namespace

clock &system_clock() {
    static machine_clock c;
    return c;
}

bool shows_seconds(const settings &s) {
    if (s.keep_seconds)
        return true;
    const long period = s.period;
    return period % 60 != 0 && (s.peaks == 0 || (period * s.peaks) % 60 != 0);
}

std::string timestamp(const std::tm &when, bool seconds) {
    char text[64];
    if (seconds)
        std::snprintf(text, sizeof text, " [%02d:%02d:%02d %d/%d]", when.tm_hour, when.tm_min,
                      when.tm_sec, when.tm_mon + 1, when.tm_mday);
    else
        std::snprintf(text, sizeof text, " [%02d:%02d %d/%d]", when.tm_hour, when.tm_min,
                      when.tm_mon + 1, when.tm_mday);
    return text;
}

bool starts_peak_interval(const std::tm &when, const settings &s) {
    const long interval = static_cast<long>(s.period) * s.peaks;
    if (interval <= 0)
        return true;
    const long to_hour = 3600 - (when.tm_min * 60L + when.tm_sec) % 3600;
    return to_hour % interval == 0;
}

std::optional<std::string> sample_delta(variable_state &v, const settings &s, uint32_t delta,
                                        int64_t sample_time, const std::tm &now) {
    int64_t elapsed = sample_time - v.last_time;
    if (elapsed <= 0)
        elapsed = 100;
    const bool had_base = v.last_time != 0;
    v.last_time = sample_time;
    if (!had_base)
        return std::nullopt;
    const bool as_rate = s.rates || s.tabular;
    const float shown = as_rate ? static_cast<float>(delta) * 100.0f / static_cast<float>(elapsed)
                                : static_cast<float>(delta);
    std::string text;
    if (s.tabular)
        text = printed("\t%.2f", shown);
    else if (s.rates)
        text = printed(" /sec: %.2f", shown);
    else {
        char plain[64];
        std::snprintf(plain, sizeof plain, " /%d sec: %u", s.period, delta);
        text = plain;
    }
    if (s.peaks > 0) {
        if (v.peak_count < 0) {
            if (starts_peak_interval(now, s))
                v.peak_count = 0;
            return std::nullopt;
        }
        v.peak_total += shown;
        if (shown > v.peak_high)
            v.peak_high = shown;
        if (++v.peak_count < s.peaks)
            return std::nullopt;
        const float average = v.peak_total / static_cast<float>(v.peak_count);
        char line[160];
        if (s.rates)
            std::snprintf(line, sizeof line, " /sec: %.2f\t(%d sec Peak: %.2f)",
                          static_cast<double>(average), s.period, static_cast<double>(v.peak_high));
        else
            std::snprintf(line, sizeof line, " /%d sec: %.0f\t(%d sec Peak: %.0f)", s.period,
                          static_cast<double>(average), s.period, static_cast<double>(v.peak_high));
        text = line;
        v.peak_total = 0;
        v.peak_high = 0;
        v.peak_count = 0;
    }
    if (s.show_max) {
        if (shown > v.max)
            v.max = shown;
        text += printed(s.rates ? "\t(Max: %.2f)" : "\t(Max: %.0f)", v.max);
    }
    return text;
}

std::optional<std::string> sample(variable_state &v, const settings &s, uint32_t value,
                                  int64_t sample_time, const std::tm &now, uint32_t *delta,
                                  bool *had_base) {
    // Modulo 2^32: a counter that wrapped gives its true increase.
    *delta = value - v.last;
    v.last = value;
    *had_base = v.last_time != 0;
    return sample_delta(v, s, *delta, sample_time, now);
}

} // namespace vl_delta
