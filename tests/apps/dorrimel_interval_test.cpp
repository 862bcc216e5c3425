// dorrimel's interval display driven by a clock that moves only when the
// display waits, and by counters the test sets.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "interval.h"

namespace {

using dorrimel::interval_counters;

struct run_result {
    std::vector<std::string> lines;
    int samples = 0;
    int64_t clock_ms = 0;
};

// Runs the display for `cycles` samples; readings[i] is the i-th sample
// (the last one repeated).
run_result run(int cycles, int seconds, bool drops, const std::vector<interval_counters> &readings,
               const char *name = "lo") {
    run_result r;
    std::FILE *out = std::tmpfile();
    EXPECT_NE(out, nullptr);
    dorrimel::interval_io io;
    io.now_ms = [&] { return r.clock_ms; };
    io.sleep_ms = [&](int ms) { r.clock_ms += ms; };
    io.go_on = [&] { return r.samples < cycles; };
    io.sample = [&](interval_counters &s) {
        const size_t i = static_cast<size_t>(r.samples);
        s = readings[i < readings.size() ? i : readings.size() - 1];
        ++r.samples;
    };
    dorrimel::run_interval(out, name, seconds, drops, io);
    std::rewind(out);
    char line[512];
    while (std::fgets(line, sizeof line, out)) {
        std::string l(line);
        if (!l.empty() && l.back() == '\n')
            l.pop_back();
        r.lines.push_back(l);
    }
    std::fclose(out);
    return r;
}

bool is_header(const std::string &line) {
    return line.find("input") != std::string::npos;
}

TEST(DorrimelInterval, HeadersComeAfterTwentyLinesFirstAndTwentyOneLater) {
    const run_result r = run(21 * 3, 1, false, {interval_counters{}});
    // Each header is two lines: the titles and the column names.
    std::vector<size_t> headers;
    for (size_t i = 0; i < r.lines.size(); ++i)
        if (is_header(r.lines[i]))
            headers.push_back(i);
    ASSERT_GE(headers.size(), 3u);
    EXPECT_EQ(headers[1] - headers[0] - 2, 20u);
    EXPECT_EQ(headers[2] - headers[1] - 2, 21u);
    EXPECT_EQ(r.lines[0], "            input             lo           output");
    EXPECT_EQ(r.lines[1], "   packets  errs      bytes    packets  errs      bytes colls");
}

TEST(DorrimelInterval, DifferencesWrapModuloTwoToThe32) {
    interval_counters before, after;
    before.in_packets = 4294967290u;
    after.in_packets = 4;
    before.out_bytes = 100;
    after.out_bytes = 350;
    before.drops = 4294967295u;
    after.drops = 1;
    const run_result r = run(2, 1, true, {before, after}, nullptr);
    ASSERT_EQ(r.lines.size(), 3u);
    EXPECT_EQ(r.lines[0], "            input        (Total)           output");
    EXPECT_EQ(r.lines[1], "   packets  errs      bytes    packets  errs      bytes colls drops");
    EXPECT_EQ(r.lines[2], "        10     0          0          0     0        250     0     2");
}

TEST(DorrimelInterval, EachCycleWaitsTheInterval) {
    const run_result r = run(4, 5, false, {interval_counters{}});
    // Four samples, each followed by a wait of 5 s in steps of 400 ms.
    EXPECT_GE(r.clock_ms, 4 * 5000);
    EXPECT_LT(r.clock_ms, 4 * 5400);
}

} // namespace
