#pragma once

#include <cstdint>

// The time a periodic worker samples its plan at. It follows the ticker's schedule, but after a late tick
// (periods skipped) it moves at most two periods per tick, so a set-point never jumps by more than two
// planned steps; the plan then catches up with the schedule over the following ticks, and a short stall
// still ends the motion on time.
class PlanClock {
public:
    explicit PlanClock(int periodMs) : m_periodMs(periodMs) {}

    // The plan time for the tick whose scheduled time is `elapsedMs`; 0 for the first tick.
    int64_t advance(int64_t elapsedMs);
    // The plan time sampled last; -1 before the first tick.
    int64_t planMs() const { return m_planMs; }

private:
    const int64_t m_periodMs;
    int64_t m_planMs = -1;  // none sampled yet
};
