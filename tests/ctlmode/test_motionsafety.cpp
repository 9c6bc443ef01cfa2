// What ends with the drive stopped: starts and updates that fail after the drive was enabled, loops whose
// inner start fails after the first half-cycle, the stop button in any control state; and what a late
// worker tick may do to the set-point stream. All against the simulated drive, faults injected through
// its abort hook and the worker's delayed-tick seam.
#include <cmath>

#include "CtlFixture.h"
#include "SdoFault.h"
#include "ctlmode/src/mode/ctlmodeinspector.h"
#include "ctlmode/src/mode/deadlineticker.h"
#include "ctlmode/src/mode/modeforcsp.h"
#include "ctlmode/src/mode/modeforcst.h"
#include "ctlmode/src/mode/modeforcsv.h"
#include "ctlmode/src/mode/modeforlooppp.h"
#include "ctlmode/src/mode/modeforlooppv.h"
#include "ctlmode/src/mode/modeformit.h"
#include "device/drivestate.h"
#include "manager/configkeys.h"

using namespace ConfigKey;

namespace {

// A reciprocating profile-position move of +-2000 counts from where the drive stands, endless.
QVariantMap shortRelativeLoopPp() {
    return {{LppTargetPos, 2000.0f}, {LppTargetPos2, -2000.0f}, {LppVel, 262144.0f},  {LppVel2, 262144.0f},
            {LppAcc, 2621440.0f},    {LppAcc2, 2621440.0f},     {LppDec, 2621440.0f}, {LppDec2, 2621440.0f},
            {LppIsRelative, true},   {LppLoopCnt, 0u}};
}

// A reciprocating profile-velocity run between +-20000 with a short dwell.
QVariantMap shortLoopPv() {
    return {{LpvTargetVel, 20000.0f}, {LpvTargetVel2, -20000.0f}, {LpvAcc, 1000000.0f}, {LpvAcc2, 1000000.0f},
            {LpvDec, 1000000.0f},     {LpvDec2, 1000000.0f},      {LpvDelay, 0.2f}};
}

QVariantMap withKey(QVariantMap params, const QString& key, const QVariant& value) {
    params.insert(key, value);
    return params;
}

using MotionSafetyTest = CtlFixture;

bool enabled(const simdrive::SimDrive& d) {
    return d.state() == simdrive::State::OperationEnabled;
}

QVariantMap positionParams(const QString& group, float target) {
    const QString g = group + '/';
    return {{g + "TargetPos", target}, {g + "Vel", 100000.0f}, {g + "Acc", 1000000.0f},
            {g + "Dec", 1000000.0f},   {g + "Itpv", 1},        {g + "IsSync", false},
            {g + "Stragety", 0},       {g + "FZ", 0.0f},       {g + "HZ", 0.0f}};
}

// Each row arms its fault to strike only after the enabling controlword 0x0F has gone out. The
// failure therefore lands while the drive may already be enabled, and the test checks that the
// start's own stop still reached the drive before the error was reported.
TEST_F(MotionSafetyTest, AStartThatFailsAfterEnablingEndsWithTheStopThenReports) {
    struct Row {
        const char* name;
        int type;
        QVariantMap params;
        uint16_t faultIndex;  // fails after controlword 0x0F went out
        int count;            // 0: from then on
        QString error;
    };
    // MIT parameters with zero target, speed and torque, so the row tests only the failed enable
    // path and not any motion.
    const QVariantMap mit = {{MitTargetPos, 0.0f}, {MitVel, 0.0f}, {MitAcc, 20.0f},
                             {MitDec, 20.0f},      {MitItpv, 1},   {MitTor, 0.0f},
                             {MitKP, 40.0f},       {MitKD, 1.0f},  {MitStragety, 2}};
    // Each motion lasts about half a second, so the stall still falls inside it when a loaded machine
    // notices the twentieth tick late.
    const std::vector<Row> rows = {
        {"pv_statusword_poll_fails_once",
         ICtlMode::PV,
         {{PvTargetVel, 50000.0f}, {PvAcc, 1000000.0f}, {PvDec, 1000000.0f}},
         0x6041,
         1,
         "执行失败(状态字切换失败)"},
        {"pt_statusword_lost",
         ICtlMode::PT,
         {{PtTargetTor, 100.0f}, {PtSlope, 1000.0f}},
         0x6041,
         0,
         "执行失败(状态字切换失败)"},
        {"pp_target_not_written",
         ICtlMode::PP,
         {{PpTargetPos, 20000.0f}, {PpVel, 100000.0f}, {PpAcc, 1000000.0f}, {PpDec, 1000000.0f}},
         0x607A,
         1,
         "执行失败"},
        {"csp_last_velocity_read_fails", ICtlMode::CSP, positionParams("CSP", 0), 0x606C, 1,
         "执行失败(获取实际速度失败)"},
        {"ip_controlword_1f_fails", ICtlMode::IP, positionParams("IP", 0), 0x6040, 1, "执行失败"},
        {"csv_statusword_poll_fails",
         ICtlMode::CSV,
         {{CsvTargetVel, 50000.0f}, {CsvAcc, 100000.0f}, {CsvDec, 100000.0f}, {CsvItpv, 1}},
         0x6041,
         1,
         "执行失败(状态字切换失败)"},
        {"mit_controlword_1f_fails", ICtlMode::MIT, mit, 0x6040, 1, "执行失败"},
    };
    // Rows share one fixture and run in order, so each row relies on the previous one leaving the
    // drive disabled and the front in Stop. Only the message lists are cleared between rows.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        errors.clear();
        infos.clear();
        ASSERT_TRUE(control->setMode(row.type));
        {
            // The block ends the fault object's lifetime before the state checks below run.
            SdoFault fault(m_bus, *drive, 0x6040, 0x0F, 1, row.faultIndex, row.count);
            // Clearing the frame log here means the controlword 7 found at the later check must
            // come from this row's failed start, not from an earlier row.
            drive->clearFrameLog();
            EXPECT_FALSE(control->start(row.params));
            EXPECT_TRUE(fault.fired());
        }
        EXPECT_FALSE(enabled(*drive)) << simdrive::stateName(drive->state());
        EXPECT_TRUE(receivedSdoWrite(0x6040, 0, 7)) << "the mode's stop";
        EXPECT_EQ(state(), ICtlState::Stop);
        EXPECT_FALSE(control->ctlMode()->driveMayBeEnabled());
        // Exactly one error: the start's failure. The stop it issued must not have added a second
        // one.
        ASSERT_EQ(errors.size(), 1) << errors.join('\n').toStdString();
        EXPECT_EQ(errors.first(), row.error);
        EXPECT_TRUE(infos.contains(QStringLiteral("控制停止!")));
    }
}

// Both faults fire from the first 0x0F on and never run out. The statusword poll fails, and so
// does the stop's controlword write, leaving the drive enabled.
TEST_F(MotionSafetyTest, AStartWhoseStopFailsTooLeavesTheFrontInRunWithItsStopButton) {
    ASSERT_TRUE(control->setMode(ICtlMode::PV));
    {
        SdoFault poll(m_bus, *drive, 0x6040, 0x0F, 1, 0x6041, 0);
        SdoFault stop(m_bus, *drive, 0x6040, 0x0F, 1, 0x6040, 0);
        EXPECT_FALSE(control->start({{PvTargetVel, 20000.0f}, {PvAcc, 1000000.0f}, {PvDec, 1000000.0f}}));
    }
    EXPECT_TRUE(enabled(*drive));
    EXPECT_EQ(state(), ICtlState::Run) << "the page offers stop while the drive may be enabled";
    EXPECT_EQ(errors.size(), 2) << "the failed stop and the failed start";
    // Once both faults are gone with their block, the stop button succeeds and brings the front
    // back to Stop.
    ASSERT_TRUE(control->stopDrive());
    EXPECT_EQ(state(), ICtlState::Stop);
    EXPECT_FALSE(enabled(*drive));
}

TEST_F(MotionSafetyTest, AFailedUpdateOfARunningModeStopsTheDriveAndTheFront) {
    ASSERT_TRUE(control->setMode(ICtlMode::PV));
    const QVariantMap pv = {{PvTargetVel, 20000.0f}, {PvAcc, 1000000.0f}, {PvDec, 1000000.0f}};
    ASSERT_TRUE(control->start(pv));
    ASSERT_TRUE(enabled(*drive));
    {
        // A single statusword failure during the update is enough. The expected single error shows
        // the stop that follows did not fail too.
        SdoFault fault(m_bus, *drive, 0x6040, 0x0F, 1, 0x6041, 1);
        EXPECT_FALSE(control->update(pv));
        EXPECT_TRUE(fault.fired());
    }
    EXPECT_FALSE(enabled(*drive));
    EXPECT_EQ(state(), ICtlState::Stop);
    EXPECT_EQ(errors, QStringList{QStringLiteral("执行失败(状态字切换失败)")});
}

TEST_F(MotionSafetyTest, ALoopWhoseInnerStartFailsAfterTheFirstHalfCycleStopsTheDrive) {
    struct Row {
        const char* name;
        int type;
        QVariantMap params;
    };
    const std::vector<Row> rows = {
        {"loop_pp", ICtlMode::LoopPP, withKey(shortRelativeLoopPp(), LppIdImediately, false)},
        {"loop_pv", ICtlMode::LoopPV, shortLoopPv()},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        errors.clear();
        ASSERT_TRUE(control->setMode(row.type));
        // The second half-cycle begins with the operating mode: from then on the statusword is lost.
        SdoFault fault(m_bus, *drive, 0x6060, -1, 2, 0x6041, 0);
        ASSERT_TRUE(control->start(row.params));
        EXPECT_EQ(state(), ICtlState::Run);
        // The 20 s wait allows for the first half-cycle to finish before the fault can strike.
        ASSERT_TRUE(waitUntil([&] { return fault.fired() && !errors.isEmpty(); }, 20000));
        EXPECT_TRUE(waitUntil([&] { return !enabled(*drive); }, 5000)) << simdrive::stateName(drive->state());
        EXPECT_EQ(errors.first(), QStringLiteral("执行失败(获取状态字失败)"));
        EXPECT_FALSE(control->ctlMode()->driveMayBeEnabled());
        // Stop returns true even though the drive is already disabled, so the operator can still
        // leave the loop.
        EXPECT_TRUE(control->stop()) << "the operator's stop still ends the loop";
        EXPECT_EQ(state(), ICtlState::Stop);
    }
}

TEST_F(MotionSafetyTest, AfterALoopIsStoppedARefusedStartLeavesTheFrontStopped) {
    struct Row {
        const char* name;
        int type;
        QVariantMap params;
        QString badKey;  // set to 0: refused before anything is sent
    };
    const std::vector<Row> rows = {
        {"loop_pp", ICtlMode::LoopPP, shortRelativeLoopPp(), LppVel},
        {"loop_pv", ICtlMode::LoopPV, shortLoopPv(), LpvAcc},
    };
    // The loop leaves the drive enabled after each successful start, so each row stops it before
    // the refused start.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        errors.clear();
        ASSERT_TRUE(control->setMode(row.type));
        ASSERT_TRUE(control->start(row.params));
        ASSERT_TRUE(enabled(*drive));
        ASSERT_TRUE(control->stop());
        EXPECT_FALSE(enabled(*drive));
        EXPECT_FALSE(control->ctlMode()->driveMayBeEnabled())
            << "the stop went to the inner mode's drive too";
        QVariantMap refused = row.params;
        // QVariantMap::insert replaces the valid value under the key with 0.0f, so only that one
        // parameter is bad.
        refused.insert(row.badKey, 0.0f);
        EXPECT_FALSE(control->start(refused));
        EXPECT_EQ(state(), ICtlState::Stop) << "nothing was sent, so the page offers start";
        // Exactly one error: the refusal. No stop attempt should report anything.
        EXPECT_EQ(errors.size(), 1) << errors.join('\n').toStdString();
    }
}

TEST_F(MotionSafetyTest, TheStopButtonReachesTheNodeWhateverTheControlState) {
    ASSERT_EQ(state(), ICtlState::Stop);
    // Enabled behind the front's back (another tool, a failed start of an earlier version).
    ASSERT_TRUE(switchDriveState(0, kNode, 6, DriveStateReadyToSwitchOn, 1000, 10));
    ASSERT_TRUE(switchDriveState(0, kNode, 7, DriveStateSwitchedOn, 1000, 10));
    ASSERT_TRUE(switchDriveState(0, kNode, 0x0F, DriveStateOperationEnabled, 1000, 10));
    drive->clearFrameLog();
    // stop() is refused because the front is already in Stop. stopDrive() still writes controlword
    // 7, which leaves the simulated drive in SwitchedOn.
    EXPECT_FALSE(control->stop()) << "the state refuses";
    EXPECT_TRUE(control->stopDrive());
    EXPECT_TRUE(receivedSdoWrite(0x6040, 0, 7));
    EXPECT_EQ(drive->state(), simdrive::State::SwitchedOn);
    EXPECT_EQ(state(), ICtlState::Stop);
    // No control-state change was recorded, because the front was in Stop before and after.
    EXPECT_TRUE(states.isEmpty());

    // Node id 0 means no node is chosen. stopDrive() must fail without sending anything.
    motors->setCurrentId(0);
    drive->clearFrameLog();
    EXPECT_FALSE(control->stopDrive()) << "no node chosen";
    m_bus->drain();
    // 0x600 plus the node id is where SDO requests to the node go. After draining the bus, none
    // may be there.
    EXPECT_TRUE(received(0x600u + kNode).empty());
}

// A stop that fails while a cyclic mode's set-points still stream (ramps of several seconds): the worker
// has ended all the same, so nothing streams after the failed stop; the next stop succeeds.
TEST_F(MotionSafetyTest, AFailedStopOfACyclicModeThatStillRunsLeavesItsWorkerEnded) {
    struct Row {
        const char* name;
        int type;
        QVariantMap params;
    };
    // This position is read once before the loop, so the csp target lies 20000 counts from where
    // the drive stood before the csv and cst rows ran.
    const QVariantMap csp = positionParams("CSP", float(drive->actualPosition() + 20000));
    // The slow ramps last several seconds. For example, csv reaches 20000 at 4000 per second in
    // five seconds, and cst rises 50 at slope 10 in about five seconds, so the worker is still
    // streaming at the stop.
    const std::vector<Row> rows = {
        {"csv",
         ICtlMode::CSV,
         {{CsvTargetVel, 20000.0f}, {CsvAcc, 4000.0f}, {CsvDec, 4000.0f}, {CsvItpv, 1}}},
        {"cst", ICtlMode::CST, {{CstTargetTor, 50.0f}, {CstSlope, 10.0f}, {CstItpv, 1}}},
        {"csp", ICtlMode::CSP, withKey(withKey(csp, "CSP/Vel", 4000.0f), "CSP/Acc", 4000.0f)},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(control->setMode(row.type));
        ASSERT_TRUE(control->start(row.params));
        // The cast presumes the CSV, CST and CSP modes are CyclicMode objects. The inspector
        // exposes the worker thread so the test can see whether it is still running.
        QThread* worker = CtlModeInspector::worker(*static_cast<CyclicMode*>(control->ctlMode()));
        ASSERT_TRUE(worker && worker->isRunning()) << "the ramp still runs";
        drive->setSilent(true);
        // With the drive silent, this stop fails. The next line checks that the worker was ended
        // anyway.
        EXPECT_FALSE(control->stop());
        EXPECT_FALSE(worker->isRunning()) << "the worker ended before the stop controlword went out";
        drive->setSilent(false);
        ASSERT_TRUE(control->stop());
        EXPECT_FALSE(enabled(*drive));
    }
}

TEST_F(MotionSafetyTest, AfterALateTickTheSetPointMovesAtMostTwoPlannedStepsAndCatchesUp) {
    struct Row {
        const char* name;
        int type;
        QVariantMap params;
        double step;  // the largest planned step of one period
    };
    // Each plan lasts about two seconds, so a test thread starved on a loaded machine still finds it
    // running where it stalls the worker.
    const int32_t pos = drive->actualPosition();
    // Planned steps per 1 ms period: csp cruises at 100000 counts/s, which is 100 counts. csv
    // ramps at 50000 counts/s², which is 50 per period. cst at slope 25 gives 0.025 per period.
    // Each plan lasts about two to two and a half seconds.
    const std::vector<Row> rows = {
        {"csp_trapezoid", ICtlMode::CSP, positionParams("CSP", float(pos + 200000)), 100.0},
        // A step of 50 counts/s: the exact target, last, is one step on as well.
        {"csv_ramp",
         ICtlMode::CSV,
         {{CsvTargetVel, 120000.0f}, {CsvAcc, 50000.0f}, {CsvDec, 50000.0f}, {CsvItpv, 1}},
         50.0},
        {"cst_ramp", ICtlMode::CST, {{CstTargetTor, 60.0f}, {CstSlope, 25.0f}, {CstItpv, 1}}, 0.025},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(control->setMode(row.type));
        drive->clearFrameLog();
        ASSERT_TRUE(control->start(row.params));
        auto* mode = static_cast<CyclicMode*>(control->ctlMode());
        TickStats* stats = &CtlModeInspector::tickStats(*mode);
        QThread* worker = CtlModeInspector::worker(*mode);
        // The wait ends early if the worker has already finished. A plan that ended before the
        // stall is then caught by the check on runningAtTheStall.
        ASSERT_TRUE(waitUntil([&] { return stats->ticks.load() >= 20 || worker->isFinished(); }, 10000));
        const uint64_t missedBefore = stats->missed.load();
        // The stall is armed before the worker state is sampled. If the plan already ended at that
        // point, the row fails at the check after the wait.
        DeadlineTicker::delayNextTick(25);
        const bool runningAtTheStall = worker->isRunning();
        ASSERT_TRUE(worker->wait(20000)) << "the worker ends by itself";
        DeadlineTicker::delayNextTick(0);
        ASSERT_TRUE(runningAtTheStall) << "the plan ended before the stall";
        // A 25 ms stall at a 1 ms period should cost at least ten missed ticks. Fewer would mean
        // the stall never hit the worker.
        EXPECT_GE(stats->missed.load(), missedBefore + 10) << "the stall happened";

        m_bus->drain();
        // Each frame to 0x200 plus the node carries one set-point, as setpointOf reads it. The
        // frame log was cleared before the start, so the frames cover this row only.
        const auto frames = received(0x200u + kNode);
        ASSERT_GE(frames.size(), 10u);
        double largest = 0;
        size_t at = 0;
        // The loop compares each set-point with the one before and keeps the largest jump and its
        // index for the failure message.
        for (size_t i = 1; i < frames.size(); ++i) {
            const double step = std::fabs(double(setpointOf(frames[i])) - setpointOf(frames[i - 1]));
            if (step > largest) {
                largest = step;
                at = i;
            }
        }
        // After a late tick the plan catches up by at most two periods per tick. The limit is
        // therefore twice the planned step, plus 2 counts for integer rounding; for csv that is 2
        // × 50 + 2 = 102.
        EXPECT_LE(largest, 2 * row.step + 2)
            << "largest step, at set-point " << at << " of " << frames.size();
        if (row.type == ICtlMode::CST) {
            // The torque ramp must never pass its target of 60, however late a tick was.
            for (const auto& f : frames) EXPECT_LE(setpointOf(f), 60) << "never past the target";
            EXPECT_EQ(setpointOf(frames.back()), 60);
        } else if (row.type == ICtlMode::CSV) {
            EXPECT_EQ(setpointOf(frames.back()), 120000);
        } else {
            // The csp stream must end exactly on the target, computed from the position read
            // before the loop.
            EXPECT_EQ(setpointOf(frames.back()), pos + 200000);
        }
        ASSERT_TRUE(control->stop());
    }
    // Errors are not cleared between rows, so this checks that no row reported anything.
    EXPECT_TRUE(errors.isEmpty()) << errors.join('\n').toStdString();
}

}  // namespace
