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

constexpr double kCountsPerRad = 131072.0 / (2 * 3.14159265358979323846);

// The longest time between two set-points (RPDO 1) the drive received, from the `from`-th on, in ms.
double longestSetpointGapMs(const simdrive::SimDrive& drive, uint32_t id, size_t from) {
    uint64_t last = 0, longest = 0;
    size_t n = 0;
    for (const auto& f : drive.frameLog()) {
        if (f.sent || f.frame.id != id) continue;
        const size_t index = n++;
        if (index > 0 && index >= from) longest = std::max(longest, f.timeUs - last);
        last = f.timeUs;
    }
    return double(longest) / 1000.0;
}

// A drive whose frame log holds a whole move of several seconds at 1 ms.
class UpdateTest : public CtlFixture {
protected:
    void SetUp() override {
        CtlFixture::SetUp();
        if (HasFatalFailure()) return;
        useDriveWithFrameLog(40000);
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
        ASSERT_TRUE(control->start(plannedTrapezoid(row.type, target, row.itpvBefore)));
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
        ASSERT_TRUE(control->update(plannedTrapezoid(row.type, target, row.itpvAfter)));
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
            const SetpointSteps steps = setpointSteps(frames);
            stepBack = steps.back;
            largestStep = steps.forward;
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
// goes on as it ran, so the set-points keep their direction, their step and their speed (the change of
// step across the update no more than the sine's own, A (2 pi f)^2 T^2, and the 4 counts whole-count
// set-points may bend it), and the motor follows without the jolt of a sine started afresh (which would
// turn a falling motion up at full speed): the torque stays within 1000 per mille, where the sine needs
// about 200, while the set-points came on time. None may come more than 3 ms late: the drive plays the
// stream up to 3 % slow or fast to keep its lead, 1 % for each 3.3 ms off, and that change of speed alone
// takes about 160 per mille at the sine's 400,000 counts/s; a loaded machine delays the stream by more.
TEST_F(UpdateTest, AnUpdatedSineGoesOnAtItsPhase) {
    const QVariantMap sine = {
        {CspStragety, 1}, {CspHZ, 1.0}, {CspFZ, 65536.0}, {CspItpv, 1}, {CspIsSync, false}};
    const double step = 65536.0 * 6.283185307 / 1000.0;  // the plan's largest step, counts per ms
    const int64_t bend = int64_t(65536.0 * 6.283185307 * 6.283185307 / 1e6) + 4;  // its largest change, + 4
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
        EXPECT_LE(std::abs(across), int64_t(step) + 2);
        EXPECT_LE(std::abs(next), int64_t(step) + 2);
        EXPECT_LE(std::abs(across - before), bend) << "the set-points' speed stepped at the update";
        EXPECT_LE(std::abs(next - across), bend);
    }
    const double gapMs = longestSetpointGapMs(*drive, 0x200u + kNode, updates.front());
    std::printf(
        "[ measured ] sine updated four times: torque peak %d per mille, longest set-point gap %.1f ms\n",
        worstTorque, gapMs);
    if (gapMs <= 1 + 3.0) {
        EXPECT_LE(worstTorque, 1000) << "per mille";
    }
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

// The default sine (65536 counts at 1 Hz) updated while it runs to another amplitude, frequency or sign,
// at 1 and 10 ms, CSP and IP, at the centre moving up (a cycle after the start, whose own transient is
// over by then), a tenth of a cycle on and at the centre moving down. Checked on the set-points sent: from
// the update on, the change of their speed from one period to the next stays within 1.5 times the larger
// of the two sines' own largest (A (2 pi f)^2 T per period), plus the 4 counts by which whole-count
// set-points may bend a second difference. Checked at the drive, from the update on, while the stream kept
// it supplied (no two set-points further apart than the period and the 20 ms the drive plays ahead; a
// longer gap brakes it to rest, whatever the plan): every reversal of the motor (its speed beyond 5000
// counts/s the other way, the creep of a loaded machine aside) follows a reversal of the demand (0x6062),
// which plays the set-points back without ever turning along them, so the motor turns only where the
// set-points do. Where the set-points also came on time (none more than 3 ms late, as above), the torque
// stays within 1000 per mille where the new sine itself needs well less.
// Three times the frequency does not: its own J A (2 pi f)^2 and friction at 1.2e6 counts/s come to about
// 970 per mille, and more at 10 ms, where the drive plays it in straight segments.
TEST_F(UpdateTest, AnUpdatedSineHandsTheMotionOverWithoutAStepOfSpeed) {
    constexpr double kTwoPi = 6.283185307179586;
    constexpr double kAmplitude = 65536.0, kHz = 1.0;
    struct Update {
        const char* name;
        double fz, hz;
        bool torqueBound;  // the new sine on its own stays well within 1000 per mille
    };
    const Update updates[] = {{"amplitude x2", 2 * kAmplitude, kHz, true},
                              {"amplitude x0.5", kAmplitude / 2, kHz, true},
                              {"amplitude 0", 0.0, kHz, true},
                              {"amplitude negative", -kAmplitude, kHz, true},
                              {"frequency x3", kAmplitude, 3 * kHz, false},
                              {"frequency x0.5", kAmplitude, kHz / 2, true},
                              {"frequency negative", kAmplitude, -kHz, true}};
    struct Run {
        int type;
        int itpv;
    };
    const Run runs[] = {{ICtlMode::CSP, 1}, {ICtlMode::CSP, 10}, {ICtlMode::IP, 1}, {ICtlMode::IP, 10}};
    // Cycles from the start; each update meets each phase in one run or another.
    const double phases[] = {1.0, 0.1, 0.5};
    struct Sample {
        int64_t ns;
        int64_t demand;
        double velocity;
        int torque;
    };
    int index = 0;
    for (const Run& run : runs) {
        for (const Update& u : updates) {
            const double phase = phases[index++ % 3];
            const bool ip = run.type == ICtlMode::IP;
            SCOPED_TRACE(::testing::Message()
                         << (ip ? "IP " : "CSP ") << run.itpv << " ms, " << u.name << " at phase " << phase);
            const auto sine = [&](double fz, double hz) {
                return QVariantMap{{ip ? IpStragety : CspStragety, 1},
                                   {ip ? IpHZ : CspHZ, hz},
                                   {ip ? IpFZ : CspFZ, fz},
                                   {ip ? IpItpv : CspItpv, run.itpv},
                                   {ip ? IpIsSync : CspIsSync, false}};
            };
            ASSERT_TRUE(control->setMode(run.type));
            // The motor at rest after the row before.
            ASSERT_TRUE(waitUntil([&] { return std::abs(drive->actualVelocity()) < 1000; }, 10000));
            const double centre = drive->actualPosition();
            drive->clearFrameLog();
            QElapsedTimer clock;
            clock.start();
            ASSERT_TRUE(control->start(sine(kAmplitude, kHz))) << errors.join('\n').toStdString();
            auto* mode = static_cast<CyclicMode*>(control->ctlMode());

            std::vector<Sample> samples;
            samples.reserve(4096);
            const auto record = [&] {
                samples.push_back({clock.nsecsElapsed(), object(0x6062, 0), double(drive->actualVelocity()),
                                   int(drive->actualTorque())});
            };
            // The running sine's phase at its last set-point, in cycles from its centre moving up.
            const auto phaseNow = [&]() -> double {
                const CyclicWorker::Setpoint sp = CtlModeInspector::worker(*mode)->lastSetpoint();
                if (!sp.valid) return -1.0;
                const double a =
                    std::atan2((sp.value - centre) / kAmplitude, sp.rate / (kAmplitude * kTwoPi));
                return (a < 0 ? a + kTwoPi : a) / kTwoPi;
            };
            const double want = phase - std::floor(phase);
            ASSERT_TRUE(waitUntil(
                [&] {
                    record();
                    const double f = phaseNow();
                    return clock.elapsed() >= int64_t(std::floor(phase) * 700) && f >= want &&
                           f < want + 0.08;
                },
                10000));
            m_bus->drain();
            const size_t at = received(0x200u + kNode).size();
            const int64_t updatedNs = clock.nsecsElapsed();
            ASSERT_TRUE(control->update(sine(u.fz, u.hz))) << errors.join('\n').toStdString();
            // Until the handover (at the latest the running sine's turning point, half a cycle on) and a
            // quarter of a cycle of the default sine beyond it.
            ASSERT_TRUE(waitUntil(
                [&] {
                    record();
                    return clock.nsecsElapsed() - updatedNs > 750000000;
                },
                10000));
            ASSERT_TRUE(control->stop());
            m_bus->drain();

            // The set-points: the second difference of their positions is the change of their speed per
            // period, times the period.
            const auto frames = received(0x200u + kNode);
            ASSERT_GE(at, 3u);
            ASSERT_GT(frames.size(), at + 20);
            const double periodS = run.itpv / 1000.0;
            const auto own = [&](double fz, double hz) {
                return std::fabs(fz) * (kTwoPi * hz) * (kTwoPi * hz) * periodS * periodS;
            };
            const double ownLargest = std::max(own(kAmplitude, kHz), own(u.fz, u.hz));
            double bendBefore = 0, bendAfter = 0;
            for (size_t i = 1; i + 1 < frames.size(); ++i) {
                const double bend = std::fabs(double(setpoint32(frames[i + 1])) -
                                              2.0 * setpoint32(frames[i]) + setpoint32(frames[i - 1]));
                double& largest = i + 1 < at ? bendBefore : bendAfter;
                largest = std::max(largest, bend);
            }

            // The drive: the demand's reversals, and the motor's after the update.
            std::vector<int64_t> demandTurns;
            int direction = 0;
            for (size_t i = 1; i < samples.size(); ++i) {
                const int64_t d = samples[i].demand - samples[i - 1].demand;
                if (d == 0) continue;
                const int s = d > 0 ? 1 : -1;
                // When the demand stood at its extreme: at the sample before (a starved test thread
                // samples seldom).
                if (direction != 0 && s != direction) demandTurns.push_back(samples[i - 1].ns);
                direction = s;
            }
            int worstTorque = 0, steadyTorque = 0, motorTurns = 0, unasked = 0;
            double worstUnasked = 0;
            std::vector<bool> used(demandTurns.size(), false);
            direction = 0;
            for (const Sample& s : samples) {
                if (s.ns < updatedNs) {
                    if (s.ns > 300000000) steadyTorque = std::max(steadyTorque, std::abs(s.torque));
                } else {
                    worstTorque = std::max(worstTorque, std::abs(s.torque));
                }
                const int sign = s.velocity > -kCreepBack ? 1 : s.velocity < kCreepBack ? -1 : 0;
                if (sign == 0) continue;
                if (direction != 0 && sign != direction && s.ns >= updatedNs) {
                    ++motorTurns;
                    // The demand turned before the motor, the motor following within its lag; each turn
                    // of the demand answers for one of the motor.
                    bool asked = false;
                    for (size_t k = 0; k < demandTurns.size() && !asked; ++k) {
                        if (used[k] || demandTurns[k] < s.ns - 300000000 || demandTurns[k] > s.ns + 20000000)
                            continue;
                        used[k] = asked = true;
                    }
                    if (!asked) {
                        ++unasked;
                        worstUnasked = std::max(worstUnasked, std::fabs(s.velocity));
                    }
                }
                direction = sign;
            }
            double slowest = 1e18, fastest = -1e18;
            for (const Sample& s : samples) {
                if (s.ns < updatedNs) continue;
                slowest = std::min(slowest, s.velocity);
                fastest = std::max(fastest, s.velocity);
            }

            const double toSpeed = 1.0 / periodS;  // a second difference in counts/s per period
            const double gapMs = longestSetpointGapMs(*drive, 0x200u + kNode, at);
            const bool supplied = gapMs <= run.itpv + 20.0, punctual = gapMs <= run.itpv + 3.0;
            std::printf(
                "[ measured ] %-3s %2d ms %-18s at %.2f: speed change per period %.0f counts/s (the plans' "
                "own largest %.0f, before %.0f), torque peak %d (steady before %d), motor turns %d "
                "(unasked %d at %.0f counts/s), speed after %.0f..%.0f counts/s, longest set-point gap "
                "%.1f ms%s\n",
                ip ? "IP" : "CSP", run.itpv, u.name, phase, bendAfter * toSpeed, ownLargest * toSpeed,
                bendBefore * toSpeed, worstTorque, steadyTorque, motorTurns, unasked, worstUnasked, slowest,
                fastest, gapMs,
                !supplied   ? " (the drive ran dry: its checks left out)"
                : !punctual ? " (late set-points: the torque left out)"
                            : "");
            EXPECT_LE(bendAfter, 1.5 * ownLargest + 4.0) << "the set-points' speed stepped at the update";
            if (supplied) {
                EXPECT_EQ(unasked, 0) << "the motor turned back where the set-points did not";
            }
            if (punctual && u.torqueBound) {
                EXPECT_LE(worstTorque, 1000) << "per mille";
            }
        }
    }
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

// A trapezoid updated to a sine while it cruises at 100,000 counts/s: the sine takes over at the phase
// with that speed, so the set-points' speed goes on (their change per period within 1.5 times the larger
// of the sine's own largest, A (2 pi f)^2 T, and the trapezoid's, its acceleration times T, plus the 4
// counts of whole-count set-points) rather than jumping to the sine's full 411,774 counts/s at its centre.
TEST_F(UpdateTest, ATrapezoidUpdatedToASineGoesOnAtItsSpeed) {
    constexpr double kTwoPi = 6.283185307179586;
    struct Row {
        int type;
        int itpv;
    };
    for (const Row& row : {Row{ICtlMode::CSP, 1}, Row{ICtlMode::IP, 10}}) {
        const bool ip = row.type == ICtlMode::IP;
        SCOPED_TRACE(::testing::Message() << (ip ? "IP " : "CSP ") << row.itpv << " ms");
        ASSERT_TRUE(control->setMode(row.type));
        const int32_t start = drive->actualPosition();
        drive->clearFrameLog();
        ASSERT_TRUE(control->start(plannedTrapezoid(row.type, double(start) + 400000.0, row.itpv)));
        // In the cruise: 0.2 s of ramp, then 100,000 counts/s.
        ASSERT_TRUE(waitUntil([&] { return drive->actualPosition() - start >= 40000; }, 10000));
        m_bus->drain();
        const size_t at = received(0x200u + kNode).size();
        const QVariantMap sine = {{ip ? IpStragety : CspStragety, 1},
                                  {ip ? IpHZ : CspHZ, 1.0},
                                  {ip ? IpFZ : CspFZ, 65536.0},
                                  {ip ? IpItpv : CspItpv, row.itpv},
                                  {ip ? IpIsSync : CspIsSync, false}};
        ASSERT_TRUE(control->update(sine)) << errors.join('\n').toStdString();
        QElapsedTimer t;
        t.start();
        ASSERT_TRUE(waitUntil([&] { return t.elapsed() > 300; }, 5000));
        ASSERT_TRUE(control->stop());
        m_bus->drain();
        const auto frames = received(0x200u + kNode);
        ASSERT_GE(at, 3u);
        ASSERT_GT(frames.size(), at + 10);
        const double periodS = row.itpv / 1000.0;
        const double own = std::max(65536.0 * kTwoPi * kTwoPi, 500000.0) * periodS * periodS;
        double bend = 0;
        for (size_t i = at - 1; i + 1 < frames.size(); ++i)
            bend = std::max(bend, std::fabs(double(setpoint32(frames[i + 1])) - 2.0 * setpoint32(frames[i]) +
                                            setpoint32(frames[i - 1])));
        std::printf(
            "[ measured ] %s %d ms trapezoid -> sine: speed change per period %.0f counts/s (the plans' "
            "own largest %.0f)\n",
            ip ? "IP" : "CSP", row.itpv, bend / periodS, own / periodS);
        EXPECT_LE(bend, 1.5 * own + 4.0) << "the set-points' speed stepped at the update";
    }
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

}  // namespace
