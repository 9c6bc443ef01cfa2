#pragma once

#include <cstdint>

// A trapezoidal velocity profile from p0 (start velocity vs) to p1 (end velocity 0): phase 1 accelerates
// (or brakes) with a1 to the cruise velocity vc, phase 2 cruises for t2, phase 3 brakes with a3 to a stop.
// Plain value type; plan() fills it, sample() evaluates it. Double precision throughout, so that every
// whole count of the 32-bit position range is a start or an end exactly and the samples in between keep
// their steps even far from zero.
struct TrapezoidProfile {
    struct Sample {
        double position = 0;
        double velocity = 0;
        double acceleration = 0;
    };

    double p0 = 0;  // start position
    double p1 = 0;  // end position
    double vs = 0;  // start velocity
    double a1 = 0;  // acceleration of phase 1 (signed)
    double vc = 0;  // velocity of phase 2 (signed)
    double a3 = 0;  // acceleration of phase 3 (signed)
    double t1 = 0;  // phase durations, seconds
    double t2 = 0;
    double t3 = 0;
    double total = 0;  // t1 + t2 + t3
    double p1end = 0;  // position at the end of phase 1

    // Plans the motion to p1 (first) from p0. vmax, acc and dec are magnitudes (callers check that acc
    // and dec are above zero; a plan without them holds the start). Every plan is finite, continuous,
    // keeps |velocity| within the larger of vmax and |vs| and the accelerations at acc and dec, and ends
    // at p1 at rest; where braking with acc cannot end in the direction the stopping distance with dec
    // suggests, the motion ends from the other side.
    void plan(double p1, double p0, double vs, double vmax, double acc, double dec);
    // The point t seconds after the start: the start before 0, the end (at rest) from total on.
    Sample sample(double t) const;
    // The same `ms` milliseconds after the start, as the periodic workers sample it.
    Sample sampleAtMs(int64_t ms) const { return sample(double(ms) / 1000.0); }
    // The duration in whole milliseconds, truncated.
    int64_t totalMs() const { return int64_t(total * 1000.0); }
};
