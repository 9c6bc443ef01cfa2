#pragma once
// Sleeps until a deadline of the monotonic clock (std::chrono::steady_clock), as precisely as the system
// allows. One per thread. Implementations: DeadlineSleeper_posix.cpp (clock_nanosleep with TIMER_ABSTIME)
// and DeadlineSleeper_win.cpp (a high-resolution waitable timer).

#include <chrono>
#include <memory>

namespace simdrive {

class DeadlineSleeper {
public:
    using Clock = std::chrono::steady_clock;

    DeadlineSleeper();
    ~DeadlineSleeper();
    DeadlineSleeper(const DeadlineSleeper&) = delete;
    DeadlineSleeper& operator=(const DeadlineSleeper&) = delete;

    // Returns at or after `deadline`; at once when it has passed.
    void sleepUntil(Clock::time_point deadline);

private:
    struct Timer;  // the system's timer, where one is needed
    std::unique_ptr<Timer> m_timer;
};

}  // namespace simdrive
