#include "SetpointStream.h"

#include <algorithm>
#include <cmath>

namespace simdrive {

namespace {
constexpr double kLeastMarginS = 0.010;   // the margin of a stream that starts
constexpr double kWidestMarginS = 0.100;  // a late stream widens the margin up to this
constexpr double kEndedS = 0.500;         // a stream silent for this long has ended
constexpr double kDrift = 0.03;           // the margin's shrinking (s per s) and the playback's hurry
constexpr double kRateSlew = 1.0;         // per second: the playback's rate changes gradually
constexpr double kMostQueuedS = 2.0;      // set-points kept waiting at most; a stream faster drops its oldest
}  // namespace

void SetpointStream::holdAt(double position) {
    m_queued.clear();
    m_from = m_to = m_position = position;
    m_velocity = m_elapsed = m_heldS = m_waitedS = 0.0;
    m_rate = 1.0;
    m_playing = m_ranDry = false;
    m_margin = kLeastMarginS;
}

void SetpointStream::push(double position, double periodS) {
    m_period = periodS;
    if (!m_playing && m_queued.empty()) {
        // The first set-point after a hold: a stream that ran dry widens its margin by the time the
        // demand held, so that the next lateness of that size finds set-points waiting.
        if (m_ranDry && m_heldS < kEndedS)
            m_margin = std::min(kWidestMarginS, m_margin + m_heldS);
        else
            m_margin = kLeastMarginS;
        m_waitedS = 0.0;
    }
    const size_t most = size_t(std::ceil(kMostQueuedS / periodS)) + 2;
    if (m_queued.size() >= most) m_queued.pop_front();
    m_queued.push_back(position);
}

void SetpointStream::step(double dt) {
    m_margin = std::max(kLeastMarginS, m_margin - kDrift * dt);
    double run = 0.0;  // playback time in this step
    if (m_playing) {
        // Hurry a little while more than the margin is queued, so that a widened margin and a burst
        // drain back.
        const double ahead = (m_period - m_elapsed) + double(m_queued.size()) * m_period;
        m_rate = std::min(
            1.0 + kDrift,
            std::max(1.0, m_rate + (ahead > m_margin + 2.0 * m_period ? 1.0 : -1.0) * kRateSlew * dt));
        run = dt * m_rate;
    } else if (!m_queued.empty()) {
        m_waitedS += dt;
        if (m_waitedS >= m_margin || double(m_queued.size() - 1) * m_period >= m_margin) {
            run = std::max(0.0, m_waitedS - m_margin);
            m_playing = true;
            m_from = m_to;
            m_to = m_queued.front();
            m_queued.pop_front();
            m_elapsed = 0.0;
            m_rate = 1.0;
        }
    }
    if (!m_playing) {
        m_heldS += dt;
        m_position = m_to;
        m_velocity = 0.0;
        return;
    }
    m_elapsed += run;
    while (m_elapsed >= m_period && !m_queued.empty()) {
        m_elapsed -= m_period;
        m_from = m_to;
        m_to = m_queued.front();
        m_queued.pop_front();
    }
    if (m_elapsed >= m_period) {
        // Out of set-points: hold the newest.
        m_playing = false;
        m_ranDry = true;
        m_heldS = m_elapsed - m_period;
        m_position = m_to;
        m_velocity = 0.0;
        return;
    }
    m_position = m_from + (m_to - m_from) * (m_elapsed / m_period);
    m_velocity = (m_to - m_from) / m_period * m_rate;
}

}  // namespace simdrive
