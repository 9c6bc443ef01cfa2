// Updates of a running move, as the control page sends them through the front: the set-points go on from
// where the running plan stands, so they never turn back and never step more than the plan's own step, and
// the drive's demand and motor follow without reversing, within the torque limit, to the target.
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

// The least motor speed in the direction of travel that still counts as "not reversed". A loaded machine
// may stall the stream (or the drive's own thread) for tens of milliseconds; the drive then brakes onto the
// last set-point it has and may creep back by a few thousand counts per second. A reversal caused by an
// update runs at 10^5 counts per second.
constexpr double kCreepBack = -5000.0;

// The value of a 4-byte little-endian set-point frame.
int32_t setpoint32(const canbus::Frame& f) {
    return int32_t(uint32_t(f.data[0]) | uint32_t(f.data[1]) << 8 | uint32_t(f.data[2]) << 16 |
                   uint32_t(f.data[3]) << 24);
}
// The value of a set-point frame of 4 or 2 bytes.
int32_t setpointOf(const canbus::Frame& f) {
    return f.dlc == 2 ? int32_t(int16_t(uint16_t(f.data[0] | f.data[1] << 8))) : setpoint32(f);
}

constexpr double kCountsPerRad = 131072.0 / (2 * 3.14159265358979323846);

// A drive whose frame log holds a whole move of several seconds at 1 ms.
class UpdateTest : public CtlFixture {
protected:
    void SetUp() override {
        CtlFixture::SetUp();
        if (HasFatalFailure()) return;
        drive.reset();
        simdrive::Options options;
        options.frameLogCapacity = 40000;
        drive = std::make_unique<simdrive::SimDrive>(m_bus, kNode, options);
    }

    // A trapezoid of the IP or CSP page: 100,000 counts/s, 0.2 s ramps.
    static QVariantMap planned(int type, double target, int itpv) {
        const bool ip = type == ICtlMode::IP;
        return {{ip ? IpTargetPos : CspTargetPos, target},
                {ip ? IpVel : CspVel, 100000.0},
                {ip ? IpAcc : CspAcc, 500000.0},
                {ip ? IpDec : CspDec, 500000.0},
                {ip ? IpItpv : CspItpv, itpv},
                {ip ? IpIsSync : CspIsSync, false},
                {ip ? IpStragety : CspStragety, 0}};
    }
};

// Each row starts a 400,000-count move and, once it cruises, updates it with the same target and the same
// or another interpolation period. Checked on the set-points sent: never back, and no step beyond the
// plan's own step (the period's 100 counts per ms; around the update either period's). Checked at the
// drive: the torque within 2000 per mille and the move ends at the target; where the period stays, the
// demand (0x6062) never back beyond a count of rounding and the motor never reversed before the braking.
TEST_F(UpdateTest, AnUpdateInTheCruiseGoesOnFromTheRunningPlan) {
    struct Row {
        int type;
        int itpvBefore;
        int itpvAfter;
    };
    const Row rows[] = {{ICtlMode::CSP, 1, 1},  {ICtlMode::CSP, 1, 10}, {ICtlMode::CSP, 2, 4},
                        {ICtlMode::CSP, 10, 1}, {ICtlMode::IP, 1, 1},   {ICtlMode::IP, 1, 10}};
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << (row.type == ICtlMode::IP ? "IP " : "CSP ") << row.itpvBefore
                                          << " -> " << row.itpvAfter << " ms");
        ASSERT_TRUE(control->setMode(row.type));
        const int32_t start = drive->actualPosition();
        const double target = double(start) + 400000.0;
        drive->clearFrameLog();
        ASSERT_TRUE(control->start(planned(row.type, target, row.itpvBefore)));
        auto* mode = static_cast<CyclicMode*>(control->ctlMode());

        int64_t lastDemand = object(0x6062, 0), worstBack = 0;
        int worstTorque = 0;
        const auto watch = [&] {
            const int64_t demand = object(0x6062, 0);
            worstBack = std::max(worstBack, lastDemand - demand);
            lastDemand = demand;
            worstTorque = std::max(worstTorque, std::abs(int(drive->actualTorque())));
        };
        // In the cruise: 1.2 s in, about 100,000 counts on.
        ASSERT_TRUE(waitUntil(
            [&] {
                watch();
                return drive->actualPosition() - start >= 100000;
            },
            10000));
        // From here on: the demand of a start may settle from where the run before left it.
        lastDemand = object(0x6062, 0);
        worstBack = 0;
        m_bus->drain();
        const size_t sentBefore = received(0x200u + kNode).size();
        const uint64_t driveMissedBefore = drive->missedSteps();
        ASSERT_TRUE(control->update(planned(row.type, target, row.itpvAfter)));
        m_bus->drain();
        const size_t sentByUpdate = received(0x200u + kNode).size();

        // The motor's slowest speed after the update, until the braking begins (10,000 counts before the
        // end) and after it.
        double slowestCruise = 1e9, slowest = 1e9;
        ASSERT_TRUE(waitUntil(
            [&] {
                watch();
                const double v = drive->actualVelocity();
                slowest = std::min(slowest, v);
                if (target - drive->actualPosition() > 15000) slowestCruise = std::min(slowestCruise, v);
                return CtlModeInspector::worker(*mode)->isFinished() &&
                       std::fabs(drive->actualPosition() - target) <= 5 &&
                       std::abs(drive->actualVelocity()) <= 1000;
            },
            15000))
            << drive->actualPosition();

        // How well the schedule held after the update: the planner's longest gap between two ticks, and
        // the motor periods the drive's own thread missed.
        const double gapMs = double(CtlModeInspector::tickStats(*mode).maxGapNs.load()) / 1e6;
        const uint64_t driveMissed = drive->missedSteps() - driveMissedBefore;

        m_bus->drain();
        const auto frames = received(0x200u + kNode);
        ASSERT_GT(frames.size(), sentByUpdate + 10);
        int32_t worstStepBack = 0, largestBefore = 0, largestAround = 0, largestAfter = 0;
        for (size_t i = 1; i < frames.size(); ++i) {
            const int32_t step = setpoint32(frames[i]) - setpoint32(frames[i - 1]);
            worstStepBack = std::max(worstStepBack, -step);
            int32_t& largest = i < sentBefore      ? largestBefore
                               : i <= sentByUpdate ? largestAround
                                                   : largestAfter;
            largest = std::max(largest, step);
        }
        const int stepBefore = 100 * row.itpvBefore, stepAfter = 100 * row.itpvAfter;
        EXPECT_EQ(worstStepBack, 0) << "a set-point turned back";
        EXPECT_LE(largestBefore, stepBefore + 1);
        EXPECT_LE(largestAround, std::max(stepBefore, stepAfter) + 1) << "where the update came";
        EXPECT_LE(largestAfter, stepAfter + 1);
        EXPECT_EQ(setpoint32(frames.back()), int32_t(target));

        std::printf(
            "[ measured ] %s %d -> %d ms: demand back %lld counts, slowest after %.0f counts/s "
            "(%.0f before the braking), torque peak %d, set-point steps back %d, largest %d/%d/%d; planner "
            "gap %.1f ms, "
            "drive missed %llu\n",
            row.type == ICtlMode::IP ? "IP" : "CSP", row.itpvBefore, row.itpvAfter,
            static_cast<long long>(worstBack), slowest, slowestCruise, worstTorque, worstStepBack,
            largestBefore, largestAround, largestAfter, gapMs, static_cast<unsigned long long>(driveMissed));
        EXPECT_LE(worstBack, 1) << "the demand turned back";
        EXPECT_GT(slowestCruise, kCreepBack) << "the motor reversed";
        EXPECT_LE(worstTorque, 2000) << "per mille";
        ASSERT_TRUE(control->stop());
    }
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

// Every other mode updated while it runs, with the parameters it runs with: nothing turns back. The modes
// that stream set-points (CSV, CST, the MIT trapezoid) go on from their last one, so the set-points keep
// their direction and their step; the profile modes leave the motion to the drive, whose demand and
// motor keep their direction as well. The MIT trapezoid comes first, while the motor is within its range.
TEST_F(UpdateTest, AnUpdateOfAnyRunningModeKeepsItsDirection) {
    const QVariantMap mit = {{MitTargetPos, 0.0}, {MitVel, 4.0}, {MitAcc, 20.0},
                             {MitDec, 20.0},      {MitItpv, 1},  {MitTor, 0.0},
                             {MitKP, 40.0},       {MitKD, 1.0},  {MitStragety, int(ModeForMIT::Trapezoidal)}};
    const QVariantMap csv = {
        {CsvTargetVel, 100000.0}, {CsvAcc, 200000.0}, {CsvDec, 200000.0}, {CsvItpv, 1}, {CsvIsSync, false}};
    const QVariantMap cst = {{CstTargetTor, 300.0}, {CstSlope, 600.0}, {CstItpv, 1}, {CstIsSync, false}};
    const QVariantMap pv = {{PvTargetVel, 50000.0}, {PvAcc, 500000.0}, {PvDec, 500000.0}};
    const QVariantMap pt = {{PtTargetTor, 200.0}, {PtSlope, 1000.0}};
    const auto pp = [](double target, bool immediately) {
        return QVariantMap{{PpTargetPos, target}, {PpVel, 100000.0},     {PpAcc, 500000.0},
                           {PpDec, 500000.0},     {PpIsRelative, false}, {PpIdImediately, immediately}};
    };
    enum Watch { Position, Velocity, Torque };
    struct Row {
        const char* name;
        int type;
        Watch watch;
        double updateAt;  // the watched value, from the start, at which the update comes
        int64_t step;     // the largest step of a set-point (streaming modes; a late tick may make two of
                          // the ramp's steps at once), 0: not streaming
    };
    const Row rows[] = {
        {"MIT trapezoid", ICtlMode::MIT, Position, 0.8 * kCountsPerRad, 0},
        {"PP immediately", ICtlMode::PP, Position, 60000, 0},
        {"PP after the set-point", ICtlMode::PP, Position, -60000, 0},
        {"PV", ICtlMode::PV, Velocity, 45000, 0},
        {"PT", ICtlMode::PT, Torque, 120, 0},
        {"CSV", ICtlMode::CSV, Velocity, 30000, 401},
        {"CST", ICtlMode::CST, Torque, 100, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(control->setMode(row.type));
        const int32_t start = drive->actualPosition();
        QVariantMap params;
        switch (row.type) {
            case ICtlMode::MIT:
                params = mit;
                params[MitTargetPos] = double(start) / kCountsPerRad + 2.0;
                break;
            case ICtlMode::PP:
                params = pp(double(start) + (row.updateAt > 0 ? 200000.0 : -200000.0),
                            std::string(row.name) == "PP immediately");
                break;
            case ICtlMode::PV:
                params = pv;
                break;
            case ICtlMode::PT:
                params = pt;
                break;
            case ICtlMode::CSV:
                params = csv;
                break;
            case ICtlMode::CST:
                params = cst;
                break;
        }
        const auto watched = [&]() -> double {
            switch (row.watch) {
                case Position:
                    return drive->actualPosition() - start;
                case Velocity:
                    return drive->actualVelocity();
                case Torque:
                    return drive->actualTorque();
            }
            return 0;
        };
        const double sign = row.updateAt < 0 ? -1.0 : 1.0;
        drive->clearFrameLog();
        ASSERT_TRUE(control->start(params)) << errors.join('\n').toStdString();

        int64_t lastDemand = object(0x6062, 0), worstBack = 0;
        int worstTorque = 0;
        double lastCommand = 0, worstCommandBack = 0;
        bool haveCommand = false;
        CyclicWorker* worker = row.type == ICtlMode::MIT
                                   ? CtlModeInspector::worker(*static_cast<CyclicMode*>(control->ctlMode()))
                                   : nullptr;
        const auto watch = [&] {
            const int64_t demand = object(0x6062, 0);
            if (row.watch == Position) worstBack = std::max(worstBack, int64_t(sign) * (lastDemand - demand));
            lastDemand = demand;
            worstTorque = std::max(worstTorque, std::abs(int(drive->actualTorque())));
            if (worker) {
                const CyclicWorker::Setpoint sp = worker->lastSetpoint();
                if (sp.valid && haveCommand)
                    worstCommandBack = std::max(worstCommandBack, lastCommand - sp.value);
                if (sp.valid) lastCommand = sp.value;
                haveCommand = haveCommand || sp.valid;
            }
        };
        ASSERT_TRUE(waitUntil(
            [&] {
                watch();
                return sign * watched() >= sign * row.updateAt;
            },
            10000));
        const double atUpdate = sign * watched();
        // From here on: the demand of a start may settle from where the run before left it.
        lastDemand = object(0x6062, 0);
        worstBack = 0;
        m_bus->drain();
        const size_t sentBefore = received(0x200u + kNode).size();
        ASSERT_TRUE(control->update(params)) << errors.join('\n').toStdString();

        // For 0.3 s after the update, or until a move nears its end: the least of the watched value.
        QElapsedTimer t;
        t.start();
        double least = row.watch == Position ? 1e18 : atUpdate;
        waitUntil(
            [&] {
                watch();
                const double v = sign * watched();
                if (row.watch == Position) {
                    const double speed = sign * drive->actualVelocity();
                    least = std::min(least, speed);
                    const double end = row.type == ICtlMode::MIT ? 2.0 * kCountsPerRad : 200000.0;
                    return end - v < 15000;
                }
                least = std::min(least, v);
                return t.elapsed() > 300;
            },
            10000);

        m_bus->drain();
        const auto frames = received(0x200u + kNode);
        int64_t stepBack = 0, largestStep = 0;
        if (row.step > 0) {
            ASSERT_GT(frames.size(), sentBefore + 10);
            for (size_t i = 1; i < frames.size(); ++i) {
                const int64_t step = int64_t(setpointOf(frames[i])) - setpointOf(frames[i - 1]);
                stepBack = std::max(stepBack, -step);
                largestStep = std::max(largestStep, step);
            }
        }
        std::printf(
            "[ measured ] %s: updated at %.0f, least after %.0f (%s), demand back %lld, torque peak %d, "
            "set-points back %lld, largest step %lld, command back %.4f rad\n",
            row.name, atUpdate, least, row.watch == Position ? "speed" : "value",
            static_cast<long long>(worstBack), worstTorque, static_cast<long long>(stepBack),
            static_cast<long long>(largestStep), worstCommandBack);
        EXPECT_LE(worstBack, 1) << "the demand turned back";
        EXPECT_LE(worstTorque, 2000) << "per mille";
        if (row.step > 0) {
            EXPECT_EQ(stepBack, 0) << "a set-point turned back";
            EXPECT_LE(largestStep, row.step) << "a set-point stepped beyond the ramp";
        }
        EXPECT_LE(worstCommandBack, 0.0) << "a command turned back";
        if (row.watch == Position)
            EXPECT_GT(least, kCreepBack) << "the motor reversed";
        else
            EXPECT_GT(least, 0.75 * atUpdate) << "the ramp fell back";
        ASSERT_TRUE(control->stop());
    }
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

// A sine updated while it runs, with the values it runs with, in its falling and in its rising half: it
// goes on at the phase it stood at, so the set-points keep their direction and their step, and the motor
// follows without the jolt of a sine started afresh (which would turn a falling motion up at full speed).
TEST_F(UpdateTest, AnUpdatedSineGoesOnAtItsPhase) {
    const QVariantMap sine = {
        {CspStragety, 1}, {CspHZ, 1.0}, {CspFZ, 65536.0}, {CspItpv, 1}, {CspIsSync, false}};
    const double step = 65536.0 * 6.283185307 / 1000.0;  // the plan's largest step, counts per ms
    ASSERT_TRUE(control->setMode(ICtlMode::CSP));
    drive->clearFrameLog();
    ASSERT_TRUE(control->start(sine));
    int worstTorque = 0;
    // The sine's own start from rest is over after half a second.
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(waitUntil([&] { return clock.elapsed() > 500; }, 5000));
    std::vector<size_t> updates;
    for (const double sign : {-1.0, 1.0, -1.0, 1.0}) {
        ASSERT_TRUE(waitUntil(
            [&] {
                worstTorque = std::max(worstTorque, std::abs(int(drive->actualTorque())));
                return sign * drive->actualVelocity() > 150000;
            },
            10000));
        m_bus->drain();
        updates.push_back(received(0x200u + kNode).size());
        ASSERT_TRUE(control->update(sine)) << errors.join('\n').toStdString();
    }
    QElapsedTimer after;
    after.start();
    ASSERT_TRUE(waitUntil(
        [&] {
            worstTorque = std::max(worstTorque, std::abs(int(drive->actualTorque())));
            return after.elapsed() > 300;
        },
        5000));
    ASSERT_TRUE(control->stop());
    m_bus->drain();
    const auto frames = received(0x200u + kNode);
    for (const size_t at : updates) {
        ASSERT_GT(frames.size(), at + 2);
        ASSERT_GE(at, 2u);
        const int64_t before = int64_t(setpoint32(frames[at - 1])) - setpoint32(frames[at - 2]);
        const int64_t across = int64_t(setpoint32(frames[at])) - setpoint32(frames[at - 1]);
        const int64_t next = int64_t(setpoint32(frames[at + 1])) - setpoint32(frames[at]);
        SCOPED_TRACE(::testing::Message() << "set-point steps " << before << ", " << across << ", " << next);
        EXPECT_EQ(across > 0, before > 0) << "the set-points turned at the update";
        EXPECT_EQ(next > 0, before > 0);
        // A late tick may make two steps at once.
        EXPECT_LE(std::abs(across), int64_t(2 * step) + 2);
        EXPECT_LE(std::abs(next), int64_t(2 * step) + 2);
    }
    std::printf("[ measured ] sine updated four times: torque peak %d per mille\n", worstTorque);
    EXPECT_LE(worstTorque, 1000) << "per mille";
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

}  // namespace
