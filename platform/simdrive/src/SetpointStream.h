#pragma once
// The IP and CSP set-point stream of the drive. The set-points received are played back at their
// interpolation period, the demand moving linearly from one to the next, behind a lead of a period and
// 20 ms; the playback's rate changes by at most its whole in 20 ms. It slows down to come to rest exactly on
// the newest set-point when less than 10 ms of set-points is left to play, and runs up to 3 % slow or fast
// (1 % for each 3.3 ms off) to keep the lead.
//
// So the demand is always on the path through the set-points received, never beyond the newest and never
// back along it, whatever the timing of the stream: a late set-point costs speed, not a step, a stream that
// stops leaves the demand at rest on its last set-point, and one that comes again goes on from there. At
// most 2 s of set-points wait; a stream sent faster than its period drops its oldest.

#include <deque>

namespace simdrive {

class SetpointStream {
public:
    // No stream: the demand holds this position (counts).
    void holdAt(double position);
    // A set-point received (counts), the stream's interpolation period periodS > 0 seconds.
    void push(double position, double periodS);
    // The drive's clock moves on by dt seconds.
    void step(double dt);

    double position() const { return m_position; }  // the demand, counts
    double velocity() const { return m_velocity; }  // its rate, counts/s

private:
    double m_period = 0.0;            // s
    double m_from = 0.0, m_to = 0.0;  // the segment being played, counts
    double m_elapsed = 0.0;           // s of playback into it (up to a period: at rest on m_to)
    double m_rate = 0.0;              // of the playback against the drive's clock
    double m_sinceNewest = 0.0;       // s since the newest set-point was received
    double m_position = 0.0, m_velocity = 0.0;
    std::deque<double> m_queued;
};

}  // namespace simdrive
