#include "ctlmode/src/mode/planclock.h"

#include <algorithm>

namespace {
constexpr int64_t kLeastLagMs = 20;  // what a drive bridges of a late stream at least
constexpr int64_t kLeastLagPeriods = 3;
}  // namespace

int64_t PlanClock::maxLagMs() const {
    const int64_t periods = (kLeastLagMs + m_periodMs - 1) / m_periodMs;
    return std::max(periods, kLeastLagPeriods) * m_periodMs;
}

int64_t PlanClock::advance(int64_t elapsedMs) {
    // The schedule's time less what was dropped, on the period grid.
    const int64_t scheduled = (elapsedMs - m_droppedMs) / m_periodMs * m_periodMs;
    m_planMs = m_planMs < 0 ? 0 : std::clamp(scheduled, m_planMs, m_planMs + 2 * m_periodMs);
    const int64_t behind = std::max<int64_t>(0, scheduled - m_planMs);
    m_lagMs = std::min(behind, maxLagMs());
    m_droppedMs += behind - m_lagMs;
    return m_planMs;
}
