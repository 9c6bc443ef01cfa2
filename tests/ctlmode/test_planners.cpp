// The trapezoid as a table, the planners' set-point streams, the CST ramp and the statusword decoding.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QMutex>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ctlmode/src/mode/deadlineticker.h"
#include "ctlmode/src/mode/modeforcst.h"
#include "ctlmode/src/mode/modeforcsv.h"
#include "ctlmode/src/mode/planclock.h"
#include "ctlmode/src/mode/planforsin.h"
#include "ctlmode/src/mode/planfortrapezoidal.h"
#include "ctlmode/src/mode/tickstats.h"
#include "ctlmode/src/mode/trapezoidprofile.h"
#include "device/drivestate.h"

namespace {

struct ProfileCase {
    const char* name;
    float p1, p0, vs, vmax, acc, dec;
};

class TrapezoidTable : public ::testing::TestWithParam<ProfileCase> {};

TEST_P(TrapezoidTable, EndsAtTheTargetAtRestAndStaysContinuous) {
    const ProfileCase c = GetParam();
    TrapezoidProfile prof;
    prof.plan(c.p1, c.p0, c.vs, c.vmax, c.acc, c.dec);
    ASSERT_TRUE(std::isfinite(prof.total));
    EXPECT_GE(prof.t1, 0.0f);
    EXPECT_GE(prof.t2, 0.0f);
    EXPECT_GE(prof.t3, 0.0f);
    EXPECT_NEAR(prof.total, prof.t1 + prof.t2 + prof.t3, 1e-5f);

    const auto start = prof.sample(0);
    EXPECT_FLOAT_EQ(start.position, c.p0);
    EXPECT_FLOAT_EQ(start.velocity, c.vs);
    const auto end = prof.sample(prof.total);
    EXPECT_FLOAT_EQ(end.position, c.p1);
    EXPECT_EQ(end.velocity, 0.0f);
    EXPECT_FLOAT_EQ(prof.sample(prof.total + 5).position, c.p1);
    EXPECT_FLOAT_EQ(prof.sample(-1).position, c.p0);

    // Continuity at 1 ms steps: no position step larger than the fastest speed allows, and the speed
    // never exceeds the larger of the start speed and the cruise speed.
    const float vlimit = std::max(std::fabs(c.vs), c.vmax) * 1.001f + 1e-3f;
    float prev = start.position;
    const float span = std::fabs(c.p1 - c.p0) + 1.0f;
    for (float t = 0.001f; t < prof.total + 0.002f; t += 0.001f) {
        const auto s = prof.sample(t);
        EXPECT_LE(std::fabs(s.velocity), vlimit) << c.name << " t=" << t;
        EXPECT_LE(std::fabs(s.position - prev), vlimit * 0.001f + span * 1e-5f + 0.01f)
            << c.name << " t=" << t;
        prev = s.position;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TrapezoidTable,
    ::testing::Values(ProfileCase{"long_move", 100000, 0, 0, 20000, 50000, 50000},
                      ProfileCase{"backwards", -30000, 1000, 0, 20000, 40000, 80000},
                      ProfileCase{"short_move_never_reaches_vel", 1000, 0, 0, 100000, 50000, 50000},
                      ProfileCase{"start_velocity_away_brakes_first", 10000, 0, -20000, 20000, 50000, 50000},
                      ProfileCase{"faster_than_cruise_slows_down", 100000, 0, 40000, 20000, 50000, 50000},
                      ProfileCase{"overshoot_comes_back", 100, 0, 20000, 20000, 50000, 50000},
                      // Faster than cruise, acc == dec, the target exactly at the stopping distance: the
                      // peak-speed formula divides by acc - dec.
                      ProfileCase{"target_at_the_stopping_distance", 550019, 500000, 100019, 4988, 100000,
                                  100000},
                      // Moving away, braking harder than the final deceleration: the end lies behind.
                      ProfileCase{"away_braking_harder_than_dec", -400, 0, -1000, 500, 10000, 1000}),
    [](const ::testing::TestParamInfo<ProfileCase>& info) { return std::string(info.param.name); });

TEST(Trapezoid, EqualStartAndEndHasZeroDuration) {
    TrapezoidProfile prof;
    prof.plan(500, 500, 0, 1000, 1000, 1000);
    EXPECT_EQ(prof.total, 0.0f);
    EXPECT_EQ(prof.sample(0).position, 500.0f);
}

TEST(Trapezoid, ShortMovePeaksBelowTheCruiseSpeed) {
    TrapezoidProfile prof;
    prof.plan(1000, 0, 0, 100000, 50000, 50000);
    EXPECT_EQ(prof.t2, 0.0f);
    EXPECT_LT(std::fabs(prof.vc), 100000.0f);
    EXPECT_NEAR(std::fabs(prof.vc), std::sqrt(1000.0f * 50000.0f), 1.0f);
}

TEST(Trapezoid, StartVelocityAwayFromTheTargetBrakesFirst) {
    TrapezoidProfile prof;
    prof.plan(10000, 0, -20000, 20000, 50000, 50000);
    EXPECT_GT(prof.a1, 0.0f) << "phase 1 accelerates against the start velocity";
    EXPECT_LT(prof.sample(0.1f).position, 0.0f) << "keeps moving backwards while braking";
}

TEST(Trapezoid, FasterThanCruiseDeceleratesInPhaseOne) {
    TrapezoidProfile prof;
    prof.plan(100000, 0, 40000, 20000, 50000, 50000);
    EXPECT_LT(prof.a1, 0.0f);
    EXPECT_FLOAT_EQ(prof.vc, 20000.0f);
}

// A deterministic source for the randomized tables (the same cases on every platform and run).
class CaseSource {
public:
    explicit CaseSource(uint64_t seed) : m_state(seed) {}
    uint64_t next() {  // splitmix64
        uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    double uniform() { return double(next() >> 11) * (1.0 / 9007199254740992.0); }
    // Log-uniform between lo and hi (both above zero).
    double logUniform(double lo, double hi) { return lo * std::pow(hi / lo, uniform()); }
    int pick(int n) { return int(next() % uint64_t(n)); }
    double sign() { return (next() & 1) ? 1.0 : -1.0; }

private:
    uint64_t m_state;
};

// Checks one plan: finite, phases in order, speed and acceleration within their limits, continuous
// position, ends at the target at rest. Empty when sound, else what is wrong.
std::string checkPlan(const TrapezoidProfile& prof, float p1, float p0, float vs, float vmax, float acc,
                      float dec) {
    for (float f : {prof.a1, prof.vc, prof.a3, prof.t1, prof.t2, prof.t3, prof.total, prof.p1end})
        if (!std::isfinite(f)) return "non-finite field";
    if (prof.t1 < 0 || prof.t2 < 0 || prof.t3 < 0) return "negative phase";
    if (std::fabs(prof.a1) != acc || std::fabs(prof.a3) != dec) return "acceleration outside its limit";
    const double vlim = std::max(double(vmax), std::fabs(double(vs)));
    if (std::fabs(double(prof.vc)) > vlim * (1 + 1e-6)) return "speed above the limit";
    if (prof.sample(prof.total).position != p1 || prof.sample(prof.total).velocity != 0)
        return "end not at rest";
    if (prof.sample(0).position != p0) return "start moved";

    // Positions along the plan, the phase boundaries from both sides included.
    const double total = prof.total;
    const double eps = std::max(1e-6, total * 1e-6);
    std::vector<double> times;
    for (int i = 0; i <= 24; ++i) times.push_back(total * i / 24.0);
    for (double b : {double(prof.t1), double(prof.t1) + double(prof.t2), total}) {
        times.push_back(b - eps);
        times.push_back(b);
    }
    std::sort(times.begin(), times.end());
    const double tol = 1e-6 * (std::fabs(double(p0)) + std::fabs(double(p1)) + vlim * total) + 1e-3;
    double prevT = 0, prevP = p0;
    for (double t : times) {
        if (t < 0) continue;
        const auto s = prof.sample(float(t));
        if (!std::isfinite(s.position) || !std::isfinite(s.velocity)) return "non-finite sample";
        if (std::fabs(double(s.velocity)) > vlim * (1 + 1e-6) + 1e-3) return "sampled speed above the limit";
        // float(t) may differ from t by rounding: allow the step of that much time too.
        const double dt = std::fabs(t - prevT) + std::fabs(t) * 2e-7 + std::fabs(prevT) * 2e-7;
        if (std::fabs(double(s.position) - prevP) > vlim * dt + tol) {
            char buf[200];
            std::snprintf(buf, sizeof buf, "position jumps by %g at t=%g (total %g)",
                          double(s.position) - prevP, t, total);
            return buf;
        }
        prevT = t;
        prevP = s.position;
    }
    return {};
}

TEST(TrapezoidRandomTable, AMillionPlansAreFiniteContinuousWithinLimitsAndEndAtTheTarget) {
    CaseSource src(20240501);
    int failures = 0;
    for (int i = 0; i < 1000000; ++i) {
        const float vmax = float(src.logUniform(1, 1e7));
        const float acc = float(src.logUniform(1, 1e9));
        // Equal ramps in a good share of the cases: they make the peak formula's denominator zero.
        const float dec = src.pick(4) == 0 ? acc : float(src.logUniform(1, 1e9));
        float vs = 0;
        switch (src.pick(5)) {
            case 0:
                vs = 0;
                break;
            case 1:
                vs = float(src.sign() * vmax);
                break;
            case 2:
                vs = float(src.sign() * vmax * src.uniform());
                break;
            default:
                vs = float(src.sign() * vmax * 3 * src.uniform());
                break;
        }
        const float p0 = float(src.sign() * src.logUniform(1, 1e9) * (src.pick(8) == 0 ? 0 : 1));
        const double stop = double(vs) * double(vs) / (2.0 * double(dec));
        double d = 0;
        switch (src.pick(4)) {
            case 0:
                d = (vs >= 0 ? 1 : -1) * stop;
                break;  // exactly at the stopping distance
            case 1:
                d = (vs >= 0 ? 1 : -1) * stop * 2 * src.uniform();
                break;
            case 2:
                d = src.sign() * src.logUniform(1e-3, 1e9);
                break;
            default:
                d = src.sign() * src.uniform() * 1000;
                break;
        }
        const double end = std::max(-2.1e9, std::min(2.1e9, double(p0) + d));
        const float p1 = float(end);
        TrapezoidProfile prof;
        prof.plan(p1, p0, vs, vmax, acc, dec);
        const std::string fault = checkPlan(prof, p1, p0, vs, vmax, acc, dec);
        if (!fault.empty()) {
            ADD_FAILURE() << "case " << i << ": " << fault << " p1=" << p1 << " p0=" << p0 << " vs=" << vs
                          << " vmax=" << vmax << " acc=" << acc << " dec=" << dec;
            if (++failures >= 10) return;
        }
    }
}

TEST(CsvRampTable, RampsMonotonicallyWithTheSlopeAndReachesTheTarget) {
    struct Ramp {
        float from, to, acc, dec;
    };
    std::vector<Ramp> ramps = {{0, 100000, 100000, 100000},
                               {100000, 50250, 500000, 1},  // a tiny deceleration once braked to 0
                               {100000, -50000, 100000, 100000},
                               {-30000, 0, 20000, 5},
                               {5000, 5000, 1000, 1000}};
    CaseSource src(7);
    for (int i = 0; i < 20000; ++i) {
        ramps.push_back({float(src.sign() * src.logUniform(1, 3e6)),
                         float(src.sign() * src.logUniform(1, 3e6)), float(src.logUniform(1, 1e8)),
                         float(src.logUniform(1e-3, 1e8))});
    }
    int failures = 0;
    for (const Ramp& r : ramps) {
        const TrapezoidProfile prof = ModeForCSV::CSVThread::rampProfile(r.from, r.to, r.acc, r.dec);
        const double reach = std::fabs(double(r.to) - double(r.from)) / r.acc;  // time to the target
        const double lo = std::min(r.from, r.to), hi = std::max(r.from, r.to);
        double prev = r.from;
        bool ok = std::isfinite(prof.total);
        for (int k = 0; ok && k <= 64; ++k) {
            const double t = reach * 1.25 * k / 64.0;
            const double v = prof.sample(float(t)).velocity;
            const double slack = 1e-5 * (std::fabs(hi) + std::fabs(lo)) + 1e-3;
            ok = std::isfinite(v) && v >= lo - slack && v <= hi + slack &&
                 std::fabs(v - prev) <= r.acc * reach * 1.25 / 64.0 * (1 + 1e-5) + slack &&
                 (r.to >= r.from ? v >= prev - slack : v <= prev + slack);
            prev = v;
        }
        ok = ok && std::fabs(double(prof.sample(float(reach * 1.01 + 1e-3)).velocity) - r.to) <=
                       1e-5 * std::fabs(r.to) + 1e-3;
        if (!ok) {
            ADD_FAILURE() << "ramp " << r.from << " -> " << r.to << " acc " << r.acc << " dec " << r.dec;
            if (++failures >= 10) return;
        }
    }
}

TEST(Sine, BoundsAndPeriod) {
    PlanForSin::Config c;
    c.startPos = 1000;
    c.hz = 1;
    c.fz = 65536;
    float lo = 1e9f, hi = -1e9f;
    for (int64_t e = 0; e < 1000; ++e) {
        const float p = PlanForSin::positionAt(c, e);
        EXPECT_NEAR(p, PlanForSin::positionAt(c, e + 1000), 1.0f) << e;  // the period constant is rounded
        EXPECT_EQ(p, std::trunc(p));
        lo = std::min(lo, p);
        hi = std::max(hi, p);
    }
    EXPECT_EQ(PlanForSin::positionAt(c, 0), 1000.0f);
    EXPECT_GT(PlanForSin::positionAt(c, 1), 1000.0f) << "starts moving up";
    EXPECT_NEAR(hi, 1000.0f + 65536.0f, 1.0f);
    EXPECT_NEAR(lo, 1000.0f - 65536.0f, 1.0f);
}

// A sine updated while it runs goes on from its last set-point: with the same frequency and amplitude the
// new plan is the old one (within the set-points' truncation); with others it keeps the direction of the
// motion and steps no more than the faster sine at the new period.
TEST(Sine, AnUpdateGoesOnAtThePhaseItStoodAt) {
    struct Row {
        double hz, fz, hz2, fz2;
        int itpv, itpv2;
    };
    const Row rows[] = {
        {1, 65536, 1, 65536, 1, 1},   {1, 65536, 1, 65536, 10, 10},  {1, 65536, 2, 65536, 1, 1},
        {1, 65536, 1, 20000, 1, 1},   {1, 65536, 0.5, 100000, 2, 5}, {3, 1000, 3, 1000, 1, 4},
        {1, -65536, 1, -65536, 1, 1}, {-2, 30000, -2, 30000, 1, 1},
    };
    for (const Row& r : rows) {
        PlanForSin::Config before;
        before.startPos = -1234567;
        before.hz = r.hz;
        before.fz = r.fz;
        before.itpv = r.itpv;
        PlanForSin::Config next = before;
        next.hz = r.hz2;
        next.fz = r.fz2;
        next.itpv = r.itpv2;
        next.startSent = true;
        const double stepBefore = std::fabs(r.fz * r.hz) * 6.283185307 * r.itpv / 1000.0;
        const double stepAfter = std::fabs(r.fz2 * r.hz2) * 6.283185307 * r.itpv2 / 1000.0;
        const int64_t cycleMs = int64_t(1000.0 / std::fabs(r.hz));
        for (int64_t t = r.itpv; t < 2 * cycleMs; t += r.itpv * 7) {
            SCOPED_TRACE(::testing::Message() << r.hz << " Hz " << r.fz << " -> " << r.hz2 << " Hz " << r.fz2
                                              << ", " << r.itpv << " -> " << r.itpv2 << " ms, at " << t);
            const double p = PlanForSin::positionAt(before, t);
            const double v = PlanForSin::velocityAt(before, t);
            const PlanForSin::Config c = PlanForSin::takingOver(next, PlanForSin::runningAt(before, t));
            EXPECT_NEAR(PlanForSin::positionAt(c, 0), p, 1.0) << "passes through the last set-point";
            const double first = PlanForSin::positionAt(c, r.itpv2);
            // The first step is taken at the new period, by the running sine or the new one.
            const double firstStepBefore = stepBefore * r.itpv2 / r.itpv;
            EXPECT_LE(std::fabs(first - p), std::max(firstStepBefore, stepAfter) + 2.0);
            const double vNext = PlanForSin::velocityAt(c, 0);
            if (std::fabs(v) > 0.05 * std::fabs(r.fz * r.hz) * 6.283185307) {
                EXPECT_EQ(vNext > 0, v > 0) << "keeps its direction: " << v << " then " << vNext;
            }
            if (r.hz == r.hz2 && r.fz == r.fz2 && r.itpv == r.itpv2) {
                for (int64_t k = 1; k <= 5; ++k)
                    EXPECT_NEAR(PlanForSin::positionAt(c, k * r.itpv),
                                PlanForSin::positionAt(before, t + k * r.itpv), 0.02 * stepBefore + 2.0)
                        << "the old plan, going on (its phase read from a truncated set-point)";
            }
        }
    }
    // After another plan: through its set-point, moving the way the motion moved.
    PlanForSin::Config next;
    next.hz = 1;
    next.fz = 65536;
    next.itpv = 1;
    next.startSent = true;
    for (const double v : {-100000.0, 0.0, 100000.0}) {
        const PlanForSin::Config c = PlanForSin::continuing(next, 5000, v);
        EXPECT_NEAR(PlanForSin::positionAt(c, 0), 5000, 1.0);
        EXPECT_EQ(PlanForSin::velocityAt(c, 0) >= 0, v >= 0) << v;
    }
}

// A sine updated while it runs hands the motion over to the new one: the running sine goes on until its
// speed is within the new sine's reach (at the latest to its next turning point), then the new sine takes
// over with the position and speed the running one has there. Each row updates a running sine at many
// points of two of its cycles (a second update during a handover among them) and samples the plan every
// millisecond over two cycles beyond the handover: before it the plan is the running sine, and that only
// as long as its speed is beyond the new reach; from it on the new sine, with its amplitude and frequency
// about its centre. Across the handover the speed changes by no more than the larger of the two sines' own
// largest acceleration allows in a millisecond, and the position follows the speed to the set-points'
// truncation, so neither jumps and the motion turns only where one of the sines turns. A negative
// amplitude or frequency of the same magnitude is the running motion itself; amplitude or frequency 0
// stops at the running sine's next turning point.
TEST(Sine, AnUpdateHandsOverAtTheSamePositionAndSpeed) {
    constexpr double kTwoPi = 6.283185307;
    struct Row {
        double hz, fz, hz2, fz2;
    };
    const Row rows[] = {
        {1, 65536, 1, 131072},  {1, 65536, 1, 32768},   {1, 65536, 1, 0},       {1, 65536, 1, -65536},
        {1, 65536, 3, 65536},   {1, 65536, 0.5, 65536}, {1, 65536, -1, 65536},  {1, 65536, 0, 65536},
        {1, 65536, 1, 65536},   {1, 65536, 1, 300},     {-2, -30000, 2, 30000}, {0.5, -100000, -3, 20000},
        {2, 30000, -2, -30000}, {1, 0, 1, 65536},  // from a sine that stands still
    };
    // Checks the update of `before` at its plan time `t` to `next`, the plan made into `c`.
    const auto check = [](const PlanForSin::Config& before, int64_t t, const PlanForSin::Config& next,
                          PlanForSin::Config& c) {
        const PlanForSin::Config running = PlanForSin::runningAt(before, t);
        c = PlanForSin::takingOver(next, running);
        SCOPED_TRACE(::testing::Message() << running.hz << " Hz " << running.fz << " -> " << next.hz << " Hz "
                                          << next.fz << " at " << t << " ms, handover at " << c.handoverMs);
        EXPECT_EQ(PlanForSin::positionAt(running, 0), PlanForSin::positionAt(before, t)) << "the set-point";
        EXPECT_EQ(PlanForSin::velocityAt(running, 0), PlanForSin::velocityAt(before, t));
        const double w = std::fabs(running.hz) * kTwoPi, w2 = std::fabs(next.hz) * kTwoPi;
        const double reach = std::fabs(next.fz) * w2;
        const double accLargest = std::max(std::fabs(running.fz) * w * w, std::fabs(next.fz) * w2 * w2);
        const double cycleMs = 1000.0 * kTwoPi / std::max(w, w2 > 0 ? std::min(w, w2) : w);
        const int64_t handover = int64_t(std::ceil(c.handoverMs));
        ASSERT_GE(c.handoverMs, 0.0);
        // Before the handover: the running sine, still beyond the new reach, not past its turning point.
        const double v0 = PlanForSin::velocityAt(running, 0);
        for (int64_t k = 0; k < handover; ++k) {
            ASSERT_NEAR(PlanForSin::positionAt(c, k), PlanForSin::positionAt(running, k), 1.0) << k;
            const double v = PlanForSin::velocityAt(running, k);
            ASSERT_GT(std::fabs(v), reach - 1e-6) << k << ": handed over later than needed";
            ASSERT_TRUE(v * v0 >= 0) << k << ": the running sine turned before the handover";
        }
        // From the update on: no step of speed, the position following the speed; at the last set-point
        // itself, the running sine's position and speed.
        ASSERT_NEAR(PlanForSin::positionAt(c, 0), PlanForSin::positionAt(running, 0), 1.0);
        ASSERT_NEAR(PlanForSin::velocityAt(c, 0), v0, 1e-6 * std::fabs(running.fz * running.hz) + 1e-6)
            << "the speed stepped at the update";
        const int64_t end = handover + int64_t(2 * cycleMs);
        for (int64_t k = 0; k < end; ++k) {
            const double va = PlanForSin::velocityAt(c, k), vb = PlanForSin::velocityAt(c, k + 1);
            ASSERT_LE(std::fabs(vb - va), accLargest * 0.001 * 1.0001 + 1e-6) << k << ": the speed stepped";
            const double moved = PlanForSin::positionAt(c, k + 1) - PlanForSin::positionAt(c, k);
            ASSERT_NEAR(moved, (va + vb) / 2 * 0.001, 2.0 + accLargest * 1e-6 / 4)
                << k << ": the position jumped";
        }
        if (std::fabs(v0) > 2 * accLargest * 0.001) {
            EXPECT_GT(PlanForSin::velocityAt(c, 1) * v0, 0.0) << "the motion keeps its direction";
        }
        // From the handover on: the new sine about its centre, or at rest where it has no speed.
        for (int64_t k = handover; k < end; ++k) {
            const double p = PlanForSin::positionAt(c, k), v = PlanForSin::velocityAt(c, k);
            if (reach == 0) {
                ASSERT_EQ(p, PlanForSin::positionAt(c, handover)) << k;
                ASSERT_EQ(v, 0.0) << k;
                continue;
            }
            const double x = (p - c.startPos) / next.fz, y = v / (next.fz * next.hz * kTwoPi);
            ASSERT_NEAR(x * x + y * y, 1.0, 3.0 / std::fabs(next.fz)) << k << ": not the new sine";
        }
        // Handed over at once where the speed is within reach: with the running acceleration's sign.
        const double a0 = PlanForSin::velocityAt(running, 1) - v0;
        if (handover == 0 && std::fabs(v0) < 0.95 * reach &&
            std::fabs(a0) > 0.1 * std::fabs(running.fz) * w * w * 0.001) {
            EXPECT_GT((PlanForSin::velocityAt(c, 1) - PlanForSin::velocityAt(c, 0)) * a0, 0.0)
                << "the acceleration turned at the update";
        }
    };
    for (const Row& r : rows) {
        PlanForSin::Config before;
        before.startPos = -1234567;
        before.hz = r.hz;
        before.fz = r.fz;
        before.startPhase = 0.3;
        PlanForSin::Config next = before;
        next.hz = r.hz2;
        next.fz = r.fz2;
        next.startSent = true;
        const bool same = std::fabs(r.fz) == std::fabs(r.fz2) && std::fabs(r.hz) == std::fabs(r.hz2);
        const int64_t cycleMs = int64_t(1000.0 / std::fabs(r.hz));
        for (int64_t t = 0; t < 2 * cycleMs && !::testing::Test::HasFailure(); t += 13) {
            PlanForSin::Config c;
            check(before, t, next, c);
            if (same) {
                // Another phase of the same motion: the plan is the running one.
                EXPECT_EQ(c.handoverMs, 0.0) << t;
                for (int64_t k = 0; k < 2 * cycleMs; k += 3)
                    ASSERT_NEAR(PlanForSin::positionAt(c, k), PlanForSin::positionAt(before, t + k), 1.0)
                        << t;
            }
            // A second update while the running sine goes on to the handover: it goes on from there.
            if (c.handoverMs >= 2) {
                PlanForSin::Config again = next;
                again.fz = 2 * r.fz;
                PlanForSin::Config twice;
                check(c, int64_t(c.handoverMs / 2), again, twice);
            }
        }
    }
}

// After a plan that is no sine (a trapezoid): where its speed is within the sine's reach, the sine goes on
// at the phase with that speed, on the side where it speeds up (at rest: from the side from which it moves
// the way it moves first); beyond its reach, at its centre moving the way the motion moved. Through the
// set-point, and never against the motion, whatever the signs of amplitude and frequency.
TEST(Sine, AfterAnotherPlanTheSineGoesOnTheWayTheMotionMoved) {
    constexpr double kTwoPi = 6.283185307;
    struct Row {
        double fz, hz;
    };
    for (const Row& r : {Row{65536, 1}, Row{-65536, 1}, Row{65536, -1}, Row{-65536, -1}, Row{10000, 1}}) {
        PlanForSin::Config next;
        next.hz = r.hz;
        next.fz = r.fz;
        next.itpv = 1;
        next.startSent = true;
        const double reach = std::fabs(r.fz * r.hz) * kTwoPi;
        for (const double rate : {-500000.0, -100000.0, -1.0, 0.0, 1.0, 100000.0, 500000.0}) {
            SCOPED_TRACE(::testing::Message()
                         << r.fz << " at " << r.hz << " Hz from " << rate << " counts/s");
            const PlanForSin::Config c = PlanForSin::continuing(next, 5000, rate);
            EXPECT_NEAR(PlanForSin::positionAt(c, 0), 5000, 1.0);
            const double v0 = PlanForSin::velocityAt(c, 0), v1 = PlanForSin::velocityAt(c, 1);
            if (std::fabs(rate) <= reach) {
                EXPECT_NEAR(v0, rate, 1e-6 * reach) << "the speed goes on";
                if (rate != 0) {
                    EXPECT_GT(std::fabs(v1), std::fabs(v0)) << "speeding up";
                } else {
                    EXPECT_GT(v1 * r.fz * r.hz, 0.0) << "the way a new sine moves first";
                }
            } else {
                EXPECT_NEAR(v0, rate > 0 ? reach : -reach, 1e-6 * reach) << "at the centre, the motion's way";
            }
        }
    }
}

TEST(CstRamp, RisesOneStepEveryTwentyTicksAndFallsWithTheSlopeMagnitude) {
    EXPECT_EQ(ModeForCST::CSTThread::setpointAt(0, 200, 50, 0), 0);
    EXPECT_EQ(ModeForCST::CSTThread::setpointAt(0, 200, 50, 19), 0);
    EXPECT_EQ(ModeForCST::CSTThread::setpointAt(0, 200, 50, 20), 1);
    EXPECT_EQ(ModeForCST::CSTThread::setpointAt(0, 200, 50, 4000), 200);
    EXPECT_EQ(ModeForCST::CSTThread::setpointAt(100, -100, -50, 1000), 50);
    // However late the tick, never past the target.
    EXPECT_EQ(ModeForCST::CSTThread::setpointAt(0, 200, 50, 4500), 200);
    EXPECT_EQ(ModeForCST::CSTThread::setpointAt(100, -100, 50, 9000), -100);
}

TEST(PlanClock, FollowsTheScheduleAndAfterALateTickCatchesUpTwoPeriodsPerTick) {
    struct Row {
        const char* name;
        int period;
        std::vector<int64_t> elapsed;  // the scheduled times of successive ticks
        std::vector<int64_t> plan;     // the plan times sampled
    };
    const std::vector<Row> rows = {
        {"on_time", 1, {0, 1, 2, 3}, {0, 1, 2, 3}},
        {"late_first_tick", 1, {5, 6, 7, 8, 9}, {0, 2, 4, 6, 8}},
        {"one_stall", 1, {0, 1, 2, 22, 23, 24}, {0, 1, 2, 4, 6, 8}},
        {"caught_up", 2, {0, 2, 10, 12, 14, 16}, {0, 2, 6, 10, 14, 16}},
        // Beyond 20 ms (or three periods) behind, the schedule's time is dropped: the plan goes on from
        // where it stopped and catches up only with what is left.
        {"long_stall", 1, {0, 1, 2, 202, 203, 220, 221, 222, 223}, {0, 1, 2, 4, 6, 8, 10, 12, 14}},
        {"long_stall_at_10_ms", 10, {0, 10, 20, 520, 530, 540, 550, 560}, {0, 10, 20, 40, 60, 80, 100, 110}},
        {"late_first_tick_long", 10, {500, 510, 520, 530, 540}, {0, 20, 40, 60, 70}},
        // Where 20 ms is no whole number of periods, the lag kept is rounded up to whole periods (21 ms at
        // 3 ms, 24 ms at 6 ms), so the plan stays on its grid while it catches up.
        {"long_stall_at_3_ms",
         3,
         {0, 3, 6, 306, 309, 312, 315, 318, 321, 324, 327, 330},
         {0, 3, 6, 12, 18, 24, 30, 36, 42, 48, 54, 57}},
        {"long_stall_at_6_ms",
         6,
         {0, 6, 12, 612, 618, 624, 630, 636, 642},
         {0, 6, 12, 24, 36, 48, 60, 72, 78}},
    };
    for (const Row& row : rows) {
        PlanClock clock(row.period);
        std::vector<int64_t> plan;
        for (int64_t e : row.elapsed) plan.push_back(clock.advance(e));
        EXPECT_EQ(plan, row.plan) << row.name;
    }
}

TEST(PlanClock, KeepsTheLeastWholeNumberOfPeriodsOfAtLeastTwentyMsAndThreePeriods) {
    const std::vector<std::pair<int, int64_t>> table = {{1, 20},  {2, 20},  {3, 21},  {4, 20},   {5, 20},
                                                        {6, 24},  {7, 21},  {8, 24},  {10, 30},  {11, 33},
                                                        {19, 57}, {20, 60}, {21, 63}, {255, 765}};
    for (const auto& row : table)
        EXPECT_EQ(PlanClock(row.first).maxLagMs(), row.second) << row.first << " ms";
}

// Random schedules as the ticker serves them (a tick on time, a few periods late, or after a stall of
// 1 ms to 1 s, the first one as well), at periods of 1 to 10 ms and some up to 255 ms. Every plan time
// is a whole number of periods, moves one or two periods per tick (never back), and the lag left to catch
// up with shrinks by one period per tick, never passes maxLagMs() and drops only the schedule time beyond
// it.
TEST(PlanClock, OverRandomSchedulesStaysOnItsGridAndKeepsAtMostItsLag) {
    std::mt19937 rng(31);
    std::uniform_real_distribution<double> logStallMs(0.0, std::log(1000.0));
    std::vector<int> periods = {12, 16, 25, 50, 100, 255};
    for (int p = 1; p <= 10; ++p) periods.push_back(p);
    int failures = 0;
    for (const int period : periods) {
        const int64_t p = period;
        int drops = 0;  // ticks that dropped lateness: the schedules reach past the lag kept
        for (int schedule = 0; schedule < 25 && failures < 10; ++schedule) {
            PlanClock clock(period);
            const int64_t maxLag = clock.maxLagMs();
            int64_t deadline = -1;  // the index of the latest deadline served
            int64_t lastPlan = -1, lastLag = 0, lastDropped = 0;
            for (int tick = 0; tick < 300 && failures < 10; ++tick) {
                int64_t late = 0;  // the periods this wake-up comes late by
                const unsigned kind = rng() % 100;
                if (kind < 12) late = 1 + rng() % 3;
                if (kind >= 95) late = int64_t(std::exp(logStallMs(rng))) / p;
                deadline += 1 + late;
                const int64_t elapsed = deadline * p;
                const int64_t plan = clock.advance(elapsed);
                const int64_t lag = clock.lagMs();
                const int64_t dropped = elapsed - plan - lag;
                // The lag the plan would keep without a limit: what it had, what this tick added, less
                // the two periods a tick moves at most.
                const int64_t wanted = tick == 0 ? elapsed : std::max<int64_t>(0, lastLag + (late - 1) * p);
                const bool ok = plan % p == 0 && clock.planMs() == plan &&
                                (tick == 0 ? plan == 0 : plan - lastPlan == p || plan - lastPlan == 2 * p) &&
                                lag == std::min(wanted, maxLag) && dropped >= lastDropped &&
                                (dropped == lastDropped || lag == maxLag);
                if (!ok) {
                    ADD_FAILURE() << period << " ms period, schedule " << schedule << ", tick " << tick
                                  << ": elapsed " << elapsed << " (" << late << " periods late), plan "
                                  << lastPlan << " -> " << plan << ", lag " << lastLag << " -> " << lag
                                  << " (at most " << maxLag << "), dropped " << lastDropped << " -> "
                                  << dropped;
                    ++failures;
                }
                drops += dropped > lastDropped ? 1 : 0;
                lastPlan = plan;
                lastLag = lag;
                lastDropped = dropped;
            }
        }
        EXPECT_GT(drops, 10) << period << " ms period";
    }
}

TEST(DriveStateTable, DecodesTheMaskedStatusword) {
    const std::vector<std::pair<uint16_t, DriveState>> table = {{0x0040, DriveStateSwitchOnDisabled},
                                                                {0x0250, DriveStateSwitchOnDisabled},
                                                                {0x0021, DriveStateReadyToSwitchOn},
                                                                {0x0231, DriveStateReadyToSwitchOn},
                                                                {0x0023, DriveStateSwitchedOn},
                                                                {0x0027, DriveStateOperationEnabled},
                                                                {0x1637, DriveStateOperationEnabled},
                                                                {0x0007, DriveStateQuickStopActive},
                                                                {0x0008, DriveStateFault},
                                                                {0x0048, DriveStateFault},
                                                                {0x0000, DriveStateNone},
                                                                {0x000F, DriveStateNone}};
    for (const auto& row : table) EXPECT_EQ(decodeDriveState(row.first), row.second) << std::hex << row.first;
}

// Records what a planner hands to its executor.
class Recorder : public IPlanStrategy::Executor {
public:
    void execute(int, int, double position, bool isSync) override {
        QMutexLocker lock(&mutex);
        points.push_back(position);
        syncs += isSync ? 1 : 0;
    }
    std::vector<double> take() {
        QMutexLocker lock(&mutex);
        return points;
    }
    QMutex mutex;  // guards points and syncs
    std::vector<double> points;
    int syncs = 0;
};

TEST(TrapezoidPlanner, StreamsFromTheStartToTheExactTargetOnePointPerPeriod) {
    Recorder rec;
    PlanForTrapezoidal::Config c;
    c.startPos = 100;
    c.targetPos = 2100;
    c.vel = 20000;
    c.acc = 100000;
    c.dec = 100000;
    c.itpv = 1;
    c.isSync = true;
    TickStats stats;
    PlanForTrapezoidal plan(c, &rec);
    plan.setTickStats(&stats);
    plan.start(0, 5);
    ASSERT_TRUE(plan.wait(5000)) << "a trapezoid ends by itself";
    const auto points = rec.take();
    TrapezoidProfile prof;
    prof.plan(c.targetPos, c.startPos, 0, c.vel, c.acc, c.dec);
    const size_t ticks = size_t(prof.total * 1000.0) + 1;
    ASSERT_GE(points.size(), 3u);
    if (stats.missed.load() == 0) {
        EXPECT_EQ(points.front(), 100.0f);  // a loaded machine may skip the first periods
    }
    EXPECT_GE(points.front(), 100.0f);
    EXPECT_EQ(points.back(), 2100.0f);
    // One point per period plus the final exact target; missed periods (a loaded machine) are skipped,
    // and a late wake-up at the end may skip periods past the plan's end as well.
    if (stats.missed.load() == 0) {
        EXPECT_EQ(points.size(), ticks + 1);
    } else {
        EXPECT_LE(points.size(), ticks + 1);
        EXPECT_GE(points.size() + stats.missed.load(), ticks + 1);
    }
    EXPECT_EQ(rec.syncs, int(points.size()));
    for (size_t i = 1; i < points.size(); ++i) EXPECT_GE(points[i], points[i - 1]) << i;
}

TEST(SinePlanner, RunsUntilStopped) {
    Recorder rec;
    PlanForSin::Config c;
    c.startPos = 0;
    c.hz = 2;
    c.fz = 1000;
    c.itpv = 2;
    TickStats stats;
    PlanForSin plan(c, &rec);
    plan.setTickStats(&stats);
    plan.start(0, 5);
    EXPECT_FALSE(plan.wait(100)) << "a sine planner does not end by itself";
    EXPECT_TRUE(plan.stop());
    const auto points = rec.take();
    ASSERT_FALSE(points.empty());
    if (stats.missed.load() == 0) {
        EXPECT_EQ(points.front(), 0.0f);  // a loaded machine may skip the first periods
    }
    for (float p : points) EXPECT_LE(std::fabs(p), 1000.0f);
}

// A plan that goes on from a set-point already sent (an update of a running plan) starts one period into
// itself: its first set-point is one planned step on from that one, neither the same point again nor more.
// Each planner keeps the last set-point it sent and its planned speed there (a sine also its plan time),
// for the update after it; far out in the 32-bit range as near zero.
TEST(PlanContinuation, APlanGoingOnStartsOneStepOnAndKeepsItsLastSetPoint) {
    for (int itpv : {1, 10}) {
        SCOPED_TRACE(itpv);
        Recorder rec;
        PlanForTrapezoidal::Config c;
        c.startPos = 2147000001;  // cruising at 100000 counts/s
        c.startVel = 100000;
        c.targetPos = 2147020001;
        c.vel = 100000;
        c.acc = c.dec = 1e6;
        c.itpv = itpv;
        c.startSent = true;
        TickStats stats;
        PlanForTrapezoidal plan(c, &rec);
        plan.setTickStats(&stats);
        EXPECT_FALSE(plan.lastSetpoint().valid) << "nothing sent yet";
        plan.start(0, 5);
        ASSERT_TRUE(plan.wait(5000));
        const auto points = rec.take();
        ASSERT_GE(points.size(), 3u);
        const double step = 100.0 * itpv;
        if (stats.missed.load() == 0) {
            EXPECT_DOUBLE_EQ(points.front(), c.startPos + step);
        }
        EXPECT_GT(points.front(), c.startPos) << "the point sent already is not sent again";
        for (size_t i = 1; i < points.size(); ++i) EXPECT_LE(points[i] - points[i - 1], 2 * step + 1e-6) << i;
        const CyclicWorker::Setpoint last = plan.lastSetpoint();
        EXPECT_TRUE(last.valid);
        EXPECT_EQ(last.value, c.targetPos);
        EXPECT_EQ(last.rate, 0.0);
    }

    Recorder rec;
    PlanForSin::Config c;
    c.startPos = -2147000000;
    c.hz = 1;
    c.fz = 10000;
    c.itpv = 2;
    c.startSent = true;
    TickStats stats;
    PlanForSin plan(c, &rec);
    plan.setTickStats(&stats);
    plan.start(0, 5);
    QElapsedTimer t;
    t.start();
    while (rec.take().size() < 10 && t.elapsed() < 5000) QThread::msleep(2);
    ASSERT_TRUE(plan.stop());
    const auto points = rec.take();
    ASSERT_GE(points.size(), 10u);
    if (stats.missed.load() == 0) {
        EXPECT_EQ(points.front(), PlanForSin::positionAt(c, 2));
    }
    EXPECT_GT(points.front(), c.startPos) << "one period into the oscillation";
    const CyclicWorker::Setpoint last = plan.lastSetpoint();
    EXPECT_TRUE(last.valid);
    EXPECT_EQ(last.value, points.back());
    EXPECT_GT(last.rate, 0.0) << "still rising, a quarter period away";
    // Where it stands in its plan, for a sine that takes over from it.
    EXPECT_EQ(PlanForSin::positionAt(c, plan.lastPlanMs()), last.value);
    EXPECT_EQ(PlanForSin::velocityAt(c, plan.lastPlanMs()), last.rate);
}

// A planner whose thread stalls once catches up with its schedule without leaving a planned step out:
// every set-point is one planned step on from the one before, so a drive that takes each set-point as one
// interpolation period later never sees the plan run at twice its speed, nor a step cut short. The n-th
// set-point is the plan at n periods, also where a long stall's lateness is dropped at periods that 20 ms
// is no multiple of.
TEST(PlannerStall, EverySetPointIsOnePlannedStepOnAfterAStall) {
    struct Row {
        const char* name;
        int itpv;
        int stallMs;
        bool sine;
    };
    const Row rows[] = {
        {"trapezoid_1ms_5ms_stall", 1, 5, false},   {"trapezoid_1ms_25ms_stall", 1, 25, false},
        {"trapezoid_2ms_25ms_stall", 2, 25, false}, {"sine_1ms_25ms_stall", 1, 25, true},
        {"trapezoid_3ms_50ms_stall", 3, 50, false}, {"trapezoid_6ms_50ms_stall", 6, 50, false},
        {"sine_3ms_50ms_stall", 3, 50, true}};
    // Waits for the planner's ticks, or its end; false after 10 s.
    const auto waitForTicks = [](const TickStats& stats, const IPlanStrategy& plan, uint64_t ticks) {
        QElapsedTimer t;
        t.start();
        while (stats.ticks.load() < ticks && !plan.isFinished()) {
            if (t.elapsed() > 10000) return false;
            QThread::msleep(1);
        }
        return true;
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Recorder rec;
        TickStats stats;
        // 100 counts per millisecond: a trapezoid with near-instant ramps, or a sine of at most that speed.
        std::unique_ptr<IPlanStrategy> plan;
        std::function<double(int64_t)> planned;  // the plan's position at a time (ms)
        double target = 0;                       // where a trapezoid ends
        double step = 100.0 * row.itpv;
        if (row.sine) {
            PlanForSin::Config c;
            c.hz = 1;
            c.fz = float(100000.0 / 6.283185307);
            c.itpv = row.itpv;
            plan = std::make_unique<PlanForSin>(c, &rec);
            planned = [c](int64_t ms) { return PlanForSin::positionAt(c, ms); };
        } else {
            PlanForTrapezoidal::Config c;
            c.targetPos = target = 100000;  // 1 s, more than the ticks below take
            c.vel = 100000;
            c.acc = c.dec = 1e9f;
            c.itpv = row.itpv;
            plan = std::make_unique<PlanForTrapezoidal>(c, &rec);
            TrapezoidProfile profile;
            profile.plan(c.targetPos, c.startPos, c.startVel, c.vel, c.acc, c.dec);
            planned = [profile](int64_t ms) { return profile.sampleAtMs(ms).position; };
        }
        plan->setTickStats(&stats);
        plan->start(0, 5);
        ASSERT_TRUE(waitForTicks(stats, *plan, 20));
        const uint64_t missedBefore = stats.missed.load();
        DeadlineTicker::delayNextTick(row.stallMs);
        ASSERT_TRUE(waitForTicks(stats, *plan, 80));
        DeadlineTicker::delayNextTick(0);
        const bool ended = plan->isFinished();
        ASSERT_TRUE(plan->stop());
        EXPECT_GE(stats.missed.load(), missedBefore + uint64_t(row.stallMs / row.itpv / 2))
            << "the stall happened";
        const auto points = rec.take();
        ASSERT_GE(points.size(), 60u);
        double largest = 0;
        for (size_t i = 1; i < points.size(); ++i)
            largest = std::max(largest, std::fabs(double(points[i]) - double(points[i - 1])));
        EXPECT_LE(largest, step + 1.0) << "a set-point moved more than one planned step";
        // A trapezoid that ended by itself (a slow machine) sends its exact target last.
        const size_t stepped = ended && !row.sine ? points.size() - 1 : points.size();
        int wrong = 0;
        for (size_t i = 0; i < stepped && wrong < 5; ++i) {
            const double expected = planned(int64_t(i) * row.itpv);
            if (points[i] == expected) continue;
            ADD_FAILURE() << "set-point " << i << " is " << points[i] << ", the plan at " << i * row.itpv
                          << " ms is " << expected << " (the one before " << (i ? points[i - 1] : 0.0) << ")";
            ++wrong;
        }
        if (stepped < points.size()) {
            EXPECT_EQ(points.back(), target);
        }
    }
}

}  // namespace
