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
    m_queuedS = 0.0;
    m_from = m_to = m_position = position;
    m_period = m_elapsed = 0.0;  // at rest
    m_speed = m_speedChange = m_steadyChange = 0.0;
    m_rate = m_velocity = m_acceleration = m_sinceNewest = 0.0;
}

void SetpointStream::push(double position, double periodS) {
    if (!(periodS > 0.0)) return;
    m_queued.push_back({position, periodS});
    m_queuedS += periodS;
    // Too much waiting: the oldest go, so that the stream's end stays where the master sent it.
    while (m_queued.size() > 1 && m_queuedS > kMostQueuedS + 1e-9) {
        m_queuedS -= m_queued.front().period;
        m_queued.pop_front();
    }
    m_newestPeriod = periodS;
    m_sinceNewest = 0.0;
}

void SetpointStream::step(double dt) {
    m_sinceNewest += dt;
    // Playback time left to the newest set-point, and the lead: how long after its arrival the newest
    // will be reached (steady while the set-points come on time, whatever the period).
    const double left = std::max(0.0, m_period - m_elapsed) + m_queuedS;
    const double lead = left + m_sinceNewest;
    const double keep = 1.0 + std::clamp((lead - m_newestPeriod - kLeadS) * kDriftPerS, -kDrift, kDrift);
    // The braking curve that ends at rest on the newest set-point, rate^2 = left / kBrakeS after this
    // step (its slope, 1 / (2 kBrakeS), is the rate's ramp).
    const double brake = (std::sqrt(dt * dt + 4.0 * kBrakeS * left) - dt) / (2.0 * kBrakeS);
    const double ramp = dt / kRampS;
    const double rateBefore = m_rate;
    m_rate = std::max(0.0, std::min(brake, std::clamp(keep, m_rate - ramp, m_rate + ramp)));
    m_elapsed += std::min(left, dt * m_rate);
    while (m_elapsed >= m_period && !m_queued.empty()) {
        m_elapsed -= m_period;
        m_from = m_to;
        m_to = m_queued.front().position;
        m_period = m_queued.front().period;
        m_queuedS -= m_period;
        m_queued.pop_front();
        const double speed = (m_to - m_from) / m_period, change = (speed - m_speed) / m_period;
        m_steadyChange = change * m_speedChange <= 0.0                  ? 0.0
                         : std::fabs(change) < std::fabs(m_speedChange) ? change
                                                                        : m_speedChange;
        m_speed = speed;
        m_speedChange = change;
    }
    if (m_queued.empty()) m_queuedS = 0.0;  // no rounding left over
    if (m_elapsed >= m_period) {
        m_elapsed = m_period;
        m_position = m_to;
        m_velocity = m_acceleration = 0.0;
        m_speedChange = m_steadyChange = 0.0;  // the stream goes on from rest
        return;
    }
    m_position = m_from + (m_to - m_from) * (m_elapsed / m_period);
    m_velocity = m_speed * m_rate;
    // Playback time runs at m_rate: the segments' speed changes at m_rate times its rate of change.
    m_acceleration =
        (dt > 0.0 ? m_speed * (m_rate - rateBefore) / dt : 0.0) + m_rate * m_rate * m_steadyChange;
}

}  // namespace simdrive
