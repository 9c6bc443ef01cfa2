#pragma once

#include <cstdint>

// The time a periodic worker samples its plan at. It follows the ticker's schedule, but after a late tick
// (periods skipped) it moves at most two periods per tick, so a set-point never jumps by more than two
// planned steps; the plan then catches up with the schedule over the following ticks, so jitter and a short
// stall still end the motion on time. It keeps at most maxLagMs() behind the schedule: after a longer stall
// the time beyond that is dropped, and the plan goes on from where it stopped (a move ends that much later).
class PlanClock {
public:
    explicit PlanClock(int periodMs) : m_periodMs(periodMs) {}

    // The plan time for the tick whose scheduled time is `elapsedMs`; 0 for the first tick.
    int64_t advance(int64_t elapsedMs);
    // The plan time sampled last; -1 before the first tick.
    int64_t planMs() const { return m_planMs; }
    // The most the plan keeps behind the schedule to catch up with: 20 ms, or three periods when longer.
    int64_t maxLagMs() const;

private:
    const int64_t m_periodMs;
    int64_t m_planMs = -1;    // none sampled yet
    int64_t m_droppedMs = 0;  // schedule time dropped after long stalls
};
