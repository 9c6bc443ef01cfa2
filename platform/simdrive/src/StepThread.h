#pragma once
// A thread that calls a function once per period on absolute deadlines of the monotonic clock
// (DeadlineSleeper), so the schedule never drifts. When it wakes late by whole periods it
// counts them as missed and passes how many periods are due, so simulated time keeps up with the clock.

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

namespace simdrive {

class StepThread {
public:
    // fn(periods): run `periods` (>= 1) steps now.
    StepThread(uint32_t periodUs, std::function<void(uint32_t)> fn);
    ~StepThread();
    StepThread(const StepThread&) = delete;
    StepThread& operator=(const StepThread&) = delete;

    void stop();
    uint64_t missed() const { return m_missed.load(); }

    // At most this many periods are caught up after a stall; older ones are dropped from the schedule.
    static constexpr uint32_t kMaxCatchUp = 50;

private:
    void run();

    uint32_t m_periodUs;
    std::function<void(uint32_t)> m_fn;
    std::atomic<bool> m_running{true};
    std::atomic<uint64_t> m_missed{0};
    std::thread m_thread;
};

}  // namespace simdrive
