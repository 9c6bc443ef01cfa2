#include "ctlmode/src/mode/planclock.h"

#include <algorithm>

namespace {
constexpr int64_t kLeastLagMs = 20;  // what a drive bridges of a late stream at least
}

int64_t PlanClock::maxLagMs() const {
    return std::max(kLeastLagMs, 3 * m_periodMs);
}

int64_t PlanClock::advance(int64_t elapsedMs) {
    const int64_t scheduled = elapsedMs - m_droppedMs;
    m_planMs = m_planMs < 0 ? 0 : std::min(scheduled, m_planMs + 2 * m_periodMs);
    m_droppedMs += std::max<int64_t>(0, scheduled - m_planMs - maxLagMs());
    return m_planMs;
}
