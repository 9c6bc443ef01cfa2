// Lateness and drift of the tk_utils timers against a plain absolute-deadline clock_nanosleep loop,
// measured in the same run.
//
// Lateness of tick i: its time minus (origin + i * period), where the origin is chosen so that the
// earliest tick is exactly on time (the timer's own start instant is not visible from outside; both
// sides are measured the same way). A skipped tick shows up as a full period of extra lateness on the
// ticks after it. Drift: the median lateness of the last 500 ticks minus that of the first 500.
#include <benchmark/benchmark.h>
#include <sys/prctl.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "utils_win.h"

namespace {

std::int64_t nowNs() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return std::int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

struct Summary {
    double p50Us = 0, p99Us = 0, maxUs = 0, driftUs = 0;
};

double medianOf(std::vector<std::int64_t> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : double(v[v.size() / 2]);
}

Summary summarise(const std::vector<std::int64_t>& times, std::int64_t periodNs) {
    std::vector<std::int64_t> offset(times.size());
    for (std::size_t i = 0; i < times.size(); ++i) offset[i] = times[i] - std::int64_t(i) * periodNs;
    const std::int64_t origin = *std::min_element(offset.begin(), offset.end());
    std::vector<std::int64_t> late(offset.size());
    for (std::size_t i = 0; i < offset.size(); ++i) late[i] = offset[i] - origin;
    Summary s;
    const std::size_t edge = std::min<std::size_t>(500, late.size() / 4);
    s.driftUs =
        (medianOf({late.end() - edge, late.end()}) - medianOf({late.begin(), late.begin() + edge})) / 1e3;
    std::sort(late.begin(), late.end());
    s.p50Us = late[late.size() / 2] / 1e3;
    s.p99Us = late[std::min(late.size() - 1, late.size() * 99 / 100)] / 1e3;
    s.maxUs = late.back() / 1e3;
    return s;
}

std::vector<std::int64_t> runTimer(unsigned periodMs, std::size_t ticks) {
    std::vector<std::int64_t> times(ticks);
    std::atomic<std::size_t> count{0};
    const unsigned id = utils_startTimer(periodMs, [&] {
        const std::size_t i = count.load(std::memory_order_relaxed);
        if (i < ticks) {
            times[i] = nowNs();
            count.store(i + 1, std::memory_order_release);
        }
    });
    while (count.load(std::memory_order_acquire) < ticks)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    utils_stopTimer(id);
    return times;
}

std::vector<std::int64_t> runBaseline(unsigned periodMs, std::size_t ticks) {
    std::vector<std::int64_t> times(ticks);
    std::thread t([&] {
        ::prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
        const std::int64_t period = std::int64_t(periodMs) * 1000000;
        std::int64_t next = nowNs() + period;
        for (std::size_t i = 0; i < ticks; ++i, next += period) {
            timespec ts{time_t(next / 1000000000), long(next % 1000000000)};
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) != 0) {
            }
            times[i] = nowNs();
        }
    });
    t.join();
    return times;
}

template <bool Baseline>
void lateness(benchmark::State& state) {
    const unsigned periodMs = unsigned(state.range(0));
    const std::size_t ticks = std::size_t(state.range(1));
    Summary s;
    for (auto _ : state) {
        auto times = Baseline ? runBaseline(periodMs, ticks) : runTimer(periodMs, ticks);
        s = summarise(times, std::int64_t(periodMs) * 1000000);
    }
    state.counters["p50_us"] = s.p50Us;
    state.counters["p99_us"] = s.p99Us;
    state.counters["max_us"] = s.maxUs;
    state.counters["drift_us"] = s.driftUs;
}

void BM_BaselineLoop(benchmark::State& state) {
    lateness<true>(state);
}
void BM_UtilsTimer(benchmark::State& state) {
    lateness<false>(state);
}

}  // namespace

// Pairs run one after the other so both see the same machine load.
BENCHMARK(BM_BaselineLoop)->Args({1, 2000})->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UtilsTimer)->Args({1, 2000})->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BaselineLoop)->Args({2, 1000})->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UtilsTimer)->Args({2, 1000})->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_BaselineLoop)->Args({10, 300})->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UtilsTimer)->Args({10, 300})->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
// Drift over 10,000 ticks at 1 ms.
BENCHMARK(BM_BaselineLoop)->Args({1, 10000})->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UtilsTimer)->Args({1, 10000})->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
