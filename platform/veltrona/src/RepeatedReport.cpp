/*
 * Counts each event and reports a line as due when none was told since start() or a second has
 * passed, handing the gathered count to told().
 */
#include "RepeatedReport.h"

namespace veltrona {

namespace {

constexpr auto kLineEvery = std::chrono::seconds(1);

}  // namespace

bool RepeatedReport::note(Clock::time_point now) {
    ++m_pending;
    if (m_started && now - m_lastLine < kLineEvery) return false;
    m_started = true;
    m_lastLine = now;
    m_told = m_pending;
    m_pending = 0;
    return true;
}

void RepeatedReport::start() {
    m_started = false;
    m_pending = 0;
}

}  // namespace veltrona
