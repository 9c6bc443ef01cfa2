#pragma once

#include <cstdint>

// A trapezoidal velocity profile from p0 (start velocity vs) to p1 (end velocity 0): phase 1 accelerates
// (or brakes) with a1 to the cruise velocity vc, phase 2 cruises for t2, phase 3 brakes with a3 to a stop.
// Plain value type; plan() fills it, sample() evaluates it.
struct TrapezoidProfile {
    struct Sample {
        float position = 0;
        float velocity = 0;
        float acceleration = 0;
    };

    float p0 = 0;  // start position
    float p1 = 0;  // end position
    float vs = 0;  // start velocity
    float a1 = 0;  // acceleration of phase 1 (signed)
    float vc = 0;  // velocity of phase 2 (signed)
    float a3 = 0;  // acceleration of phase 3 (signed)
    float t1 = 0;  // phase durations, seconds
    float t2 = 0;
    float t3 = 0;
    float total = 0;  // t1 + t2 + t3
    float p1end = 0;  // position at the end of phase 1

    // Plans the motion to p1 (first) from p0. vmax, acc and dec are magnitudes (callers check that acc
    // and dec are above zero; a plan without them holds the start). Every plan is finite, continuous,
    // keeps |velocity| within the larger of vmax and |vs| and the accelerations at acc and dec, and ends
    // at p1 at rest; where braking with acc cannot end in the direction the stopping distance with dec
    // suggests, the motion ends from the other side.
    void plan(float p1, float p0, float vs, float vmax, float acc, float dec);
    // The point t seconds after the start: the start before 0, the end (at rest) from total on.
    Sample sample(float t) const;
    // The same `ms` milliseconds after the start, as the periodic workers sample it.
    Sample sampleAtMs(int64_t ms) const { return sample(float(double(ms) / 1000.0)); }
    // The duration in whole milliseconds, truncated.
    int64_t totalMs() const { return int64_t(double(total) * 1000.0); }
};
