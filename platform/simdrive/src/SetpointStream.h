#pragma once
// The IP and CSP set-point stream of the drive. Each set-point received is played back over the
// interpolation period in force when it came, the demand moving linearly from the one before to it, behind a
// lead of a period and 20 ms; a period changed in the middle of a stream applies to the set-points that come
// after the change, never to those already received. The playback's rate changes by at most its whole in
// 20 ms, the 3 % it runs slow or fast to keep the lead (1 % for each 3.3 ms off) included. It slows down to
// come to rest exactly on the newest set-point when less than 10 ms of set-points is left to play.
//
// So the demand is always on the path through the set-points received, never beyond the newest and never
// back along it, whatever the timing of the stream: a late set-point costs speed, not a step, a stream that
// stops leaves the demand at rest on its last set-point, and one that comes again goes on from there. At
// most 2 s of set-points wait; a stream sent faster than its period drops its oldest, never the newest.

#include <deque>

namespace simdrive {

class SetpointStream {
public:
    // No stream: the demand holds this position (counts).
    void holdAt(double position);
    // A set-point received (counts), played over periodS seconds from the one before. One without a period
    // (periodS <= 0) is ignored: the demand goes on to the set-points before it and rests there.
    void push(double position, double periodS);
    // The drive's clock moves on by dt seconds.
    void step(double dt);

    double position() const { return m_position; }  // the demand, counts
    double velocity() const { return m_velocity; }  // its rate, counts/s
    // The demand's acceleration without the steps of its speed at the set-points (counts/s^2): that of the
    // playback's changes of rate, the drive's own ramps, and the change of speed from one segment to the
    // next spread over the segment, as far as the change before agrees with it (a steady acceleration of
    // the stream, not a lone step of its speed).
    double acceleration() const { return m_acceleration; }
    // Where the stream ends: the newest set-point, or the position held.
    double newest() const { return m_queued.empty() ? m_to : m_queued.back().position; }

private:
    struct Setpoint {
        double position;  // counts
        double period;    // s
    };
    double m_from = 0.0, m_to = 0.0;  // the segment being played, counts
    double m_period = 0.0;            // its period, s
    double m_speed = 0.0;             // its speed, counts per s of playback
    double m_speedChange = 0.0;       // from the segment before, over its period (counts/s^2 of playback)
    double m_steadyChange = 0.0;      // the part of it the change before agrees with
    double m_elapsed = 0.0;           // s of playback into it (up to its period: at rest on m_to)
    double m_rate = 0.0;              // of the playback against the drive's clock
    double m_sinceNewest = 0.0;       // s since the newest set-point was received
    double m_newestPeriod = 0.0;      // s, the period of the newest set-point: the lead kept is this + 20 ms
    double m_queuedS = 0.0;           // s of playback waiting in m_queued
    double m_position = 0.0, m_velocity = 0.0, m_acceleration = 0.0;
    std::deque<Setpoint> m_queued;
};

}  // namespace simdrive
