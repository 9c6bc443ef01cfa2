#include "ctlmode/src/mode/planclock.h"

#include <algorithm>

int64_t PlanClock::advance(int64_t elapsedMs) {
    m_planMs = m_planMs < 0 ? 0 : std::min(elapsedMs, m_planMs + 2 * m_periodMs);
    return m_planMs;
}
