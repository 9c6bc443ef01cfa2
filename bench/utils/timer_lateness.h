#pragma once
// Lateness of the tk_utils timers, measured the same way on every system (bench_utils_timer on Linux,
// bench_utils_timer_lateness in the Windows build).
//
// Lateness of tick i: its time minus (origin + i * period), where the origin is chosen so that the
// earliest tick is exactly on time (the timer's own start instant is not visible from outside). A skipped
// tick shows up as a full period of extra lateness on the ticks after it. Drift: the median lateness of
// the last 500 ticks minus that of the first 500.
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "utils_win.h"

namespace timer_lateness {

inline std::int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct Summary {
    double p50Us = 0, p99Us = 0, maxUs = 0, driftUs = 0;
};

inline double medianOf(std::vector<std::int64_t> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : double(v[v.size() / 2]);
}

inline Summary summarise(const std::vector<std::int64_t>& times, std::int64_t periodNs) {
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

inline std::vector<std::int64_t> runTimer(unsigned periodMs, std::size_t ticks) {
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

}  // namespace timer_lateness
