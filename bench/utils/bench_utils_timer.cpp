// Lateness and drift of the tk_utils timers against a plain absolute-deadline clock_nanosleep loop
// running at the same time in the same process, both measured as timer_lateness.h says.
#include <benchmark/benchmark.h>
#include <sys/prctl.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "timer_lateness.h"
#include "utils_win.h"

namespace {

using timer_lateness::nowNs;  // steady_clock, which is CLOCK_MONOTONIC here
using timer_lateness::runTimer;
using timer_lateness::summarise;
using timer_lateness::Summary;

std::vector<std::int64_t> runBaseline(unsigned periodMs, std::size_t ticks) {
    std::vector<std::int64_t> times(ticks);
    ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    const std::int64_t period = std::int64_t(periodMs) * 1000000;
    std::int64_t next = nowNs() + period;
    for (std::size_t i = 0; i < ticks; ++i, next += period) {
        timespec ts{time_t(next / 1000000000), long(next % 1000000000)};
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) != 0) {
        }
        times[i] = nowNs();
    }
    return times;
}

void addCounters(benchmark::State& state, const char* prefix, const Summary& s) {
    const std::string p(prefix);
    state.counters[p + "p50_us"] = s.p50Us;
    state.counters[p + "p99_us"] = s.p99Us;
    state.counters[p + "max_us"] = s.maxUs;
    state.counters[p + "drift_us"] = s.driftUs;
}

// The timer and the baseline loop run side by side, so both see the same machine load.
// Counters: base_* for the clock_nanosleep loop, utils_* for utils_startTimer.
void BM_TimerVsBaseline(benchmark::State& state) {
    const unsigned periodMs = unsigned(state.range(0));
    const std::size_t ticks = std::size_t(state.range(1));
    const std::int64_t periodNs = std::int64_t(periodMs) * 1000000;
    Summary base, timer;
    for (auto _ : state) {
        std::vector<std::int64_t> baseTimes;
        std::thread baseline([&] { baseTimes = runBaseline(periodMs, ticks); });
        const auto timerTimes = runTimer(periodMs, ticks);
        baseline.join();
        base = summarise(baseTimes, periodNs);
        timer = summarise(timerTimes, periodNs);
    }
    addCounters(state, "base_", base);
    addCounters(state, "utils_", timer);
    state.counters["p99_ratio"] = base.p99Us > 0 ? timer.p99Us / base.p99Us : 0;
}

}  // namespace

BENCHMARK(BM_TimerVsBaseline)
    ->Args({1, 2000})
    ->Args({2, 1000})
    ->Args({10, 300})
    ->Args({1, 10000})  // drift over 10,000 ticks
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

BENCHMARK_MAIN();
