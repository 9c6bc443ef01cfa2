#include "SetpointStream.h"

#include <algorithm>
#include <cmath>

namespace simdrive {

namespace {
constexpr double kLeadS = 0.020;      // the lead kept beyond a period
constexpr double kBrakeS = 0.010;     // less than this left to play: the playback comes to rest on the newest
constexpr double kRampS = 0.020;      // the playback's rate changes by at most 1 in this time
constexpr double kDrift = 0.03;       // the most the playback runs slow or fast to keep the lead
constexpr double kDriftPerS = 3.0;    // rate off per second of lead off (3 % per 10 ms)
constexpr double kMostQueuedS = 2.0;  // set-points kept waiting at most
}  // namespace

void SetpointStream::holdAt(double position) {
    m_queued.clear();
    m_from = m_to = m_position = position;
    m_elapsed = m_period;
    m_rate = m_velocity = m_sinceNewest = 0.0;
}

void SetpointStream::push(double position, double periodS) {
    // At rest on the held position or the last set-point: the next segment starts from there.
    if (m_queued.empty() && m_elapsed >= m_period) m_elapsed = periodS;
    m_period = periodS;
    const size_t most = size_t(std::ceil(kMostQueuedS / periodS)) + 2;
    if (m_queued.size() >= most) m_queued.pop_front();
    m_queued.push_back(position);
    m_sinceNewest = 0.0;
}

void SetpointStream::step(double dt) {
    if (m_period <= 0.0) return;  // holding
    m_sinceNewest += dt;
    // Playback time left to the newest set-point, and the lead: how long after its arrival the newest
    // will be reached (steady while the set-points come on time, whatever the period).
    const double left = std::max(0.0, m_period - m_elapsed) + double(m_queued.size()) * m_period;
    const double lead = left + m_sinceNewest;
    const double keep = 1.0 + std::clamp((lead - m_period - kLeadS) * kDriftPerS, -kDrift, kDrift);
    // The braking curve that ends at rest on the newest set-point, rate^2 = left / kBrakeS after this
    // step (its slope, 1 / (2 kBrakeS), is the rate's ramp).
    const double brake = (std::sqrt(dt * dt + 4.0 * kBrakeS * left) - dt) / (2.0 * kBrakeS);
    m_rate = std::max(0.0, std::min({keep, brake, m_rate + dt / kRampS}));
    m_elapsed += std::min(left, dt * m_rate);
    while (m_elapsed >= m_period && !m_queued.empty()) {
        m_elapsed -= m_period;
        m_from = m_to;
        m_to = m_queued.front();
        m_queued.pop_front();
    }
    if (m_elapsed >= m_period) {
        m_elapsed = m_period;
        m_position = m_to;
        m_velocity = 0.0;
        return;
    }
    m_position = m_from + (m_to - m_from) * (m_elapsed / m_period);
    m_velocity = (m_to - m_from) / m_period * m_rate;
}

}  // namespace simdrive
