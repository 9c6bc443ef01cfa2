// Lateness and drift of the tk_utils timers against a plain absolute-deadline clock_nanosleep loop
// running at the same time in the same process.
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
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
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
    std::size_t count = 0;  // only touched on the timer's thread until `done`
    std::mutex lock;        // guards done
    std::condition_variable doneCv;
    bool done = false;
    const unsigned id = utils_startTimer(periodMs, [&] {
        if (count >= ticks) return;
        times[count++] = nowNs();
        if (count == ticks) {
            std::lock_guard<std::mutex> guard(lock);
            done = true;
            doneCv.notify_all();
        }
    });
    {
        std::unique_lock<std::mutex> guard(lock);
        doneCv.wait(guard, [&] { return done; });
    }
    utils_stopTimer(id);
    return times;
}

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
