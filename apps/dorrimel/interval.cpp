#include "interval.h"

namespace dorrimel {

void run_interval(std::FILE *out, const char *name, int seconds, bool drops,
                  const interval_io &io) {
    interval_counters current, previous;
    bool first = true;
    const int64_t period = static_cast<int64_t>(seconds) * 1000;
    int64_t deadline = io.now_ms() + period;
    for (;;) {
        std::fprintf(out, "%17s %14s %16s", "input", name ? name : "(Total)", "output");
        std::fputc('\n', out);
        std::fprintf(out, "%10s %5s %10s %10s %5s %10s %5s", "packets", "errs", "bytes", "packets",
                     "errs", "bytes", "colls");
        if (drops)
            std::fprintf(out, " %5.5s", "drops");
        std::fputc('\n', out);
        std::fflush(out);
        for (int cycle = 0; cycle < 21; ++cycle) {
            if (!io.go_on())
                return;
            current = interval_counters{};
            io.sample(current);
            if (!first) {
                // Unsigned differences: a counter that wrapped shows its
                // increase modulo 2^32.
                std::fprintf(out, "%10lu %5lu %10lu %10lu %5lu %10lu %5lu",
                             static_cast<unsigned long>(current.in_packets - previous.in_packets),
                             static_cast<unsigned long>(current.in_errors - previous.in_errors),
                             static_cast<unsigned long>(current.in_bytes - previous.in_bytes),
                             static_cast<unsigned long>(current.out_packets - previous.out_packets),
                             static_cast<unsigned long>(current.out_errors - previous.out_errors),
                             static_cast<unsigned long>(current.out_bytes - previous.out_bytes),
                             static_cast<unsigned long>(current.out_queue - previous.out_queue));
                if (drops)
                    std::fprintf(out, " %5lu",
                                 static_cast<unsigned long>(current.drops - previous.drops));
                std::fputc('\n', out);
                std::fflush(out);
            }
            first = false;
            previous = current;
            while (io.now_ms() < deadline)
                io.sleep_ms(400);
            deadline = io.now_ms() + period;
        }
    }
}

} // namespace dorrimel
