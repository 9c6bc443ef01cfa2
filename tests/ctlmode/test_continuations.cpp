// Where an update of a running stream goes on from, in the cases the drive's own state would mislead it:
// the CSV and CST ramps from their last set-point while the drive lags behind it, the MIT trapezoid at its
// planned speed one period on, a move updated after its end from the target it ended at, and a second update
// that comes before the first one sent anything from the first one's start. And an MIT start refuses a
// joint that reads at either end of the position range. All against the simulated drive.
#include <QElapsedTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "CtlFixture.h"
#include "ctlmode/src/mode/ctlmodeinspector.h"
#include "ctlmode/src/mode/cyclicmode.h"
#include "ctlmode/src/mode/cyclicworker.h"
#include "ctlmode/src/mode/modeformit.h"
#include "manager/configkeys.h"

using namespace ConfigKey;

namespace {

constexpr double kCountsPerRad = 131072.0 / (2 * 3.14159265358979323846);
// The simulated drive's MIT position range (0x2140, 0x2141), rad, carried in 16 bits.
constexpr double kMitPosMin = -12.5, kMitPosMax = 12.5;

// The position of an MIT command frame, rad.
double mitCommandPosition(const canbus::Frame& f) {
    const uint32_t raw = uint32_t(f.data[0]) << 8 | f.data[1];
    return double(raw) * (kMitPosMax - kMitPosMin) / 65535.0 + kMitPosMin;
}

// The position field of the MIT answer word 0x2132: bits 8-15 its high byte, bits 16-23 its low byte.
int answerPosition(int64_t word) {
    return int((word >> 8) & 0xFF) << 8 | int((word >> 16) & 0xFF);
}

QVariantMap mitParams(double target, int strategy, double vel, double acc, int itpv) {
    return {{MitTargetPos, target}, {MitVel, vel}, {MitAcc, acc}, {MitDec, acc},          {MitItpv, itpv},
            {MitTor, 0.0},          {MitKP, 40.0}, {MitKD, 1.0},  {MitStragety, strategy}};
}

QVariantMap cspMove(double target, double vel, double acc, double dec, int itpv) {
    return {{CspTargetPos, target}, {CspVel, vel},      {CspAcc, acc},   {CspDec, dec},
            {CspItpv, itpv},        {CspIsSync, false}, {CspStragety, 0}};
}

class ContinuationTest : public CtlFixture {
protected:
    void SetUp() override {
        CtlFixture::SetUp();
        if (HasFatalFailure()) return;
        useDriveWithFrameLog(20000);
    }

    CyclicWorker* worker() { return CtlModeInspector::worker(*static_cast<CyclicMode*>(control->ctlMode())); }

    // The set-point frames the node got so far.
    std::vector<canbus::Frame> setpointFrames() {
        m_bus->drain();
        return received(0x200u + kNode);
    }
};

// The joint placed where each row says (through the home offset) before an MIT start. The node answers its
// position in a 16-bit field over -12.5..12.5 rad that saturates at the ends, so a joint at an end or beyond
// reads as that end: such a start is refused before anything moves the joint, at the low end as at the high
// end; a joint that reads inside, however near an end, is driven.
TEST_F(ContinuationTest, MitStartsOnlyAJointThatReadsInsideItsPositionRange) {
    struct Row {
        const char* name;
        double jointRad;
        bool runs;
    };
    const Row rows[] = {
        {"far below the low end", -601.0, false},
        {"just below the low end", -12.6, false},
        {"just inside the low end", -12.45, true},
        {"just inside the high end", 12.45, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        int64_t offset = 0;
        ASSERT_TRUE(drive->readValue(0x607C, 0, offset));
        const int64_t counts = int64_t(std::llround(row.jointRad * kCountsPerRad));
        ASSERT_TRUE(drive->writeValue(0x607C, 0, offset + counts - drive->actualPosition()));
        const double fraction = (row.jointRad - kMitPosMin) / (kMitPosMax - kMitPosMin);
        const int expectedRaw = int(std::clamp(fraction, 0.0, 1.0) * 65535.0);
        int raw = -1;
        ASSERT_TRUE(waitUntil(
            [&] {
                int64_t word = 0;
                raw = drive->readValue(0x2132, 0, word) ? answerPosition(word) : -1;
                return std::abs(raw - expectedRaw) <= 2;
            },
            5000))
            << "the node answers " << raw << ", not " << expectedRaw;

        ASSERT_TRUE(control->setMode(ICtlMode::MIT));
        errors.clear();
        drive->clearFrameLog();
        // A single point a little inside the range: a joint that is driven moves 0.05 rad at most.
        const double target = std::clamp(row.jointRad, kMitPosMin + 0.1, kMitPosMax - 0.1);
        const bool started = control->start(mitParams(target, ModeForMIT::SinglePoint, 0.0, 20.0, 1));
        if (!row.runs) {
            if (started) control->stop();
            EXPECT_FALSE(started) << "a joint that reads at the end of the range was driven";
            EXPECT_EQ(state(), ICtlState::Stop);
            ASSERT_TRUE(waitUntil([&] { return !errors.isEmpty(); }, 5000));
            EXPECT_EQ(errors.last(),
                      QStringLiteral("执行失败(关节位置超出MIT位置范围-12.5 ~ 12.5，请先将关节移回范围内)"));
            m_bus->drain();
            EXPECT_TRUE(received(0x200u + kNode).empty()) << "no MIT command";
            EXPECT_FALSE(receivedSdoWrite(0x6040, 0, 0x0F)) << "the drive is not enabled";
            EXPECT_NE(drive->state(), simdrive::State::OperationEnabled);
        } else {
            EXPECT_TRUE(started) << errors.join('\n').toStdString();
            if (!started) continue;
            EXPECT_TRUE(waitUntil([&] { return setpointFrames().size() >= 3; }, 5000)) << "MIT commands";
            ASSERT_TRUE(control->stop());
            EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
        }
    }
}

// The drive held back by a torque limit of 20 per mille (0x6072): its velocity (CSV) or torque (CST) stays
// far behind the ramp's set-points. An update with the same values in the middle of the ramp goes on from the
// last set-point sent, not from what the drive shows: the set-points never step back and never step beyond
// the ramp's own step (two at a late tick).
TEST_F(ContinuationTest, CsvAndCstUpdatesRampOnFromTheLastSetPointNotFromTheLaggingDrive) {
    struct Row {
        const char* name;
        int type;
        QVariantMap params;
        double updateAt;  // the last set-point at which the update comes
        double step;      // the ramp's step per period
    };
    const Row rows[] = {
        {"CSV",
         ICtlMode::CSV,
         {{CsvTargetVel, 100000.0},
          {CsvAcc, 1000000.0},
          {CsvDec, 1000000.0},
          {CsvItpv, 1},
          {CsvIsSync, false}},
         50000,
         1000},
        {"CST",
         ICtlMode::CST,
         {{CstTargetTor, 300.0}, {CstSlope, 1000.0}, {CstItpv, 1}, {CstIsSync, false}},
         150,
         1},
    };
    ASSERT_TRUE(drive->writeValue(0x6072, 0, 20));
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(control->setMode(row.type));
        drive->clearFrameLog();
        ASSERT_TRUE(control->start(row.params)) << errors.join('\n').toStdString();
        CyclicWorker* const w = worker();
        ASSERT_TRUE(waitUntil(
            [&] {
                const CyclicWorker::Setpoint sp = w->lastSetpoint();
                return sp.valid && sp.value >= row.updateAt;
            },
            10000));
        const double drivesValue =
            row.type == ICtlMode::CSV ? drive->actualVelocity() : drive->actualTorque();
        const size_t sentBefore = setpointFrames().size();
        ASSERT_TRUE(control->update(row.params)) << errors.join('\n').toStdString();
        ASSERT_TRUE(
            waitUntil([&] { return w->isFinished() || setpointFrames().size() >= sentBefore + 20; }, 10000));
        ASSERT_TRUE(control->stop());

        const auto frames = setpointFrames();
        ASSERT_GT(frames.size(), sentBefore + 1);
        ASSERT_GE(sentBefore, 2u);
        // The worker may have sent a set-point or two more before the update stopped it.
        const int32_t seenBefore = setpointOf(frames[sentBefore - 1]);
        const SetpointSteps steps = setpointSteps(frames);
        const int64_t stepBack = steps.back, largest = steps.forward;
        std::printf(
            "[ measured ] %s: set-point %d seen before the update, the drive at %.0f; set-points back %lld, "
            "largest step %lld\n",
            row.name, seenBefore, drivesValue, static_cast<long long>(stepBack),
            static_cast<long long>(largest));
        ASSERT_LT(drivesValue, 0.5 * seenBefore) << "the drive lags: the case this test is about";
        EXPECT_EQ(stepBack, 0) << "a set-point stepped back";
        EXPECT_LE(largest, int64_t(2 * row.step) + 1) << "a set-point stepped beyond the ramp";
    }
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

// An MIT trapezoid at 10 ms updated in its cruise with the same values: the next command is one planned
// step on from the last one sent, and so is the one after it. Starting over from rest would make the steps
// tiny; starting at the last command itself would repeat it.
TEST_F(ContinuationTest, AnUpdatedMitTrapezoidGoesOnAtItsPlannedSpeedOnePeriodOn) {
    // 1.5 rad at 3 rad/s with 50 ms ramps: a cruise of 0.45 s from 0.075 rad on.
    const double vel = 3.0;
    const int itpv = 10;
    const double plannedStep = vel * itpv / 1000.0;
    ASSERT_TRUE(control->setMode(ICtlMode::MIT));
    const double start = drive->actualPosition() / kCountsPerRad;
    const QVariantMap params = mitParams(start + 1.5, ModeForMIT::Trapezoidal, vel, 60.0, itpv);
    drive->clearFrameLog();
    ASSERT_TRUE(control->start(params)) << errors.join('\n').toStdString();
    CyclicWorker* const w = worker();
    ASSERT_TRUE(waitUntil(
        [&] {
            const CyclicWorker::Setpoint sp = w->lastSetpoint();
            return sp.valid && sp.value >= start + 0.3;
        },
        10000));
    const size_t sentBefore = setpointFrames().size();
    ASSERT_TRUE(control->update(params)) << errors.join('\n').toStdString();
    ASSERT_TRUE(waitUntil([&] { return setpointFrames().size() >= sentBefore + 3; }, 10000));
    ASSERT_TRUE(control->stop());

    const auto frames = setpointFrames();
    ASSERT_GE(sentBefore, 2u);
    ASSERT_GE(frames.size(), sentBefore + 3);
    // The worker may have sent a command or two more before the update stopped it: every step from the
    // last one seen before the update on, all in the cruise.
    const auto stepTo = [&](size_t i) {
        return mitCommandPosition(frames[i]) - mitCommandPosition(frames[i - 1]);
    };
    const double before = stepTo(sentBefore - 1);
    ASSERT_GE(before, 0.9 * plannedStep) << "the update came in the cruise: the case this test is about";
    double least = 1e9, largest = 0;
    for (size_t i = sentBefore; i < frames.size(); ++i) {
        least = std::min(least, stepTo(i));
        largest = std::max(largest, stepTo(i));
    }
    std::printf("[ measured ] MIT steps before the update %.4f rad, from then on %.4f..%.4f; planned %.4f\n",
                before, least, largest, plannedStep);
    EXPECT_GE(least, 0.75 * plannedStep) << "the commands slowed down at the update";
    // A late tick may make two steps at once.
    EXPECT_LE(largest, 2.1 * plannedStep);
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

// A CSP move at 20 ms whose length is no whole number of periods: its last sampled set-point falls 10 ms
// short of the end (50 counts, still moving), then the exact target goes out. An update after the end goes
// on from the target at rest, ahead as back: no set-point beyond the target the way the move came, and the
// first one no further from it than the new plan's speed after one period from rest allows.
TEST_F(ContinuationTest, AnUpdateAfterAMovesEndGoesOnFromItsTarget) {
    const int itpv = 20;
    // 21,000 counts at 100,000 counts/s, 0.1 s ramps: 0.31 s.
    const double length = 21000, vel = 100000, acc = 1000000;
    // The update's gentle acceleration: from rest, one period covers 50 counts, two 200.
    const double newAcc = 250000;
    const double onePeriodFromRest = newAcc * (itpv / 1000.0) * (itpv / 1000.0);
    ASSERT_TRUE(control->setMode(ICtlMode::CSP));
    for (const double direction : {1.0, -1.0}) {
        SCOPED_TRACE(direction > 0 ? "ahead" : "back");
        const double target = drive->actualPosition() + length;
        drive->clearFrameLog();
        ASSERT_TRUE(control->start(cspMove(target, vel, acc, acc, itpv))) << errors.join('\n').toStdString();
        CyclicWorker* const w = worker();
        ASSERT_TRUE(waitUntil([&] { return w->isFinished(); }, 10000)) << "the move ends by itself";
        const auto move = setpointFrames();
        ASSERT_GE(move.size(), 2u);
        ASSERT_EQ(setpointOf(move.back()), int32_t(target));
        ASSERT_GE(target - setpointOf(move[move.size() - 2]), 20)
            << "the last sample fell short of the end: the case this test is about";

        const double newTarget = target + direction * 20000;
        ASSERT_TRUE(control->update(cspMove(newTarget, vel, newAcc, newAcc, itpv)))
            << errors.join('\n').toStdString();
        CyclicWorker* const next = worker();
        ASSERT_TRUE(waitUntil([&] { return next->isFinished(); }, 10000)) << "the update's move ends";
        ASSERT_TRUE(control->stop());

        const auto frames = setpointFrames();
        ASSERT_GT(frames.size(), move.size() + 2);
        const double first = setpointOf(frames[move.size()]);
        std::printf("[ measured ] %s: first set-point after the update %.0f counts from the target\n",
                    direction > 0 ? "ahead" : "back", direction * (first - target));
        EXPECT_GE(direction * (first - target), 0.0) << "the first set-point went the way the move came";
        EXPECT_LE(direction * (first - target), onePeriodFromRest + 1)
            << "the stream left the target at speed";
        int64_t backward = 0;
        for (size_t i = move.size(); i < frames.size(); ++i) {
            const double step = direction * (double(setpointOf(frames[i])) - setpointOf(frames[i - 1]));
            backward = std::max(backward, int64_t(-step));
        }
        EXPECT_EQ(backward, 0) << "a set-point went against the update's direction";
        EXPECT_EQ(setpointOf(frames.back()), int32_t(newTarget));
    }
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

// A CSP move at 100 ms updated twice at once, right after one of its set-points: the second update comes
// before the first update's plan sent anything, while the drive, which plays the set-points a period and
// 20 ms behind, stands some 2,400 counts back. The second plan starts where the first would have: the
// set-points never step back and never step beyond the planned step.
TEST_F(ContinuationTest, ASecondUpdateBeforeTheFirstSentAnythingKeepsItsStart) {
    const int itpv = 100;
    const double vel = 20000;
    // 16,000 counts at 20,000 counts/s, 0.2 s ramps: a cruise of 0.6 s from 0.2 s on.
    ASSERT_TRUE(control->setMode(ICtlMode::CSP));
    const double target = drive->actualPosition() + 16000.0;
    const QVariantMap params = cspMove(target, vel, 100000, 100000, itpv);
    drive->clearFrameLog();
    ASSERT_TRUE(control->start(params)) << errors.join('\n').toStdString();
    // In the cruise, right after a set-point went out.
    ASSERT_TRUE(waitUntil([&] { return setpointFrames().size() >= 4; }, 10000));
    const size_t seen = setpointFrames().size();
    ASSERT_TRUE(waitUntil([&] { return setpointFrames().size() > seen; }, 10000));
    const size_t sentBefore = setpointFrames().size();
    ASSERT_TRUE(control->update(params)) << errors.join('\n').toStdString();
    ASSERT_TRUE(control->update(params)) << errors.join('\n').toStdString();
    const size_t sentBetween = setpointFrames().size();
    const int32_t demand = int32_t(object(0x6062, 0));
    CyclicWorker* const w = worker();
    ASSERT_TRUE(waitUntil([&] { return w->isFinished(); }, 10000)) << "the move ends by itself";
    ASSERT_TRUE(control->stop());

    const auto frames = setpointFrames();
    ASSERT_EQ(sentBetween, sentBefore) << "the first update's plan sent nothing: the case this test is about";
    ASSERT_GT(frames.size(), sentBefore + 2);
    std::printf("[ measured ] last set-point before the updates %d, the drive's demand %d\n",
                setpointOf(frames[sentBefore - 1]), demand);
    const SetpointSteps steps = setpointSteps(frames);
    const int64_t stepBack = steps.back, largest = steps.forward;
    EXPECT_EQ(stepBack, 0) << "a set-point stepped back";
    EXPECT_LE(largest, int64_t(vel * itpv / 1000.0) + 1) << "a set-point stepped beyond the plan";
    EXPECT_EQ(setpointOf(frames.back()), int32_t(target));
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

}  // namespace
