// cindrel's per-poll arithmetic and its time rules, driven by a clock that
// moves only when the monitor sleeps.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "delta_monitor.h"

namespace {

using vl_delta::settings;

// Local time is the seconds since a midnight of 31 December, no zone.
class test_clock final : public vl_delta::clock {
  public:
    explicit test_clock(std::time_t start) : now_(start) {}
    std::time_t now() override { return now_; }
    std::tm local(std::time_t when) override {
        std::tm t{};
        t.tm_hour = static_cast<int>(when / 3600 % 24);
        t.tm_min = static_cast<int>(when / 60 % 60);
        t.tm_sec = static_cast<int>(when % 60);
        t.tm_mon = 11;
        t.tm_mday = 31;
        return t;
    }
    void sleep_seconds(int seconds) override { now_ += seconds; }

  private:
    std::time_t now_;
};

std::time_t at(int hour, int minute, int second) {
    return hour * 3600 + minute * 60 + second;
}

TEST(DeltaMonitorTime, SecondsShownByPeriodAndPeaks) {
    struct row {
        int period, peaks;
        bool keep, shown;
    } rows[] = {{60, 0, false, false}, {60, 0, true, true}, {7, 5, false, true},
                {12, 5, false, false}, {7, 0, false, true}, {120, 0, false, false},
                {30, 4, false, false}, {30, 3, false, true}};
    for (const row &r : rows) {
        settings s;
        s.period = r.period;
        s.peaks = r.peaks;
        s.keep_seconds = r.keep;
        EXPECT_EQ(vl_delta::shows_seconds(s), r.shown)
            << "period " << r.period << " peaks " << r.peaks << " keep " << r.keep;
    }
}

TEST(DeltaMonitorTime, StampsWithAndWithoutSeconds) {
    test_clock c(at(9, 5, 3));
    const std::tm t = c.local(c.now());
    EXPECT_EQ(vl_delta::timestamp(t, true), " [09:05:03 12/31]");
    EXPECT_EQ(vl_delta::timestamp(t, false), " [09:05 12/31]");
}

// Polls every period from `start`, the counter rising by `steps` in turn;
// the texts printed, each with the minute and second of its poll.
std::vector<std::string> poll(std::time_t start, const settings &s, std::vector<uint32_t> steps,
                              int polls) {
    test_clock c(start);
    vl_delta::variable_state v;
    std::vector<std::string> out;
    uint32_t value = 1000;
    for (int i = 0; i < polls; ++i) {
        c.sleep_seconds(s.period);
        value += steps[static_cast<size_t>(i) % steps.size()];
        uint32_t delta = 0;
        bool had_base = false;
        const std::tm t = c.local(c.now());
        if (std::optional<std::string> text =
                vl_delta::sample(v, s, value, 1, t, &delta, &had_base))
            out.push_back(vl_delta::timestamp(t, true) + *text);
    }
    return out;
}

TEST(DeltaMonitorPeaks, IntervalsBeginOnTheHourGrid) {
    settings s;
    s.period = 60;
    s.peaks = 5;
    // From 10:52:00 the polls come at 10:53, 10:54, ...: the poll at 10:55
    // lies a whole number of intervals before 11:00 and starts the count;
    // the five polls after it end the first interval at 11:00.
    const std::vector<std::string> texts = poll(at(10, 52, 0), s, {10, 10, 40, 10, 10}, 14);
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], " [11:00:00 12/31] /60 sec: 16\t(60 sec Peak: 40)");
    EXPECT_EQ(texts[1], " [11:05:00 12/31] /60 sec: 16\t(60 sec Peak: 40)");
}

TEST(DeltaMonitorPeaks, NoIntervalWithoutAnExactHit) {
    settings s;
    s.period = 60;
    s.peaks = 5;
    // One second off the grid: no poll ever starts an interval.
    EXPECT_TRUE(poll(at(10, 52, 1), s, {10}, 30).empty());
}

TEST(DeltaMonitorPeaks, RatesAverageAndPeak) {
    settings s;
    s.period = 10;
    s.peaks = 3;
    s.rates = true;
    test_clock c(at(10, 59, 0));
    vl_delta::variable_state v;
    std::vector<std::string> out;
    // Uptime in hundredths: 10 s a poll; deltas 100, 200, 300 per 10 s.
    const uint32_t values[] = {0, 100, 300, 600, 700, 900, 1200};
    for (int i = 0; i < 7; ++i) {
        c.sleep_seconds(10);
        uint32_t delta = 0;
        bool had_base = false;
        if (auto text = vl_delta::sample(v, s, values[i], 1000 * (i + 1), c.local(c.now()), &delta,
                                         &had_base))
            out.push_back(*text);
    }
    // 10:59:10 is the base, 10:59:20 lies 40 s before the hour (not a whole
    // number of 30 s intervals), 10:59:30 starts the count.
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], " /sec: 20.00\t(10 sec Peak: 30.00)");
}

TEST(DeltaMonitorDeltas, WrapsBackwardsTimeAndMax) {
    settings s;
    s.show_max = true;
    test_clock c(at(1, 0, 0));
    vl_delta::variable_state v;
    uint32_t delta = 0;
    bool had_base = false;
    const std::tm t = c.local(c.now());
    EXPECT_FALSE(vl_delta::sample(v, s, 4294967290u, 1, t, &delta, &had_base));
    EXPECT_EQ(vl_delta::sample(v, s, 10, 1, t, &delta, &had_base).value(),
              " /1 sec: 16\t(Max: 16)");
    EXPECT_EQ(vl_delta::sample(v, s, 12, 1, t, &delta, &had_base).value(), " /1 sec: 2\t(Max: 16)");

    settings r;
    r.rates = true;
    vl_delta::variable_state w;
    EXPECT_FALSE(vl_delta::sample(w, r, 100, 5000, t, &delta, &had_base));
    // Uptime going back (a restart) counts as one second.
    EXPECT_EQ(vl_delta::sample(w, r, 300, 4000, t, &delta, &had_base).value(), " /sec: 200.00");
}

} // namespace
