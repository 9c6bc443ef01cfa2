#pragma once

#include <cstdint>

// The time a periodic worker samples its plan at. It follows the ticker's schedule, but after a late tick
// (periods skipped) it moves at most two periods per tick, so a set-point never jumps by more than two
// planned steps; the plan then catches up with the schedule over the following ticks, so jitter and a short
// stall still end the motion on time. It keeps at most maxLagMs() behind the schedule: after a longer stall
// the time beyond that is dropped, and the plan goes on from where it stopped (a move ends that much later).
// The plan time stays on the period grid (0, p, 2p, ...): the lag kept and the time dropped are whole
// periods, so with the ticker's schedule each tick moves the plan exactly one or two periods on.
class PlanClock {
public:
    // `periodMs` above zero.
    explicit PlanClock(int periodMs) : m_periodMs(periodMs) {}

    // The plan time for the tick whose scheduled time is `elapsedMs` (the ticker's: a multiple of the
    // period, later with each tick; a time between two periods counts as the earlier); 0 for the first
    // tick. Never less than the plan time before, and never more than two periods on.
    int64_t advance(int64_t elapsedMs);
    // The plan time sampled last; -1 before the first tick.
    int64_t planMs() const { return m_planMs; }
    // How far the plan is behind the schedule after the last tick: what the following ticks catch up with.
    int64_t lagMs() const { return m_lagMs; }
    // The most the plan keeps behind the schedule to catch up with: the least whole number of periods
    // that makes at least 20 ms, and never less than three periods (20 ms at 1, 2, 4 and 5 ms, 21 ms at
    // 3 ms, 24 ms at 6 ms, three periods from 7 ms on).
    int64_t maxLagMs() const;

private:
    const int64_t m_periodMs;
    int64_t m_planMs = -1;    // none sampled yet
    int64_t m_lagMs = 0;      // schedule time not yet caught up with
    int64_t m_droppedMs = 0;  // schedule time dropped after long stalls (whole periods)
};
