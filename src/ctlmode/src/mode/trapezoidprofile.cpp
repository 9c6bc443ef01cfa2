#include "ctlmode/src/mode/trapezoidprofile.h"

#include <algorithm>
#include <cmath>

namespace {

// The distance covered by phase 1 (from v0 to vp with the magnitude acc) and phase 3 (from vp to rest
// with the magnitude dec), both velocities in the direction of travel, vp >= 0.
double phaseDistance(double v0, double vp, double acc, double dec) {
    const double s1 = vp >= v0 ? (vp * vp - v0 * v0) / (2.0 * acc) : (v0 * v0 - vp * vp) / (2.0 * acc);
    return s1 + vp * vp / (2.0 * dec);
}

// The shortest distance in the direction of travel in which a motion starting with v0 (in that
// direction) can come to rest: braking in phase 1 or in phase 3, whichever is harder; moving away first,
// braking in phase 1 (a negative distance).
double shortestStop(double v0, double acc, double dec) {
    return v0 >= 0 ? v0 * v0 / (2.0 * std::max(acc, dec)) : -v0 * v0 / (2.0 * acc);
}

}  // namespace

void TrapezoidProfile::plan(double p1_, double p0_, double vs_, double vmax, double acc, double dec) {
    *this = TrapezoidProfile();
    p0 = p0_;
    p1 = p1_;
    vs = vs_;
    const double d = p1_ - p0_;
    const double v = vs_;
    const double A = acc, B = dec, V = std::fabs(vmax);
    if (!(std::isfinite(d) && std::isfinite(v) && std::isfinite(V) && A > 0 && B > 0 && std::isfinite(A) &&
          std::isfinite(B))) {
        // Nothing sensible to plan (callers refuse such values): hold the start, then the end.
        p1end = p0_;
        return;
    }

    // The direction the motion must end in, given the distance needed to stop. Where braking with the
    // acceleration of phase 1 cannot reach the end in that direction, the other one can.
    const double stop = v * v / (2.0 * B);
    double dir = (d - (v >= 0 ? stop : -stop)) >= 0 ? 1.0 : -1.0;
    if (dir * d < shortestStop(dir * v, A, B)) dir = -dir;

    // Mirrored into the direction of travel: start velocity w, distance D, peak velocity vp.
    const double w = dir * v;
    const double D = dir * d;
    double vp = V;
    double cruise = 0;
    const double full = phaseDistance(w, V, A, B);
    if (full <= D && V > 0) {
        cruise = (D - full) / V;
    } else if (full > D) {
        // No room for the cruise speed: phase 1 and phase 3 meet at vp, found on the branch that
        // accelerates (vp above the start velocity) or the one that brakes (vp below it).
        const double w0 = std::max(w, 0.0);
        const bool accelerating = w < V && phaseDistance(w, w0, A, B) <= D;
        double lo, hi, sq;
        if (accelerating) {
            lo = w0;
            hi = V;
            sq = (2.0 * A * B * D + B * w * w) / (A + B);
        } else {
            // Phase 1 brakes from w to vp: (w^2 - vp^2)/(2A) + vp^2/(2B) = D. With A == B every vp
            // covers the same distance; the one nearest the cruise speed is taken.
            lo = 0;
            hi = w0;
            sq = A != B ? (2.0 * A * B * D - B * w * w) / (A - B) : std::min(V, w0) * std::min(V, w0);
        }
        vp = std::sqrt(std::max(0.0, std::isfinite(sq) ? sq : 0.0));
        vp = std::min(std::max(vp, lo), hi);
        // Rounding may leave a sliver of distance: it is cruised at vp.
        const double rest = D - phaseDistance(w, vp, A, B);
        if (rest > 0 && vp > 0) cruise = rest / vp;
    }

    const double a1d = vp >= w ? A : -A;
    const double t1d = std::fabs(vp - w) / A;
    const double t3d = vp / B;
    a1 = dir * a1d;
    vc = dir * vp;
    a3 = -dir * B;
    t1 = t1d;
    t2 = cruise;
    t3 = t3d;
    total = t1 + t2 + t3;
    p1end = p0_ + v * t1 + a1 * t1 * t1 / 2.0;
}

TrapezoidProfile::Sample TrapezoidProfile::sample(double t) const {
    if (t < 0) return {p0, vs, 0};
    if (t < t1) return {p0 + vs * t + a1 * t * t / 2.0, vs + a1 * t, a1};
    if (t < t1 + t2) return {p1end + vc * (t - t1), vc, 0};
    if (t < total) {
        // Phase 3 runs backwards from the end, so it ends exactly at p1 at rest.
        // Rounding of the phase sums must not reach back past the start of phase 3 (a faster speed).
        const double tau = std::max(t - total, -t3);
        return {p1 + a3 * tau * tau / 2.0, a3 * tau, a3};
    }
    return {p1, 0, 0};
}
