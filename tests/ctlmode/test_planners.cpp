// The trapezoid as a table, the planners' set-point streams, the CST ramp and the statusword decoding.
#include <gtest/gtest.h>

#include <QMutex>
#include <cmath>
#include <vector>

#include "ctlmode/src/mode/drivestate.h"
#include "ctlmode/src/mode/modeforcst.h"
#include "ctlmode/src/mode/planforsin.h"
#include "ctlmode/src/mode/planfortrapezoidal.h"
#include "ctlmode/src/mode/tickstats.h"
#include "ctlmode/src/mode/trapezoidprofile.h"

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
                      ProfileCase{"overshoot_comes_back", 100, 0, 20000, 20000, 50000, 50000}),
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

TEST(CstRamp, RisesOneStepEveryTwentyTicksAndFallsWithTheSlopeMagnitude) {
    EXPECT_EQ(ModeForCST::CSTThread::setpointAt(0, 200, 50, 0), 0);
    EXPECT_EQ(ModeForCST::CSTThread::setpointAt(0, 200, 50, 19), 0);
    EXPECT_EQ(ModeForCST::CSTThread::setpointAt(0, 200, 50, 20), 1);
    EXPECT_EQ(ModeForCST::CSTThread::setpointAt(0, 200, 50, 4000), 200);
    EXPECT_EQ(ModeForCST::CSTThread::setpointAt(100, -100, -50, 1000), 50);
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
    void execute(int, int, float position, bool isSync) override {
        QMutexLocker lock(&mutex);
        points.push_back(position);
        syncs += isSync ? 1 : 0;
    }
    std::vector<float> take() {
        QMutexLocker lock(&mutex);
        return points;
    }
    QMutex mutex;  // guards points and syncs
    std::vector<float> points;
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

}  // namespace
