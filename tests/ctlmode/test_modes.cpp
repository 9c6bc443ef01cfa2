// Every control mode end to end against the simulated drive: start, update and stop through the front's
// states, the CiA 402 switch-on, the frames on the bus, the refusals of unusable values and the mends
// around workers, failed reads and failed stops.
#include <QElapsedTimer>
#include <cmath>

#include "CtlFixture.h"
#include "ctlmode/src/mode/ctlmodeinspector.h"
#include "ctlmode/src/mode/cyclicmode.h"
#include "ctlmode/src/mode/deadlineticker.h"
#include "ctlmode/src/mode/modeforcsp.h"
#include "ctlmode/src/mode/modeforloopmit.h"
#include "ctlmode/src/mode/modeforlooppp.h"
#include "ctlmode/src/mode/modeforlooppv.h"
#include "ctlmode/src/mode/modeformit.h"
#include "ctlmode/src/mode/tickstats.h"
#include "device/drivestate.h"
#include "manager/configkeys.h"

using namespace ConfigKey;

namespace {

constexpr double kCountsPerRad = 131072.0 / (2 * 3.14159265358979323846);

QVariantMap ppParams(float target, bool relative = false) {
    return {{PpTargetPos, target}, {PpVel, 262144.0f},       {PpAcc, 2621440.0f},
            {PpDec, 2621440.0f},   {PpIsRelative, relative}, {PpIdImediately, false}};
}
QVariantMap cspParams(float target, int itpv = 1, bool sync = false, int strategy = 0) {
    return {{CspTargetPos, target},  {CspVel, 100000.0f}, {CspAcc, 1000000.0f},
            {CspDec, 1000000.0f},    {CspItpv, itpv},     {CspIsSync, sync},
            {CspStragety, strategy}, {CspFZ, 2000.0f},    {CspHZ, 2.0f}};
}
QVariantMap mitParams(float target, int strategy) {
    return {{MitTargetPos, target}, {MitVel, strategy == 2 ? 0.0f : 4.0f},
            {MitAcc, 20.0f},        {MitDec, 20.0f},
            {MitItpv, 1},           {MitTor, 0.0f},
            {MitKP, 40.0f},         {MitKD, 1.0f},
            {MitStragety, strategy}};
}

bool near(int32_t actual, double expected, double tolerance) {
    return std::fabs(double(actual) - expected) <= tolerance;
}

using ModesTest = CtlFixture;

// Walks the PP front through a start, a refused second start, two updates and a stop, checking the
// emitted state list, the controlwords written by SDO and where the simulated drive settles after
// each move.
TEST_F(ModesTest, ProfilePositionRunsUpdatesAndStopsThroughTheStates) {
    ASSERT_TRUE(control->setMode(ICtlMode::PP));
    ASSERT_TRUE(control->start(ppParams(20000)));
    EXPECT_EQ(state(), ICtlState::Run);
    EXPECT_EQ(states, QList<int>{ICtlState::Run});
    // In CiA 402, 0x0F is enable operation; 0x1F below adds bit 4, the new set-point that launches
    // the profile move, so both must have been written in that order of meaning.
    EXPECT_TRUE(receivedSdoWrite(0x6040, 0, 0x0F));
    EXPECT_TRUE(receivedSdoWrite(0x6040, 0, 0x1F));
    // The drive must settle within 10 counts of 20000 inside 10 s; on failure the streamed value
    // shows the last position read.
    EXPECT_TRUE(waitUntil([&] { return near(drive->actualPosition(), 20000, 10); }, 10000))
        << drive->actualPosition();

    // A start while running is refused, but its map is saved all the same.
    EXPECT_FALSE(control->start(ppParams(777)));
    // The refused start still stored its target in the config. The state list kept its single Run
    // entry, so a refusal emits no state.
    EXPECT_EQ(config->value(PpTargetPos).toFloat(), 777.0f);
    EXPECT_EQ(states.size(), 1);

    ASSERT_TRUE(control->update(ppParams(-5000)));
    EXPECT_EQ(state(), ICtlState::Update);
    // A second update while already in Update adds nothing to the state list: only the change from
    // Run to Update was emitted.
    ASSERT_TRUE(control->update(ppParams(-6000)));
    EXPECT_EQ(states, (QList<int>{ICtlState::Run, ICtlState::Update}));
    EXPECT_TRUE(waitUntil([&] { return near(drive->actualPosition(), -6000, 10); }, 10000))
        << drive->actualPosition();

    ASSERT_TRUE(control->stop());
    EXPECT_EQ(state(), ICtlState::Stop);
    // Stop takes the drive out of operation enabled but leaves it switched on.
    EXPECT_EQ(drive->state(), simdrive::State::SwitchedOn);
    EXPECT_FALSE(control->stop()) << "a second stop is refused";
    EXPECT_FALSE(control->update(ppParams(0))) << "no update while stopped";
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

// No setMode call precedes this start. A relative move sets controlword bit 6, so the enable and
// new-set-point words become 0x4F and 0x5F instead of 0x0F and 0x1F.
TEST_F(ModesTest, ProfilePositionControlwordsCarryTheFlags) {
    ASSERT_TRUE(control->start(ppParams(1000, true)));
    EXPECT_TRUE(receivedSdoWrite(0x6040, 0, 0x4F));
    EXPECT_TRUE(receivedSdoWrite(0x6040, 0, 0x5F));
    ASSERT_TRUE(control->stop());
}

TEST_F(ModesTest, ProfileVelocityAndTorqueReachTheirTargets) {
    ASSERT_TRUE(control->setMode(ICtlMode::PV));
    ASSERT_TRUE(control->start({{PvTargetVel, 100000.0f}, {PvAcc, 1000000.0f}, {PvDec, 1000000.0f}}));
    // Profile velocity is accepted within 2000 counts/s of the 100000 target.
    EXPECT_TRUE(waitUntil([&] { return near(drive->actualVelocity(), 100000, 2000); }, 10000))
        << drive->actualVelocity();
    ASSERT_TRUE(control->stop());

    ASSERT_TRUE(control->setMode(ICtlMode::PT));
    // A fraction of per mille is refused, not truncated; the whole number is taken as it is.
    EXPECT_FALSE(control->start({{PtTargetTor, 200.7f}, {PtSlope, 2000.0f}}));
    EXPECT_EQ(errors, QStringList{"执行失败(目标力矩必须为整数)"});
    // Cleared so the final check only sees errors from the accepted start and its stop.
    errors.clear();
    ASSERT_TRUE(control->start({{PtTargetTor, 200.0f}, {PtSlope, 2000.0f}}));
    // 0x6071 is the CiA 402 target torque; the whole per-mille value 200 was written there
    // unchanged.
    EXPECT_EQ(object(0x6071, 0), 200);
    EXPECT_TRUE(waitUntil([&] { return std::abs(drive->actualTorque() - 200) <= 10; }, 10000))
        << drive->actualTorque();
    ASSERT_TRUE(control->stop());
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

// Moves 8000 counts from the current position with a 1 ms period and a synchronous RPDO, then
// checks the node setup and every frame of the stream byte for byte.
TEST_F(ModesTest, CspTrapezoidStreamsByteExactFramesToTheTarget) {
    ASSERT_TRUE(control->setMode(ICtlMode::CSP));
    const int32_t start = drive->actualPosition();
    // Cleared so the log holds only frames from this move.
    drive->clearFrameLog();
    ASSERT_TRUE(control->start(cspParams(float(start + 8000), 1, true)));
    // Mode 8 is cyclic synchronous position. Transmission type 1 on RPDO1 makes each SYNC apply
    // the last set-point. The mapping 0x607A0020 is target position, sub 0, 32 bits. 0x60C2 sub 1
    // holds the period.
    EXPECT_EQ(object(0x6060, 0), 8);
    EXPECT_EQ(object(0x1400, 2), 1) << "synchronous RPDO";
    EXPECT_EQ(object(0x1600, 1), 0x607A0020);
    EXPECT_EQ(object(0x60C2, 1), 1);
    auto* mode = static_cast<ModeForCSP*>(control->ctlMode());
    ASSERT_TRUE(CtlModeInspector::worker(*mode));
    // The trapezoid worker ends on its own once its last set-point is sent; no stop is needed for
    // it to finish.
    EXPECT_TRUE(CtlModeInspector::worker(*mode)->wait(10000)) << "the trapezoid ends by itself";
    EXPECT_TRUE(waitUntil([&] { return near(drive->actualPosition(), start + 8000, 5); }, 10000))
        << drive->actualPosition();

    // Every set-point is a 4-byte little-endian RPDO frame to 0x205 followed by a one-byte SYNC.
    m_bus->drain();
    // Only frames the drive received, not ones it sent, with the RPDO1 id or the SYNC id are kept,
    // in bus order.
    std::vector<canbus::Frame> stream;
    for (const auto& f : drive->frameLog())
        if (!f.sent && (f.frame.id == 0x200u + kNode || f.frame.id == 0x80)) stream.push_back(f.frame);
    ASSERT_GE(stream.size(), 4u);
    // Pairs are checked from the front; an odd trailing frame has no partner and is not checked.
    for (size_t i = 0; i + 1 < stream.size(); i += 2) {
        ASSERT_EQ(stream[i].id, 0x200u + kNode) << i;
        ASSERT_EQ(stream[i].dlc, 4);
        ASSERT_EQ(stream[i + 1].id, 0x80u) << i;
        ASSERT_EQ(stream[i + 1].dlc, 1);
        ASSERT_EQ(stream[i + 1].data[0], 0);
    }
    const auto value = setpoint32;
    // The stream starts at the position read at the start, which the node got as its target first.
    const int32_t heldPos = int32_t(lastSdoWrite(0x607A, 0));
    // With no missed tick the first set-point equals the held position exactly. With missed
    // periods the planner already moved on along its schedule, but never as far as the target.
    if (CtlModeInspector::tickStats(*mode).missed.load() == 0) {
        EXPECT_EQ(value(stream.front()), heldPos);
    } else {  // a loaded machine skipped the first periods: the stream keeps its schedule
        EXPECT_GE(value(stream.front()), heldPos);
        EXPECT_LT(value(stream.front()), start + 8000);
    }
    // Every RPDO is followed by its SYNC, so stream.size()-2 is the last RPDO; it must carry the
    // exact target.
    EXPECT_EQ(value(stream[stream.size() - 2]), start + 8000);
    // These raw bytes check the little-endian order independently of setpoint32: byte 0 is the
    // lowest byte of the target and byte 3 the highest.
    const uint8_t last[4] = {stream[stream.size() - 2].data[0], stream[stream.size() - 2].data[1],
                             stream[stream.size() - 2].data[2], stream[stream.size() - 2].data[3]};
    const uint32_t t = uint32_t(start + 8000);
    EXPECT_EQ(last[0], uint8_t(t));
    EXPECT_EQ(last[3], uint8_t(t >> 24));
    ASSERT_TRUE(control->stop());
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

// A non-synchronous start programs transmission type 255 on RPDO1. The running update to sync with
// period 2 reprograms type 1 and 0x60C2 sub 1 = 2, and the last update goes back to 255, each
// without a restart.
TEST_F(ModesTest, CspUpdateThatChangesSyncAndPeriodReprogramsTheNode) {
    ASSERT_TRUE(control->setMode(ICtlMode::CSP));
    const int32_t start = drive->actualPosition();
    ASSERT_TRUE(control->start(cspParams(float(start + 3000), 1, false)));
    EXPECT_EQ(object(0x1400, 2), 255);
    ASSERT_TRUE(control->update(cspParams(float(start - 4000), 2, true)));
    EXPECT_EQ(object(0x1400, 2), 1);
    EXPECT_EQ(object(0x60C2, 1), 2);
    EXPECT_TRUE(waitUntil([&] { return near(drive->actualPosition(), start - 4000, 5); }, 10000))
        << "the node follows the synchronous stream " << drive->actualPosition();
    ASSERT_TRUE(control->update(cspParams(float(start), 2, false)));
    EXPECT_EQ(object(0x1400, 2), 255);
    EXPECT_TRUE(waitUntil([&] { return near(drive->actualPosition(), start, 5); }, 10000))
        << drive->actualPosition();
    ASSERT_TRUE(control->stop());
}

// The planner's thread stalls once in the middle of a CSP move at 100000 counts/s, after 180 ms of ticks
// (each start counts the planner's ticks afresh), when the drive is at full speed. The planner catches up
// with its schedule one planned step per set-point (after a long stall only with the last 20 ms of it, the
// rest is dropped and the move ends later): the set-points never turn back and none is more than one
// planned step on. The drive plays them back behind its lead and slows down where the stall left it short of
// set-points: its demand position (0x6062) never turns back, its speed never rises 10 per cent above the
// planned one and the move ends at the target.
TEST_F(ModesTest, CspMoveWithAStalledPlannerKeepsItsSpeedAndNeverTurnsBack) {
    // One scenario: the interpolation period in ms and the single stall of the planner's thread in
    // ms. The 200 ms row is the long stall, where only the last 20 ms are caught up.
    struct Row {
        int itpv;
        int stallMs;
    };
    // Short stalls of 25 and 45 ms at 1 ms, 25 ms at 2 ms, and the long 200 ms stall.
    const Row rows[] = {{1, 25}, {1, 45}, {2, 25}, {1, 200}};
    ASSERT_TRUE(control->setMode(ICtlMode::CSP));
    for (const Row& row : rows) {
        SCOPED_TRACE(::testing::Message() << row.itpv << " ms period, " << row.stallMs << " ms stall");
        const int32_t start = drive->actualPosition();
        const int32_t target = start + 40000;  // 0.1 s ramps of 5000 counts, 0.3 s at full speed
        drive->clearFrameLog();
        ASSERT_TRUE(control->start(cspParams(float(target), row.itpv)));
        auto* mode = static_cast<ModeForCSP*>(control->ctlMode());
        TickStats& stats = CtlModeInspector::tickStats(*mode);
        QThread* worker = CtlModeInspector::worker(*mode);
        ASSERT_TRUE(worker);
        bool stalled = false;
        // movedAtStall and fastestBeforeStall record the moment of the stall. lastDemand and
        // worstBack track the largest backward step of the drive's demand position 0x6062 between
        // polls. fastest is the highest velocity seen over the whole row.
        int32_t movedAtStall = 0;
        double fastestBeforeStall = 0;
        int64_t lastDemand = object(0x6062, 0), worstBack = 0;
        double fastest = 0;
        waitUntil(
            [&] {
                // Each tick moves the plan one or two periods on, so 180 ms of ticks put the plan about 180
                // to 360 ms into the move, at full speed, whatever periods a loaded machine skipped.
                // The stall comes once the drive was seen at full speed: a loaded machine may stall the
                // stream by itself before, and the drive's speed dips until the stream comes again.
                fastest = std::max(fastest, double(drive->actualVelocity()));
                // Ticks times the period gives ms of ticks, so 180 ticks at 1 ms or 90 at 2 ms
                // qualify. 90000 is 90 per cent of the planned 100000 counts/s. The stalled flag
                // injects at most one stall per row.
                if (!stalled && stats.ticks.load() * uint64_t(row.itpv) >= 180 && fastest >= 90000.0) {
                    DeadlineTicker::delayNextTick(row.stallMs);
                    stalled = true;
                    movedAtStall = drive->actualPosition() - start;
                    fastestBeforeStall = fastest;
                }
                const int64_t demand = object(0x6062, 0);
                // A positive lastDemand - demand means 0x6062 moved backwards since the previous
                // poll; the largest such drop is kept.
                worstBack = std::max(worstBack, lastDemand - demand);
                lastDemand = demand;
                // Watched until the planner has ended and the drive stands at the target.
                return worker->isFinished() && near(drive->actualPosition(), target, 5) &&
                       std::abs(drive->actualVelocity()) <= 1000;
            },
            15000);
        // Sets the tick delay back to zero once the row's wait is over, whether or not the stall
        // was taken.
        DeadlineTicker::delayNextTick(0);
        ASSERT_TRUE(stalled) << "the drive was never seen at full speed before the braking";
        // The stall came after the acceleration (5000 counts), once the drive had reached full speed, and
        // before the braking.
        EXPECT_GE(movedAtStall, 5000) << "counts into the move at the stall";
        // 5000 counts is the end of the acceleration ramp, and 35000 the start of braking, in the
        // 40000-count move.
        EXPECT_LE(movedAtStall, 35000) << "counts into the move at the stall";
        EXPECT_GE(fastestBeforeStall, 90000.0) << "counts/s before the stall";

        m_bus->drain();
        const auto frames = received(0x200u + kNode);
        // The planned move lasts 0.5 s, about 500 set-points at 1 ms or 250 at 2 ms, so 100 is a
        // loose floor that still proves a real stream.
        ASSERT_GE(frames.size(), 100u);
        int32_t worstStepBack = 0, largestStep = 0;
        for (size_t i = 1; i < frames.size(); ++i) {
            const int32_t step = setpoint32(frames[i]) - setpoint32(frames[i - 1]);
            worstStepBack = std::max(worstStepBack, -step);
            largestStep = std::max(largestStep, step);
        }
        EXPECT_EQ(worstStepBack, 0) << "a set-point turned back";
        // Full speed is 100000 counts/s, so one planned step is 100 counts per ms of period. That
        // gives 100 at itpv 1 and 200 at itpv 2, plus one count of rounding.
        EXPECT_LE(largestStep, 100 * row.itpv + 1) << "a set-point moved more than one planned step";
        EXPECT_EQ(setpoint32(frames.back()), target);

        // A count of rounding where the stream starts from the motor's own position.
        EXPECT_LE(worstBack, 1) << "the demand turned back";
        // 110000 is 10 per cent above the planned speed; the catch-up after a stall must not make
        // the drive rush.
        EXPECT_LE(fastest, 110000.0) << "counts/s";
        EXPECT_TRUE(near(drive->actualPosition(), target, 5)) << drive->actualPosition();
        // Each row ends with a stop; the next row starts from where this one left the motor.
        ASSERT_TRUE(control->stop());
    }
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

TEST_F(ModesTest, CspSineOscillatesAroundTheStartUntilStopped) {
    ASSERT_TRUE(control->setMode(ICtlMode::CSP));
    const int32_t start = drive->actualPosition();
    // Strategy 1 with CspFZ 2000 and CspHZ 2 from cspParams. The target 0 is passed, but the
    // motion is judged around the start position.
    ASSERT_TRUE(control->start(cspParams(0, 1, false, 1)));
    int32_t lo = start, hi = start;
    QElapsedTimer t;
    t.start();
    // Watched for at least a whole swing (0.5 s) and until the motor has been out both ways: a loaded
    // machine may stall the plan (which then goes on later) or the polls here.
    waitUntil(
        [&] {
            lo = std::min(lo, drive->actualPosition());
            hi = std::max(hi, drive->actualPosition());
            // 700 ms covers more than one 0.5 s swing; both excursions must also exceed 1000
            // counts before the wait ends.
            return t.elapsed() > 700 && hi > start + 1000 && lo < start - 1000;
        },
        15000);
    EXPECT_GT(hi, start + 1000);
    EXPECT_LT(lo, start - 1000);
    // The motor follows the 2000-count sine with a small lag and overshoot that grows when the machine
    // is loaded; what this guards against is a stream that drifts or jumps, far beyond that.
    EXPECT_LE(hi, start + 2200);
    // 2200 leaves 200 counts, 10 per cent of the amplitude, on each side.
    EXPECT_GE(lo, start - 2200);
    ASSERT_TRUE(control->stop());
}

TEST_F(ModesTest, InterpolatedPositionReachesTheTarget) {
    ASSERT_TRUE(control->setMode(ICtlMode::IP));
    const int32_t start = drive->actualPosition();
    QVariantMap p = {{IpTargetPos, float(start - 5000)},
                     {IpVel, 100000.0f},
                     {IpAcc, 1000000.0f},
                     {IpDec, 1000000.0f},
                     {IpItpv, 1},
                     {IpIsSync, false},
                     {IpStragety, 0}};
    ASSERT_TRUE(control->start(p));
    // IP maps 0x60C1 sub 1, 32 bits, into RPDO1, then enables with 0x1F.
    EXPECT_EQ(object(0x1600, 1), 0x60C10120);
    EXPECT_TRUE(receivedSdoWrite(0x6040, 0, 0x1F));
    EXPECT_TRUE(waitUntil([&] { return near(drive->actualPosition(), start - 5000, 5); }, 10000))
        << drive->actualPosition();
    ASSERT_TRUE(control->stop());
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

TEST_F(ModesTest, CsvAndCstRampToTheirTargets) {
    ASSERT_TRUE(control->setMode(ICtlMode::CSV));
    ASSERT_TRUE(control->start({{CsvTargetVel, 50000.0f},
                                {CsvAcc, 200000.0f},
                                {CsvDec, 200000.0f},
                                {CsvItpv, 1},
                                {CsvIsSync, true}}));
    // CSV maps target velocity 0x60FF sub 0 with 32 bits. At 200000 counts/s² the ramp to 50000
    // takes 0.25 s.
    EXPECT_EQ(object(0x1600, 1), 0x60FF0020);
    EXPECT_TRUE(waitUntil([&] { return near(drive->actualVelocity(), 50000, 1000); }, 10000))
        << drive->actualVelocity();
    EXPECT_TRUE(waitUntil([&] { return object(0x60FF, 0) == 50000; }, 5000)) << "the exact target comes last";
    // The update reverses through zero to -20000 under the same ramp, without a restart.
    ASSERT_TRUE(control->update({{CsvTargetVel, -20000.0f},
                                 {CsvAcc, 200000.0f},
                                 {CsvDec, 200000.0f},
                                 {CsvItpv, 1},
                                 {CsvIsSync, true}}));
    EXPECT_TRUE(waitUntil([&] { return near(drive->actualVelocity(), -20000, 1000); }, 10000))
        << drive->actualVelocity();
    ASSERT_TRUE(control->stop());

    ASSERT_TRUE(control->setMode(ICtlMode::CST));
    ASSERT_TRUE(
        control->start({{CstTargetTor, 150.0f}, {CstSlope, 1000.0f}, {CstItpv, 1}, {CstIsSync, false}}));
    // CST maps target torque 0x6071 with 16 bits, so its RPDO carries 2 bytes.
    EXPECT_EQ(object(0x1600, 1), 0x60710010);
    EXPECT_TRUE(waitUntil([&] { return std::abs(drive->actualTorque() - 150) <= 5; }, 10000))
        << drive->actualTorque();
    EXPECT_TRUE(waitUntil([&] { return object(0x6071, 0) == 150; }, 5000)) << "the exact target comes last";
    m_bus->drain();
    const auto torqueFrames = received(0x200u + kNode);
    ASSERT_FALSE(torqueFrames.empty());
    EXPECT_EQ(torqueFrames.back().dlc, 2);
    // 150 is 0x0096, sent low byte first: 0x96 then 0x00.
    EXPECT_EQ(torqueFrames.back().data[0], 0x96);
    EXPECT_EQ(torqueFrames.back().data[1], 0x00);
    ASSERT_TRUE(control->stop());
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

TEST_F(ModesTest, MitHoldsTheTargetAndFollowsATrapezoid) {
    ASSERT_TRUE(control->setMode(ICtlMode::MIT));
    ASSERT_TRUE(control->start(mitParams(0.5f, ModeForMIT::SinglePoint)));
    // MIT runs in mode 11 with two 32-bit entries in RPDO1: objects 0x2130 and 0x2131, sub 0.
    EXPECT_EQ(object(0x6060, 0), 11);
    EXPECT_EQ(object(0x1600, 1), 0x21300020);
    EXPECT_EQ(object(0x1600, 2), 0x21310020);
    // 0.5 rad is about 10430 counts; the 200-count tolerance is about 0.0096 rad.
    EXPECT_TRUE(waitUntil([&] { return near(drive->actualPosition(), 0.5 * kCountsPerRad, 200); }, 10000))
        << drive->actualPosition();

    // The running single-point command is replaced by a trapezoid to -0.3 rad, about -6258 counts.
    ASSERT_TRUE(control->update(mitParams(-0.3f, ModeForMIT::Trapezoidal)));
    EXPECT_TRUE(waitUntil([&] { return near(drive->actualPosition(), -0.3 * kCountsPerRad, 200); }, 10000))
        << drive->actualPosition();
    ASSERT_TRUE(control->stop());
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

TEST_F(ModesTest, MitRefusesANodeWhoseRangesAreEmpty) {
    ASSERT_TRUE(control->setMode(ICtlMode::MIT));
    ASSERT_TRUE(drive->writeObject(0x2149, 0, {0, 0, 0xA0, 0xC1}));  // tMax -20, below tMin
    // With tMax below tMin the torque range is empty. The start fails with the range message, and
    // the state never leaves Stop.
    EXPECT_FALSE(control->start(mitParams(0.5f, ModeForMIT::SinglePoint)));
    EXPECT_EQ(errors.value(0), QStringLiteral("执行失败(MIT参数范围无效)"));
    EXPECT_EQ(state(), ICtlState::Stop);
}

TEST_F(ModesTest, MitStartAndUpdateFailWhenThePositionCannotBeRead) {
    ASSERT_TRUE(control->setMode(ICtlMode::MIT));
    // Reads of object 0x2132 are made to abort, so a trapezoidal start that needs the current
    // position cannot learn it.
    drive->injectAbort(0x2132, 0xFF, 0x06020000);
    EXPECT_FALSE(control->start(mitParams(0.5f, ModeForMIT::Trapezoidal)));
    EXPECT_EQ(state(), ICtlState::Stop);
    ASSERT_FALSE(errors.isEmpty());
    EXPECT_EQ(errors.last(), QStringLiteral("执行失败(获取当前位置失败)"));
    auto* mode = static_cast<ModeForMIT*>(control->ctlMode());
    // The worker exists but was never run.
    EXPECT_FALSE(CtlModeInspector::worker(*mode)->isRunning())
        << "no command goes out from an undefined position";

    drive->clearAllAborts();
    // An update once a command went out goes on from that command; before the first one it reads the
    // position. The first command of a 255 ms period comes 255 ms after the start, long after the update
    // however slowly a loaded machine runs the test.
    QVariantMap slow = mitParams(0.2f, ModeForMIT::SinglePoint);
    slow.insert(MitItpv, 255);
    drive->clearFrameLog();
    ASSERT_TRUE(control->start(slow));
    // The abort returns only after the start succeeded, so the update's own read of the position
    // is the one that fails.
    drive->injectAbort(0x2132, 0xFF, 0x06020000);
    errors.clear();
    EXPECT_FALSE(control->update(mitParams(-0.2f, ModeForMIT::Trapezoidal)));
    m_bus->drain();
    // No RPDO1 frame at all: the 255 ms period had not yet produced its first command when the
    // update failed.
    EXPECT_TRUE(received(0x200u + kNode).empty()) << "a command went out before the update";
    EXPECT_EQ(errors.value(0), QStringLiteral("执行失败(获取当前位置失败)"));
    // The drive was enabled: the failed update ends with the mode's stop, and the front follows.
    EXPECT_EQ(state(), ICtlState::Stop);
    EXPECT_EQ(drive->state(), simdrive::State::SwitchedOn);
    drive->clearAllAborts();
}

TEST_F(ModesTest, LoopPpAlternatesTheTwoEndsFromThePositionBeforeEachMove) {
    ASSERT_TRUE(control->setMode(ICtlMode::LoopPP));
    const int32_t start = drive->actualPosition();
    QVariantMap p = {{LppTargetPos, 3000.0f},  {LppTargetPos2, -3000.0f}, {LppVel, 262144.0f},
                     {LppVel2, 262144.0f},     {LppAcc, 2621440.0f},      {LppAcc2, 2621440.0f},
                     {LppDec, 2621440.0f},     {LppDec2, 2621440.0f},     {LppIsRelative, true},
                     {LppIdImediately, false}, {LppLoopCnt, 0u}};
    // Relative ends +3000 and -3000 take the motor up to start+3000 and back to start. A LoopCnt
    // of 0 keeps it looping until the stop.
    ASSERT_TRUE(control->start(p));
    EXPECT_EQ(state(), ICtlState::Run);
    bool sawHigh = false, sawBack = false;
    auto* mode = static_cast<ModeForLoopPP*>(control->ctlMode());
    EXPECT_TRUE(waitUntil(
        [&] {
            const int32_t pos = drive->actualPosition();
            if (near(pos, start + 3000, 100)) sawHigh = true;
            if (sawHigh && near(pos, start, 100)) sawBack = true;
            // Both ends must have been seen in order, and at least three half-cycles counted.
            return sawBack && CtlModeInspector::halfCycles(*mode) >= 3;
        },
        15000))
        << "half-cycles " << CtlModeInspector::halfCycles(*mode) << " position " << drive->actualPosition();
    // A loop mode takes no update, even with the same map it was started with.
    EXPECT_FALSE(control->update(p)) << "loops take no update";
    ASSERT_TRUE(control->stop());
    EXPECT_EQ(drive->state(), simdrive::State::SwitchedOn);
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

TEST_F(ModesTest, LoopPpWithACountEndsAfterItsHalfCycles) {
    ASSERT_TRUE(control->setMode(ICtlMode::LoopPP));
    const int32_t start = drive->actualPosition();
    // Absolute ends start+2000 and start with LoopCnt 1: one loop is two half-cycles, then the
    // loop ends by itself and reports the end message.
    QVariantMap p = {{LppTargetPos, float(start + 2000)},
                     {LppTargetPos2, float(start)},
                     {LppVel, 262144.0f},
                     {LppVel2, 262144.0f},
                     {LppAcc, 2621440.0f},
                     {LppAcc2, 2621440.0f},
                     {LppDec, 2621440.0f},
                     {LppDec2, 2621440.0f},
                     {LppLoopCnt, 1u}};
    ASSERT_TRUE(control->start(p));
    EXPECT_TRUE(waitUntil([&] { return infos.contains(QStringLiteral("控制结束，请点击停止按钮!")); }, 15000))
        << infos.join('|').toStdString();
    // The loop-number message comes once per half-cycle, so twice for the single loop.
    EXPECT_EQ(infos.count(QStringLiteral("正在执行第1次循环!")), 2);
    EXPECT_EQ(CtlModeInspector::halfCycles(*static_cast<ModeForLoopPP*>(control->ctlMode())), 2);
    EXPECT_EQ(state(), ICtlState::Run) << "a loop that ended by itself leaves the state until stop";
    ASSERT_TRUE(control->stop());
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

TEST_F(ModesTest, LoopPvStartsWithTheSecondVelocityAndAlternates) {
    ASSERT_TRUE(control->setMode(ICtlMode::LoopPV));
    QVariantMap p = {{LpvTargetVel, 30000.0f}, {LpvTargetVel2, -30000.0f}, {LpvAcc, 1000000.0f},
                     {LpvAcc2, 1000000.0f},    {LpvDec, 1000000.0f},       {LpvDec2, 1000000.0f},
                     {LpvDelay, 0.3f}};
    ASSERT_TRUE(control->start(p));
    // The first velocity reached is LpvTargetVel2, -30000, then the two targets alternate. Each is
    // accepted within 1500 counts/s and must come within 5 s.
    EXPECT_TRUE(waitUntil([&] { return near(drive->actualVelocity(), -30000, 1500); }, 5000));
    EXPECT_TRUE(waitUntil([&] { return near(drive->actualVelocity(), 30000, 1500); }, 5000));
    EXPECT_TRUE(waitUntil([&] { return near(drive->actualVelocity(), -30000, 1500); }, 5000));
    ASSERT_TRUE(control->stop());
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

TEST_F(ModesTest, LoopMitAlternatesAndNoSwitchFollowsItsStop) {
    ASSERT_TRUE(control->setMode(ICtlMode::LoopMIT));
    // Strategy 2 with zero velocity and ramps, the ends at ±0.3 rad (about ±6258 counts), and a
    // switch every 0.4 s.
    QVariantMap p = {{LmitTargetPos, 0.3f}, {LmitTargetPos2, -0.3f}, {LmitVel, 0.0f},   {LmitVel2, 0.0f},
                     {LmitTor, 0.0f},       {LmitTor2, 0.0f},        {LmitKP, 40.0f},   {LmitKP2, 40.0f},
                     {LmitKD, 1.0f},        {LmitKD2, 1.0f},         {LmitAcc, 0.0f},   {LmitAcc2, 0.0f},
                     {LmitDec, 0.0f},       {LmitDec2, 0.0f},        {LmitDelay, 0.4f}, {LmitItpv, 1},
                     {LmitStragety, 2}};
    ASSERT_TRUE(control->start(p));
    EXPECT_TRUE(waitUntil([&] { return near(drive->actualPosition(), 0.3 * kCountsPerRad, 300); }, 5000));
    EXPECT_TRUE(waitUntil([&] { return near(drive->actualPosition(), -0.3 * kCountsPerRad, 300); }, 5000));
    EXPECT_TRUE(waitUntil([&] { return near(drive->actualPosition(), 0.3 * kCountsPerRad, 300); }, 5000));
    auto* mode = static_cast<ModeForLoopMIT*>(control->ctlMode());
    ASSERT_TRUE(control->stop());
    EXPECT_EQ(drive->state(), simdrive::State::SwitchedOn);
    // The stop also ended the worker of the inner MIT mode that the loop drives.
    EXPECT_FALSE(CtlModeInspector::worker(*CtlModeInspector::inner(*mode))->isRunning());
    // Snapshot of the switch count at the stop; it must not move afterwards.
    const int switches = CtlModeInspector::switches(*mode);
    drive->clearFrameLog();
    QElapsedTimer t;
    t.start();
    // 600 ms exceeds the 0.4 s LmitDelay, so a switch timer still alive would have fired in this
    // window.
    waitUntil([&] { return t.elapsed() > 600; });  // longer than one switch interval
    EXPECT_EQ(CtlModeInspector::switches(*mode), switches);
    // The frame log was cleared right after the stop, so any RPDO1 here was sent after it.
    EXPECT_TRUE(received(0x200u + kNode).empty()) << "no command after stop";
    EXPECT_EQ(drive->state(), simdrive::State::SwitchedOn) << "nothing enabled the drive again";
}

// The simulated drive's MIT ranges (0x2140..0x2149): position -12.5..12.5, velocity -65..65, torque
// -18..18, Kp 0..500, Kd 0..5. A command carries position in 16 bits, the others in 12.
enum MitField { FieldPos, FieldVel, FieldTor, FieldKp, FieldKd };

// Pulls one raw field out of an 8-byte MIT command. Position is bytes 0-1, high byte first.
// Velocity is byte 2 plus the high nibble of byte 3, Kp the low nibble of byte 3 plus byte 4, Kd
// byte 5 plus the high nibble of byte 6, torque the low nibble of byte 6 plus byte 7. The expected
// values below scale each range onto 0..max and drop the fraction: Kp 40 of 0..500 gives 327.6,
// read as 327.
uint32_t commandField(const canbus::Frame& f, MitField field) {
    const uint8_t* d = f.data;
    switch (field) {
        case FieldPos:
            return uint32_t(d[0]) << 8 | d[1];
        case FieldVel:
            return uint32_t(d[2]) << 4 | d[3] >> 4;
        case FieldKp:
            return uint32_t(d[3] & 0x0F) << 8 | d[4];
        case FieldKd:
            return uint32_t(d[5]) << 4 | d[6] >> 4;
        case FieldTor:
            return uint32_t(d[6] & 0x0F) << 8 | d[7];
    }
    // Reached only for a value outside the enum.
    return 0;
}

// Copies base and writes every key of over into it, so a row changes only the fields it names.
QVariantMap merged(QVariantMap base, const QVariantMap& over) {
    for (auto it = over.begin(); it != over.end(); ++it) base.insert(it.key(), it.value());
    return base;
}

// One value of one field, just inside the node's range (sent unclamped: `raw` is the field in the command)
// or just outside (refused with `message`).
struct MitRangeCase {
    const char* name;
    QVariantMap values;  // over the base set; gains chosen so the joint barely moves
    MitField field;
    int raw;  // -1: refused
    // The only error expected for a refused row; null for a row that must go out.
    const char* message;
};

// Runs MIT range rows through a real start or update and inspects the command frames, or the lack
// of them, on the bus.
class MitRangesTest : public CtlFixture {
protected:
    // Nothing reached the node but the reads of its ranges: no SDO write, no NMT, no command frame, and
    // the drive is where it was.
    void expectNothingSent(simdrive::State before) {
        m_bus->drain();
        // An initiate-download request, an SDO write, has 0x20 in the top three command bits. The
        // uploads that read the ranges use other values and pass.
        for (const auto& f : received(0x600u + kNode))
            EXPECT_NE(f.data[0] & 0xE0, 0x20)
                << "SDO write to 0x" << std::hex << (f.data[2] << 8 | f.data[1]);
        EXPECT_TRUE(received(0x200u + kNode).empty()) << "command frame";
        // Id 0 is NMT.
        EXPECT_TRUE(received(0x000).empty()) << "NMT";
        EXPECT_EQ(drive->state(), before);
    }
    // The last command the drive received, waiting for one to come.
    canbus::Frame nextCommand() {
        m_bus->drain();  // none of the frames before counts
        // Clearing the log after the drain leaves room only for commands sent from here on.
        drive->clearFrameLog();
        canbus::Frame last{};
        EXPECT_TRUE(waitUntil(
            [&] {
                const auto commands = received(0x200u + kNode);
                if (commands.empty()) return false;
                last = commands.back();
                return true;
            },
            5000));
        // If none came within 5 s the expectation fails and an all-zero frame is returned.
        return last;
    }
    // Starts the mode set before with the row's values over `base`: a value inside goes out as it is, one
    // outside is refused with its message (reported from the loop thread for a loop) and sends nothing.
    void startCase(const MitRangeCase& c, const QVariantMap& base) {
        SCOPED_TRACE(c.name);
        errors.clear();
        const simdrive::State before = drive->state();
        drive->clearFrameLog();
        const bool started = control->start(merged(base, c.values));
        if (c.raw >= 0) {
            ASSERT_TRUE(started) << errors.join('\n').toStdString();
            // The first command after the start carries the row's value; a range end must go out
            // as the raw end value, not clamped short of it.
            EXPECT_EQ(int(commandField(nextCommand(), c.field)), c.raw);
            ASSERT_TRUE(control->stop());
            EXPECT_EQ(drive->state(), simdrive::State::SwitchedOn);
        } else {
            EXPECT_FALSE(started);
            EXPECT_EQ(state(), ICtlState::Stop);
            // For a loop the refusal is reported from the loop thread, so the error may come after
            // start has returned.
            ASSERT_TRUE(waitUntil([&] { return !errors.isEmpty(); }, 5000));
            EXPECT_EQ(errors, QStringList{QString::fromUtf8(c.message)});
            expectNothingSent(before);
        }
    }
};

// Each range end goes out as 0 or 4095, or 65535 for the 16-bit position. A value just past an end
// is refused with the field's name and range.
const std::vector<MitRangeCase> kSingleCases = {
    {"kp_max", {{MitKP, 500.0f}, {MitKD, 5.0f}}, FieldKp, 4095, nullptr},
    {"kp_above", {{MitKP, 500.1f}}, FieldKp, -1, "参数\"Kp\"超出范围(0 ~ 500)!"},
    {"kp_of_the_trial", {{MitKP, 99999.0f}, {MitKD, 1.0f}}, FieldKp, -1, "参数\"Kp\"超出范围(0 ~ 500)!"},
    {"kp_min", {{MitKP, 0.0f}}, FieldKp, 0, nullptr},
    {"kp_below", {{MitKP, -0.01f}}, FieldKp, -1, "参数\"Kp\"超出范围(0 ~ 500)!"},
    {"kd_max", {{MitKD, 5.0f}}, FieldKd, 4095, nullptr},
    {"kd_above", {{MitKD, 5.01f}}, FieldKd, -1, "参数\"Kd\"超出范围(0 ~ 5)!"},
    {"kd_below", {{MitKD, -0.01f}}, FieldKd, -1, "参数\"Kd\"超出范围(0 ~ 5)!"},
    {"pos_max", {{MitTargetPos, 12.5f}}, FieldPos, 65535, nullptr},
    {"pos_above", {{MitTargetPos, 12.51f}}, FieldPos, -1, "参数\"目标位置\"超出范围(-12.5 ~ 12.5)!"},
    {"pos_min", {{MitTargetPos, -12.5f}}, FieldPos, 0, nullptr},
    {"pos_below", {{MitTargetPos, -12.51f}}, FieldPos, -1, "参数\"目标位置\"超出范围(-12.5 ~ 12.5)!"},
    {"vel_max", {{MitVel, 65.0f}}, FieldVel, 4095, nullptr},
    {"vel_above", {{MitVel, 65.01f}}, FieldVel, -1, "参数\"速度\"超出范围(-65 ~ 65)!"},
    {"vel_min", {{MitVel, -65.0f}}, FieldVel, 0, nullptr},
    {"vel_below", {{MitVel, -65.01f}}, FieldVel, -1, "参数\"速度\"超出范围(-65 ~ 65)!"},
    {"tor_max", {{MitTor, 18.0f}, {MitKP, 500.0f}, {MitKD, 5.0f}}, FieldTor, 4095, nullptr},
    {"tor_above", {{MitTor, 18.01f}}, FieldTor, -1, "参数\"前馈力矩\"超出范围(-18 ~ 18)!"},
    {"tor_min", {{MitTor, -18.0f}, {MitKP, 500.0f}, {MitKD, 5.0f}}, FieldTor, 0, nullptr},
    {"tor_below", {{MitTor, -18.01f}}, FieldTor, -1, "参数\"前馈力矩\"超出范围(-18 ~ 18)!"},
};

TEST_F(MitRangesTest, ASinglePointOutsideTheNodesRangesIsRefusedBeforeAnythingIsSent) {
    // No gain, no velocity, no torque: the joint stays where it is unless a row asks otherwise.
    const QVariantMap base = {
        {MitTargetPos, 0.0f}, {MitVel, 0.0f}, {MitTor, 0.0f},
        {MitKP, 0.0f},        {MitKD, 0.0f},  {MitAcc, 20.0f},
        {MitDec, 20.0f},      {MitItpv, 1},   {MitStragety, int(ModeForMIT::SinglePoint)}};
    ASSERT_TRUE(control->setMode(ICtlMode::MIT));
    for (const MitRangeCase& c : kSingleCases) ASSERT_NO_FATAL_FAILURE(startCase(c, base));
}

TEST_F(MitRangesTest, ALoopWhoseEitherEndIsOutsideTheNodesRangesIsRefusedBeforeAnythingIsSent) {
    // A long wait: the loop never switches while a row runs.
    const QVariantMap base = {{LmitTargetPos, 0.0f},
                              {LmitTargetPos2, 0.0f},
                              {LmitVel, 0.0f},
                              {LmitVel2, 0.0f},
                              {LmitTor, 0.0f},
                              {LmitTor2, 0.0f},
                              {LmitKP, 0.0f},
                              {LmitKP2, 0.0f},
                              {LmitKD, 0.0f},
                              {LmitKD2, 0.0f},
                              {LmitAcc, 1.0f},
                              {LmitAcc2, 1.0f},
                              {LmitDec, 1.0f},
                              {LmitDec2, 1.0f},
                              {LmitDelay, 30.0f},
                              {LmitItpv, 1},
                              {LmitStragety, int(ModeForMIT::SinglePoint)}};
    // Only the first end goes out at start, and base keeps it all zero. The zero position,
    // velocity and torque sit mid-range at 32767 and 2047 and the zero gains at 0, whatever the
    // second end holds.
    const std::vector<MitRangeCase> cases = {
        {"kp2_max", {{LmitKP2, 500.0f}}, FieldKp, 0, nullptr},
        {"kp2_above", {{LmitKP2, 500.1f}}, FieldKp, -1, "参数\"Kp(第二点)\"超出范围(0 ~ 500)!"},
        {"kd2_min", {{LmitKD2, 0.0f}}, FieldKd, 0, nullptr},
        {"kd2_below", {{LmitKD2, -0.01f}}, FieldKd, -1, "参数\"Kd(第二点)\"超出范围(0 ~ 5)!"},
        {"pos2_min", {{LmitTargetPos2, -12.5f}}, FieldPos, 32767, nullptr},
        {"pos2_below",
         {{LmitTargetPos2, -12.51f}},
         FieldPos,
         -1,
         "参数\"目标位置(第二点)\"超出范围(-12.5 ~ 12.5)!"},
        {"vel2_max", {{LmitVel2, 65.0f}}, FieldVel, 2047, nullptr},
        {"vel2_above", {{LmitVel2, 65.01f}}, FieldVel, -1, "参数\"速度(第二点)\"超出范围(-65 ~ 65)!"},
        {"tor2_max", {{LmitTor2, 18.0f}}, FieldTor, 2047, nullptr},
        {"tor2_above", {{LmitTor2, 18.01f}}, FieldTor, -1, "参数\"前馈力矩(第二点)\"超出范围(-18 ~ 18)!"},
        {"kp_first_above", {{LmitKP, 500.1f}}, FieldKp, -1, "参数\"Kp\"超出范围(0 ~ 500)!"},
    };
    ASSERT_TRUE(control->setMode(ICtlMode::LoopMIT));
    // The first end goes out; the second is accepted for later.
    for (const MitRangeCase& c : cases) ASSERT_NO_FATAL_FAILURE(startCase(c, base));
}

TEST_F(MitRangesTest, AnUpdateOutsideTheNodesRangesKeepsTheRunningCommand) {
    const QVariantMap running = {
        {MitTargetPos, 0.0f}, {MitVel, 0.0f}, {MitTor, 0.0f},
        {MitKP, 40.0f},       {MitKD, 1.0f},  {MitAcc, 20.0f},
        {MitDec, 20.0f},      {MitItpv, 1},   {MitStragety, int(ModeForMIT::SinglePoint)}};
    ASSERT_TRUE(control->setMode(ICtlMode::MIT));
    ASSERT_TRUE(control->start(running));
    const canbus::Frame before = nextCommand();
    ASSERT_EQ(commandField(before, FieldKp), 327u);  // 40 of 0..500
    const std::vector<MitRangeCase> cases = {
        {"kp_above", {{MitKP, 500.1f}}, FieldKp, -1, "参数\"Kp\"超出范围(0 ~ 500)!"},
        {"pos_above", {{MitTargetPos, 12.51f}}, FieldPos, -1, "参数\"目标位置\"超出范围(-12.5 ~ 12.5)!"},
        {"tor_below", {{MitTor, -18.01f}}, FieldTor, -1, "参数\"前馈力矩\"超出范围(-18 ~ 18)!"},
        {"kd_max", {{MitKD, 5.0f}}, FieldKd, 4095, nullptr},
    };
    for (const MitRangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        errors.clear();
        const bool updated = control->update(merged(running, c.values));
        // Neither a refused nor an accepted update stops the running mode.
        EXPECT_NE(state(), ICtlState::Stop);
        const canbus::Frame after = nextCommand();
        if (c.raw >= 0) {
            EXPECT_TRUE(updated) << errors.join('\n').toStdString();
            EXPECT_EQ(int(commandField(after, c.field)), c.raw);
        } else {
            EXPECT_FALSE(updated);
            EXPECT_EQ(errors, QStringList{QString::fromUtf8(c.message)});
            // All 8 bytes are compared, so none of the refused fields leaked into the command.
            EXPECT_EQ(std::vector<uint8_t>(after.data, after.data + 8),
                      std::vector<uint8_t>(before.data, before.data + 8))
                << "the running command goes on unchanged";
        }
    }
    ASSERT_TRUE(control->stop());
}

// One refused start: the row's name, the mode id set before it, and its start map.
struct Refusal {
    const char* name;
    int type;
    QVariantMap params;
};

TEST_F(ModesTest, UnusableValuesAreRefusedBeforeAnythingIsSent) {
    const QVariantMap csv = {{CsvTargetVel, 1000.0f}, {CsvAcc, 1000.0f}, {CsvDec, 1000.0f}, {CsvItpv, 1}};
    const QVariantMap cst = {{CstTargetTor, 100.0f}, {CstSlope, 100.0f}, {CstItpv, 1}};
    // Copies the map and replaces one key, for single-value variants of a base map.
    auto with = [](QVariantMap m, const QString& key, const QVariant& v) {
        m.insert(key, v);
        return m;
    };
    const QVariantMap lmit = {{LmitDelay, 0.5f}, {LmitItpv, 1},    {LmitStragety, 0},
                              {LmitVel, 1.0f},   {LmitVel2, 1.0f}, {LmitAcc, 1.0f},
                              {LmitAcc2, 1.0f},  {LmitDec, 1.0f},  {LmitDec2, 1.0f}};
    const QVariantMap lpv = {{LpvTargetVel, 1.0f}, {LpvTargetVel2, 1.0f}, {LpvAcc, 1.0f},  {LpvAcc2, 1.0f},
                             {LpvDec, 1.0f},       {LpvDec2, 1.0f},       {LpvDelay, 1.0f}};
    // Each row breaks one rule: a zero or negative rate, a period of 0, 256 or 300, the unknown
    // strategy 7, a PP target above INT32_MAX (3.0e9 > 2147483647), a torque outside int16
    // (±40000), or a zero loop delay.
    const std::vector<Refusal> cases = {
        {"csp_period_0", ICtlMode::CSP, cspParams(0, 0)},
        {"csp_period_256", ICtlMode::CSP, cspParams(0, 256)},
        {"csp_vel_0", ICtlMode::CSP, with(cspParams(0), CspVel, 0.0f)},
        {"csp_unknown_strategy", ICtlMode::CSP, cspParams(0, 1, false, 7)},
        {"ip_dec_negative", ICtlMode::IP, {{IpItpv, 1}, {IpVel, 1.0f}, {IpAcc, 1.0f}, {IpDec, -1.0f}}},
        {"pp_vel_0", ICtlMode::PP, with(ppParams(100), PpVel, 0.0f)},
        {"pp_target_beyond_32_bits", ICtlMode::PP, ppParams(3.0e9f)},
        {"pv_acc_negative", ICtlMode::PV, {{PvTargetVel, 10.0f}, {PvAcc, -5.0f}, {PvDec, 5.0f}}},
        {"pt_slope_0", ICtlMode::PT, {{PtTargetTor, 10.0f}, {PtSlope, 0.0f}}},
        {"pt_torque_beyond_16_bits", ICtlMode::PT, {{PtTargetTor, 40000.0f}, {PtSlope, 10.0f}}},
        {"csv_acc_0", ICtlMode::CSV, with(csv, CsvAcc, 0.0f)},
        {"csv_period_300", ICtlMode::CSV, with(csv, CsvItpv, 300)},
        {"cst_slope_0", ICtlMode::CST, with(cst, CstSlope, 0.0f)},
        {"cst_torque_beyond_16_bits", ICtlMode::CST, with(cst, CstTargetTor, -40000.0f)},
        {"mit_period_0", ICtlMode::MIT, with(mitParams(0, 2), MitItpv, 0)},
        {"mit_trapezoid_acc_0", ICtlMode::MIT, with(mitParams(0, 0), MitAcc, 0.0f)},
        {"looppp_acc2_0", ICtlMode::LoopPP, with(ppParams(0), LppAcc2, 0.0f)},
        {"looppv_delay_0", ICtlMode::LoopPV, with(lpv, LpvDelay, 0.0f)},
        {"loopmit_delay_0", ICtlMode::LoopMIT, with(lmit, LmitDelay, 0.0f)},
        {"loopmit_dec2_0", ICtlMode::LoopMIT, with(lmit, LmitDec2, 0.0f)},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(control->setMode(c.type));
        errors.clear();
        drive->clearFrameLog();
        EXPECT_FALSE(control->start(c.params));
        EXPECT_EQ(state(), ICtlState::Stop);
        // Exactly one error, with the failure prefix checked below.
        ASSERT_EQ(errors.size(), 1) << errors.join('\n').toStdString();
        EXPECT_TRUE(errors.first().startsWith(QStringLiteral("执行失败"))) << errors.first().toStdString();
        m_bus->drain();
        // Nothing reached the node, neither an SDO, an RPDO1 frame nor an NMT frame, so the checks
        // run before any setup is sent.
        EXPECT_TRUE(received(0x600u + kNode).empty()) << "no SDO went to the node";
        EXPECT_TRUE(received(0x200u + kNode).empty());
        EXPECT_TRUE(received(0x000).empty());
    }
}

TEST_F(ModesTest, SwitchOnSkipsTheFirstStepsOnAnEnabledNodeAndFailsOnAFault) {
    ASSERT_TRUE(control->setMode(ICtlMode::PV));
    // A first start from the stopped state, which ends in operation enabled.
    ASSERT_TRUE(control->start({{PvTargetVel, 0.0f}, {PvAcc, 1000.0f}, {PvDec, 1000.0f}}));
    ASSERT_EQ(drive->state(), simdrive::State::OperationEnabled);
    ASSERT_TRUE(control->stop());
    // Controlword 0x0F puts the stopped drive back into operation enabled, so the next start finds
    // the node already enabled.
    ASSERT_TRUE(switchDriveState(0, kNode, 0x0F, DriveStateOperationEnabled, 1000, 10));
    drive->clearFrameLog();
    ASSERT_TRUE(control->start({{PvTargetVel, 0.0f}, {PvAcc, 1000.0f}, {PvDec, 1000.0f}}));
    // Shutdown (6) and switch on (7) are skipped; only enable operation (0x0F) is written.
    EXPECT_FALSE(receivedSdoWrite(0x6040, 0, 6));
    EXPECT_FALSE(receivedSdoWrite(0x6040, 0, 7));
    EXPECT_TRUE(receivedSdoWrite(0x6040, 0, 0x0F));
    ASSERT_TRUE(control->stop());

    drive->enterFault(0x2310);
    errors.clear();
    // In a fault the switch-on cannot reach its state, so the start fails with the switch-over
    // message and the front stays in Stop.
    EXPECT_FALSE(control->start({{PvTargetVel, 0.0f}, {PvAcc, 1000.0f}, {PvDec, 1000.0f}}));
    EXPECT_EQ(errors.value(0), QStringLiteral("执行失败(状态字切换失败)"));
    EXPECT_EQ(state(), ICtlState::Stop);
}

TEST_F(ModesTest, SwitchDriveStateGivesUpAfterItsTimeOut) {
    // Controlword 0 keeps the drive where it is, so "operation enabled" never comes.
    QElapsedTimer t;
    t.start();
    // The fifth argument is the time-out: at least 300 ms must pass before it gives up, and well
    // under 3 s.
    EXPECT_FALSE(switchDriveState(0, kNode, 0, DriveStateOperationEnabled, 300, 10));
    EXPECT_GE(t.elapsed(), 300);
    EXPECT_LT(t.elapsed(), 3000);
    drive->setSilent(true);
    // A silent drive answers no SDO, and the switch-over fails.
    EXPECT_FALSE(switchDriveState(0, kNode, 6, DriveStateReadyToSwitchOn, 1000, 10)) << "no answer";
    drive->setSilent(false);
}

TEST_F(ModesTest, AFailedStopIsReportedAndKeepsTheState) {
    ASSERT_TRUE(control->setMode(ICtlMode::CSV));
    ASSERT_TRUE(
        control->start({{CsvTargetVel, 10000.0f}, {CsvAcc, 100000.0f}, {CsvDec, 100000.0f}, {CsvItpv, 1}}));
    auto* mode = qobject_cast<CyclicMode*>(control->ctlMode());
    ASSERT_TRUE(mode);
    CyclicWorker* worker = CtlModeInspector::worker(*mode);
    ASSERT_TRUE(worker && worker->isRunning());
    drive->setSilent(true);
    // With no answer the stop fails: the front stays in Run and one error with the failure prefix
    // is reported.
    EXPECT_FALSE(control->stop());
    EXPECT_EQ(state(), ICtlState::Run);
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.first().startsWith(QStringLiteral("执行失败")));
    // The worker ended before the stop controlword went out: no set-points stream after a failed stop.
    EXPECT_FALSE(worker->isRunning());
    drive->setSilent(false);
    // Once the drive answers again, the same stop goes through.
    EXPECT_TRUE(control->stop());
    EXPECT_EQ(state(), ICtlState::Stop);
}

TEST_F(ModesTest, ALoopWhoseFirstInnerStartFailsDoesNotRun) {
    ASSERT_TRUE(control->setMode(ICtlMode::LoopPP));
    // The write of modes of operation (0x6060) aborts, so the loop's first inner PP start fails.
    drive->injectAbort(0x6060, 0, 0x06010002);
    QVariantMap p = ppParams(0);
    p = {{LppTargetPos, 1000.0f}, {LppTargetPos2, 0.0f}, {LppVel, 1000.0f}, {LppVel2, 1000.0f},
         {LppAcc, 1000.0f},       {LppAcc2, 1000.0f},    {LppDec, 1000.0f}, {LppDec2, 1000.0f}};
    EXPECT_FALSE(control->start(p));
    EXPECT_EQ(state(), ICtlState::Stop);
    // No state was emitted: the loop never reported Run.
    EXPECT_TRUE(states.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return !errors.isEmpty(); }, 5000));
    // The error is the bare failure prefix with no detail.
    EXPECT_EQ(errors.first(), QStringLiteral("执行失败"));
}

TEST_F(ModesTest, SetModeWhileRunningStopsTheRunningModeFirst) {
    ASSERT_TRUE(control->setMode(ICtlMode::CSV));
    ASSERT_TRUE(
        control->start({{CsvTargetVel, 20000.0f}, {CsvAcc, 100000.0f}, {CsvDec, 100000.0f}, {CsvItpv, 1}}));
    ICtlMode* before = control->ctlMode();
    // Setting the same id while running is a no-op that keeps the mode and its Run state.
    ASSERT_TRUE(control->setMode(ICtlMode::CSV));
    EXPECT_EQ(control->ctlMode(), before) << "the same id keeps the running mode";
    EXPECT_EQ(state(), ICtlState::Run);

    // Switching to another mode stops the running one first: the front goes to Stop, and the drive
    // is left switched on.
    ASSERT_TRUE(control->setMode(ICtlMode::PP));
    EXPECT_EQ(control->ctlMode()->type(), ICtlMode::PP);
    EXPECT_EQ(state(), ICtlState::Stop);
    EXPECT_EQ(drive->state(), simdrive::State::SwitchedOn);
    EXPECT_FALSE(control->update(ppParams(0))) << "the new mode never started";
    // The unknown id 42 is refused, and the current mode stays PP.
    EXPECT_FALSE(control->setMode(42));
    EXPECT_EQ(control->ctlMode()->type(), ICtlMode::PP);
}

TEST_F(ModesTest, DeinitStopsARunningModeBeforeTheAdapterGoes) {
    ASSERT_TRUE(control->setMode(ICtlMode::CST));
    ASSERT_TRUE(control->start({{CstTargetTor, 50.0f}, {CstSlope, 1000.0f}, {CstItpv, 1}}));
    // deinit stops the running CST mode, so the front reports Stop and the drive is left switched
    // on.
    control->deinit();
    EXPECT_EQ(state(), ICtlState::Stop);
    EXPECT_EQ(drive->state(), simdrive::State::SwitchedOn);
}

}  // namespace
