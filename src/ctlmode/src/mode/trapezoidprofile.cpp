#include "ctlmode/src/mode/trapezoidprofile.h"

#include <algorithm>
#include <cmath>

void TrapezoidProfile::plan(float p1_, float p0_, float vs_, float vmax, float acc, float dec) {
    *this = TrapezoidProfile();
    const float d = p1_ - p0_;
    const float stopDistance = vs_ * vs_ / (2.0f * dec);
    const float sgnVs = vs_ >= 0 ? 1.0f : -1.0f;
    const float dir = (d - sgnVs * stopDistance) >= 0 ? 1.0f : -1.0f;

    vc = dir * vmax;
    a1 = dir * acc;
    a3 = -dir * dec;
    if (dir * vs_ > vmax) a1 = -dir * acc;  // already faster than the cruise speed: slow down first

    t1 = (vc - vs_) / a1;
    t3 = -vc / a3;
    const float s1 = (vc + vs_) * t1 / 2.0f;
    const float s3 = vc * t3 / 2.0f;
    const float s13 = s1 + s3;

    if (dir * s13 > dir * d) {
        // No room for the cruise speed: the peak lies where phase 1 and phase 3 meet.
        const double radicand = (double(2.0f * a1 * a3 * d) + double(a3 * vs_ * vs_)) / double(a3 - a1);
        const float vp = float(std::sqrt(std::max(0.0, radicand)));
        vc = dir * vp;
        t2 = 0;
        t3 = std::max(0.0f, -vc / a3);
        t1 = std::max(0.0f, (vc - vs_) / a1);
    } else if (vc != 0.0f) {
        t2 = (d - s13) / vc;
    } else {
        t2 = 0;
    }

    total = t1 + t2 + t3;
    p0 = p0_;
    p1 = p1_;
    vs = vs_;
    p1end = a1 * t1 * t1 / 2.0f + vs_ * t1 + p0_;
}

TrapezoidProfile::Sample TrapezoidProfile::sample(float t) const {
    if (t < 0) return {p0, vs, 0};
    if (t < t1) return {p0 + vs * t + a1 * t * t / 2.0f, vs + a1 * t, a1};
    if (t < t1 + t2) return {p1end + vc * (t - t1), vc, 0};
    if (t < total) {
        // Phase 3 runs backwards from the end, so it ends exactly at p1 at rest.
        const float tau = t - total;
        return {p1 + a3 * tau * tau / 2.0f, a3 * tau, a3};
    }
    return {p1, 0, 0};
}
