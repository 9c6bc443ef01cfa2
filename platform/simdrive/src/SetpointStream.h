#pragma once
// The IP and CSP set-point stream of the drive. The set-points received are played back at their
// interpolation period, the demand moving linearly from one to the next; when none is waiting, the demand
// holds the newest, and a set-point that arrives to an empty queue waits until a margin's worth of
// set-points is queued behind it, or for the margin at most (10 ms at first). Each such wait widens the
// margin by the time the demand held (up to 100 ms; a stream silent for 0.5 s starts afresh); the margin
// shrinks back by 3 % of the time, and while more than the margin is queued the playback runs 3 % fast.
// At most 2 s of set-points wait; a stream sent faster than its period drops its oldest.
//
// So the demand is always on the path through the set-points received, never beyond the newest and never
// back along it, whatever the timing of the stream; a stream that stops leaves the demand on its last
// set-point, and one that comes again goes on from there without a step.

#include <cstddef>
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
    double margin() const { return m_margin; }      // s
    bool holding() const { return !m_playing; }

private:
    double m_period = 0.0;            // s
    double m_margin = 0.0;            // s
    double m_from = 0.0, m_to = 0.0;  // the segment being played, counts
    double m_elapsed = 0.0;           // s into it
    double m_rate = 1.0;              // the playback clock against the drive's
    bool m_playing = false;           // moving along a segment (otherwise holding m_to)
    bool m_ranDry = false;            // the hold began where a playing stream ran out of set-points
    double m_heldS = 0.0;             // how long the demand has held
    double m_waitedS = 0.0;           // how long the oldest waiting set-point has waited (while holding)
    double m_position = 0.0, m_velocity = 0.0;
    std::deque<double> m_queued;
};

}  // namespace simdrive
