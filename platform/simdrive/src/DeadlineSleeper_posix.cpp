/*
 * Sleeps on CLOCK_MONOTONIC until an absolute deadline, so a fixed-period loop does not drift.
 */
#include <time.h>

#include <cerrno>

#include "DeadlineSleeper.h"

namespace simdrive {

struct DeadlineSleeper::Timer {};

DeadlineSleeper::DeadlineSleeper() = default;
DeadlineSleeper::~DeadlineSleeper() = default;

void DeadlineSleeper::sleepUntil(Clock::time_point deadline) {
    // steady_clock is CLOCK_MONOTONIC here.
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(deadline.time_since_epoch()).count();
    timespec ts{time_t(ns / 1000000000), long(ns % 1000000000)};
    // clock_nanosleep returns the error number instead of setting errno. An interrupted sleep
    // simply restarts with the same absolute deadline, so no remaining time has to be tracked.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

}  // namespace simdrive
