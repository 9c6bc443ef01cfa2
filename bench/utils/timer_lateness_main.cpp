// The tk_utils timer lateness for builds without Google Benchmark (the Windows cross build, run under
// wine): the same periods and tick counts as bench_utils_timer, printed one line per run.
#include <cstdio>

#include "timer_lateness.h"

int main() {
    struct Run {
        unsigned periodMs;
        std::size_t ticks;
    };
    const Run runs[] = {{1, 2000}, {2, 1000}, {10, 300}, {1, 10000}};
    std::printf("%-10s %7s %10s %10s %10s %10s\n", "period_ms", "ticks", "p50_us", "p99_us", "max_us",
                "drift_us");
    for (const Run& r : runs) {
        const auto times = timer_lateness::runTimer(r.periodMs, r.ticks);
        const auto s = timer_lateness::summarise(times, std::int64_t(r.periodMs) * 1000000);
        std::printf("%-10u %7zu %10.1f %10.1f %10.1f %10.1f\n", r.periodMs, r.ticks, s.p50Us, s.p99Us,
                    s.maxUs, s.driftUs);
    }
    return 0;
}
