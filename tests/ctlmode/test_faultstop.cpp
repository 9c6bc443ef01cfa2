// A drive fault during a run ends the run in every mode, as the stop button would: nothing more goes to
// the drive, the front shows Stop and the log says why. And MIT never drives a joint that stands at an end
// of its position range or beyond it.
#include <QElapsedTimer>
#include <cmath>

#include "CtlFixture.h"
#include "ctlmode/src/mode/ctlmodeinspector.h"
#include "ctlmode/src/mode/loopthreadgate.h"
#include "ctlmode/src/mode/modeformit.h"
#include "manager/configkeys.h"
#include "tk_log/LOG_Helper.h"

using namespace ConfigKey;

namespace {

constexpr double kCountsPerRad = 131072.0 / (2 * 3.14159265358979323846);
constexpr uint16_t kFollowingError = 0x8611;
constexpr uint16_t kOverSpeed = 0x7310;
constexpr uint16_t kWarning = 0xFF01;
constexpr uint16_t kFollowOn = 0xFF00;
// A fault ends the run within a few tens of milliseconds; this bound leaves room for a loaded machine and
// is still well below what a watch that looked once a second would take.
constexpr qint64 kEndBoundMs = 500;

QVariantMap mitParams(float target, int strategy) {
    return {{MitTargetPos, target}, {MitVel, strategy == ModeForMIT::SinglePoint ? 0.0f : 4.0f},
            {MitAcc, 20.0f},        {MitDec, 20.0f},
            {MitItpv, 1},           {MitTor, 0.0f},
            {MitKP, 40.0f},         {MitKD, 1.0f},
            {MitStragety, strategy}};
}

QVariantMap loopMitParams(float a, float b) {
    return {{LmitTargetPos, a},
            {LmitTargetPos2, b},
            {LmitVel, 4.0f},
            {LmitVel2, 4.0f},
            {LmitTor, 0.0f},
            {LmitTor2, 0.0f},
            {LmitKP, 40.0f},
            {LmitKP2, 40.0f},
            {LmitKD, 1.0f},
            {LmitKD2, 1.0f},
            {LmitAcc, 20.0f},
            {LmitAcc2, 20.0f},
            {LmitDec, 20.0f},
            {LmitDec2, 20.0f},
            {LmitDelay, 0.1f},
            {LmitItpv, 1},
            {LmitStragety, int(ModeForMIT::SinglePoint)}};
}

// The position field of the MIT answer word 0x2132: bits 8-15 its high byte, bits 16-23 its low byte.
int answerPosition(int64_t word) {
    return int((word >> 8) & 0xFF) << 8 | int((word >> 16) & 0xFF);
}

// One mode running when the fault comes; `streams` when it sends set-points of its own after the start
// (the run is caught in the middle of its stream).
struct Row {
    const char* name;
    int type;
    QVariantMap params;
    bool streams;
};

std::vector<Row> rows() {
    return {
        {"PP",
         ICtlMode::PP,
         {{PpTargetPos, 4.0e6f},
          {PpVel, 262144.0f},
          {PpAcc, 2621440.0f},
          {PpDec, 2621440.0f},
          {PpIsRelative, true},
          {PpIdImediately, false}},
         false},
        {"LoopPP",
         ICtlMode::LoopPP,
         {{LppTargetPos, 3000.0f},
          {LppTargetPos2, -3000.0f},
          {LppVel, 262144.0f},
          {LppVel2, 262144.0f},
          {LppAcc, 2621440.0f},
          {LppAcc2, 2621440.0f},
          {LppDec, 2621440.0f},
          {LppDec2, 2621440.0f},
          {LppIsRelative, true},
          {LppIdImediately, false},
          {LppLoopCnt, 0u}},
         false},
        {"PV", ICtlMode::PV, {{PvTargetVel, 50000.0f}, {PvAcc, 500000.0f}, {PvDec, 500000.0f}}, false},
        {"LoopPV",
         ICtlMode::LoopPV,
         {{LpvTargetVel, 30000.0f},
          {LpvTargetVel2, -30000.0f},
          {LpvAcc, 1000000.0f},
          {LpvAcc2, 1000000.0f},
          {LpvDec, 1000000.0f},
          {LpvDec2, 1000000.0f},
          {LpvDelay, 0.1f}},
         false},
        {"PT", ICtlMode::PT, {{PtTargetTor, 30.0f}, {PtSlope, 1000.0f}}, false},
        {"IP",
         ICtlMode::IP,
         {{IpTargetPos, 0.0f},
          {IpItpv, 10},
          {IpIsSync, false},
          {IpStragety, 1},
          {IpFZ, 2000.0f},
          {IpHZ, 1.0f},
          {IpVel, 100000.0f},
          {IpAcc, 1000000.0f},
          {IpDec, 1000000.0f}},
         true},
        // The case that was reported: a sine at 10 ms.
        {"CSP",
         ICtlMode::CSP,
         {{CspTargetPos, 0.0f},
          {CspItpv, 10},
          {CspIsSync, false},
          {CspStragety, 1},
          {CspFZ, 2000.0f},
          {CspHZ, 1.0f},
          {CspVel, 100000.0f},
          {CspAcc, 1000000.0f},
          {CspDec, 1000000.0f}},
         true},
        {"CSV",
         ICtlMode::CSV,
         {{CsvTargetVel, 50000.0f}, {CsvAcc, 20000.0f}, {CsvDec, 20000.0f}, {CsvItpv, 1}, {CsvIsSync, false}},
         true},
        {"CST",
         ICtlMode::CST,
         {{CstTargetTor, 30.0f}, {CstSlope, 10.0f}, {CstItpv, 1}, {CstIsSync, false}},
         true},
        {"MIT", ICtlMode::MIT, mitParams(0.2f, ModeForMIT::SinglePoint), true},
        {"LoopMIT", ICtlMode::LoopMIT, loopMitParams(0.2f, -0.2f), true},
    };
}

class FaultStopTest : public CtlFixture {
protected:
    // Frames the node got that set a target or a set-point, or enable it: RPDOs to it, SDO downloads
    // to it and SYNC.
    std::vector<canbus::Frame> commandsToNode() const {
        std::vector<canbus::Frame> out;
        for (const auto& f : drive->frameLog()) {
            if (f.sent) continue;
            const uint32_t id = f.frame.id;
            const bool rpdo =
                id == 0x200u + kNode || id == 0x300u + kNode || id == 0x400u + kNode || id == 0x500u + kNode;
            const bool download = id == 0x600u + kNode && (f.frame.data[0] & 0xE0) == 0x20;
            if (rpdo || download || id == 0x80) out.push_back(f.frame);
        }
        return out;
    }
    // The drive back from the fault, as the operator resets it (fault reset, then shut down).
    void resetFault() {
        ASSERT_EQ(veltrona_setControlword(0, kNode, 0x80, 100), 0);
        ASSERT_TRUE(waitUntil([&] { return drive->state() == simdrive::State::SwitchOnDisabled; }, 5000))
            << simdrive::stateName(drive->state());
    }
    // Waits until the node has got RPDO frames from the mode (its stream is running).
    bool streamRuns() {
        drive->clearFrameLog();
        return waitUntil([&] { return received(0x200u + kNode).size() >= 3; }, 5000);
    }
    // Waits about `ms` for something that must not come (the node has then had time to get it).
    static void settle(int ms) {
        QElapsedTimer t;
        t.start();
        waitUntil([&] { return t.elapsed() > ms; }, ms + 1000);
    }
};

// The rows: set-points went on for seconds after the drive's EMCY, and the front kept showing a
// running mode. Here every mode is caught in the middle of its run by a drive fault: the front
// turns to Stop by itself, says why, and the node gets nothing more.
TEST_F(FaultStopTest, AFaultDuringARunEndsItInEveryMode) {
    tk_log::Capture log;
    for (const Row& row : rows()) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(control->setMode(row.type));
        states.clear();
        errors.clear();
        ASSERT_TRUE(control->start(row.params)) << errors.join('\n').toStdString();
        ASSERT_EQ(state(), ICtlState::Run);
        if (row.streams) {
            ASSERT_TRUE(streamRuns());
        }
        EXPECT_FALSE(control->runEndedOnDriveFault());

        log.clear();
        drive->clearFrameLog();
        QElapsedTimer sinceFault;
        sinceFault.start();
        // MIT as reported: an over-speed fault; the others a following error.
        const bool mit = row.type == ICtlMode::MIT || row.type == ICtlMode::LoopMIT;
        const uint16_t code = mit ? kOverSpeed : kFollowingError;
        drive->enterFault(code);
        ASSERT_TRUE(waitUntil([&] { return state() == ICtlState::Stop; }, 10000)) << "the run goes on";
        const qint64 stopMs = sinceFault.elapsed();
        m_bus->drain();
        // What got through between the EMCY and the stop (recorded, not asserted: it depends on the timing).
        int afterEmcy = 0;
        bool emcySeen = false;
        for (const auto& f : drive->frameLog()) {
            if (f.sent && f.frame.id == 0x80u + kNode) emcySeen = true;
            if (!emcySeen || f.sent) continue;
            const uint8_t* d = f.frame.data;
            const uint16_t index = uint16_t(d[1] | d[2] << 8);
            const bool target = f.frame.id == 0x600u + kNode && (d[0] & 0xE0) == 0x20 &&
                                (index == 0x607A || index == 0x60FF || index == 0x6071);
            if (f.frame.id == 0x200u + kNode || target) ++afterEmcy;
        }
        ASSERT_TRUE(emcySeen);
        RecordProperty(std::string(row.name) + "_ms_to_stop", int(stopMs));
        RecordProperty(std::string(row.name) + "_setpoints_after_emcy", afterEmcy);
        EXPECT_LT(stopMs, kEndBoundMs) << "the run ends soon after the fault";

        EXPECT_EQ(states.last(), int(ICtlState::Stop));
        EXPECT_TRUE(control->runEndedOnDriveFault());
        EXPECT_EQ(control->driveFaultCode(), code);
        EXPECT_TRUE(log.contains("app", 4, "运行因驱动器故障结束")) << "the log says why the run ended";
        EXPECT_TRUE(log.containsText(mit ? "0x7310" : "0x8611"));
        if (auto* cyclic = qobject_cast<CyclicMode*>(control->ctlMode())) {
            CyclicWorker* worker = CtlModeInspector::worker(*cyclic);
            EXPECT_TRUE(!worker || !worker->isRunning()) << "the worker has ended";
        }
        if (auto* loop = qobject_cast<ModeForLoopMIT*>(control->ctlMode())) {
            EXPECT_FALSE(CtlModeInspector::worker(*CtlModeInspector::inner(*loop))->isRunning());
        }

        // Nothing more reaches the node: no set-point, no target, no controlword, no SYNC.
        drive->clearFrameLog();
        settle(300);
        m_bus->drain();
        const auto late = commandsToNode();
        EXPECT_TRUE(late.empty()) << late.size() << " frames, the first to 0x" << std::hex << late.front().id;
        EXPECT_EQ(drive->state(), simdrive::State::Fault) << "the fault stays for the operator to reset";

        resetFault();
        // The next start is a new run: it is not ended by the fault that has been reset.
        ASSERT_TRUE(control->start(row.params)) << errors.join('\n').toStdString();
        EXPECT_FALSE(control->runEndedOnDriveFault());
        settle(50);
        EXPECT_EQ(state(), ICtlState::Run);
        ASSERT_TRUE(control->stop());
    }
}

// A drive whose emergency object is switched off still ends the run: by the fault bit of the statusword
// that its PDO brings.
TEST_F(FaultStopTest, TheStatuswordsFaultBitEndsARunWithoutAnEmergencyFrame) {
    int64_t emcyCobId = 0;
    ASSERT_TRUE(drive->readValue(0x1014, 0, emcyCobId));
    ASSERT_TRUE(drive->writeValue(0x1014, 0, emcyCobId | 0x80000000LL));
    // The node's PDOs on their event timer (without SYNC frames on the bus, synchronous ones never come).
    config->setValue(PdoTrigerWay, 0);
    ASSERT_TRUE(workingModes->applyPdoConfig());
    ASSERT_TRUE(waitUntil([&] { return IDevice::msSincePdo(kNode, 0x6041, 0) >= 0; }, 5000));
    ASSERT_TRUE(control->setMode(ICtlMode::CSV));
    ASSERT_TRUE(control->start(rows()[7].params));
    ASSERT_TRUE(streamRuns());
    drive->clearFrameLog();
    drive->enterFault(kFollowingError);
    ASSERT_TRUE(waitUntil([&] { return state() == ICtlState::Stop; }, 10000)) << "the run goes on";
    m_bus->drain();
    for (const auto& f : drive->frameLog()) {
        EXPECT_FALSE(f.sent && f.frame.id == 0x80u + kNode) << "no EMCY";
    }
    EXPECT_TRUE(control->runEndedOnDriveFault());
    EXPECT_EQ(control->driveFaultCode(), kFollowingError) << "the node's error code";
    drive->clearFrameLog();
    settle(200);
    m_bus->drain();
    EXPECT_TRUE(commandsToNode().empty());
}

// A fault that came and was reset before the start does not end the run; neither does another node's.
TEST_F(FaultStopTest, OnlyAFaultOfTheRunningNodeSinceTheStartEndsTheRun) {
    ASSERT_TRUE(control->setMode(ICtlMode::PV));
    ASSERT_TRUE(control->start(rows()[2].params));
    ASSERT_TRUE(control->stop());
    // Between two runs.
    drive->enterFault(kFollowingError);
    ASSERT_TRUE(waitUntil([&] { return drive->state() == simdrive::State::Fault; }, 5000));
    resetFault();
    auto other = std::make_unique<simdrive::SimDrive>(m_bus, uint8_t(kNode + 1));
    ASSERT_TRUE(control->start(rows()[2].params));
    other->enterFault(kFollowingError);
    ASSERT_TRUE(waitUntil([&] { return other->state() == simdrive::State::Fault; }, 5000));
    settle(200);
    EXPECT_EQ(state(), ICtlState::Run);
    EXPECT_FALSE(control->runEndedOnDriveFault());
    ASSERT_TRUE(control->stop());
}

// The library hands frames to the program on a callback thread of its own, which may lag behind the bus on
// a loaded machine: the EMCY of a fault that was reset before the start may reach the program after it.
// Such a frame alone (the drive answers without the fault bit) does not end the run; a real fault still
// does.
TEST_F(FaultStopTest, AnEmergencyFromBeforeTheRunDeliveredLateDoesNotEndIt) {
    ASSERT_TRUE(control->setMode(ICtlMode::CSV));
    ASSERT_TRUE(control->start(rows()[7].params));
    ASSERT_TRUE(streamRuns());
    // What the program sees of such a frame: an EMCY 0x8611 of the node while the node is not in fault.
    const canbus::SimBus::PortId late = m_bus->attach("late", [](const canbus::Frame&) {});
    const uint8_t bytes[8] = {0x11, 0x86, 0x80, 0, 0, 0, 0, 0};
    ASSERT_TRUE(m_bus->send(late, canbus::Frame::make(0x80u + kNode, bytes, 8)));
    m_bus->detach(late);
    settle(200);
    EXPECT_EQ(state(), ICtlState::Run) << "ended on a stale emergency frame";
    EXPECT_FALSE(control->runEndedOnDriveFault());
    drive->enterFault(kFollowingError);
    ASSERT_TRUE(waitUntil([&] { return state() == ICtlState::Stop; }, 10000)) << "the run goes on";
    EXPECT_TRUE(control->runEndedOnDriveFault());
    EXPECT_EQ(control->driveFaultCode(), kFollowingError);
}

// Frames the node's drive sent or got since the last clearFrameLog: EMCYs with this code, and SDO
// requests (upload initiate) of the statusword.
int emcysSent(const simdrive::SimDrive& drive, uint16_t code) {
    int n = 0;
    for (const auto& f : drive.frameLog())
        if (f.sent && f.frame.id == 0x80u + drive.nodeId() &&
            (f.frame.data[0] | f.frame.data[1] << 8) == code)
            ++n;
    return n;
}
int statuswordReads(const simdrive::SimDrive& drive) {
    int n = 0;
    for (const auto& f : drive.frameLog()) {
        const uint8_t* d = f.frame.data;
        if (!f.sent && f.frame.id == 0x600u + drive.nodeId() && d[0] == 0x40 && d[1] == 0x41 && d[2] == 0x60)
            ++n;
    }
    return n;
}

// An EMCY is only a hint: the node's statusword decides. Warnings (the drive not in fault), at any rate,
// and a statusword answer that comes after one read's time-out let the run go on; a fault among them
// still ends it, told by the fault's own code (0x603F), not by a warning or a follow-on EMCY sent after
// it.
TEST_F(FaultStopTest, WarningsAndLateAnswersLetTheRunGoOnAndAFaultIsToldByItsOwnCode) {
    struct Case {
        const char* name;
        uint32_t warningsPerSecond;  // a flood of warning EMCYs from the start of the run on
        int lateAnswerMs;            // the statusword's SDO answers that much late (0: at once)
        bool followOn;               // the fault's EMCY is followed at once by an EMCY 0xFF00
    };
    const Case cases[] = {
        {"warning flood at 10000/s", 10000, 0, false},
        {"warnings at 1000/s", 1000, 0, false},
        {"warnings at 100/s", 100, 0, false},
        {"a warning, the statusword answered after the read's time-out", 0,
         DriveFaultWatch::ReadTimeoutMs * 3 / 2, false},
        {"a follow-on EMCY right after the fault's", 0, 0, true},
        {"a follow-on EMCY among warnings at 1000/s", 1000, 0, true},
    };
    tk_log::Capture log;
    ASSERT_TRUE(control->setMode(ICtlMode::PP));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(control->start(rows()[0].params)) << errors.join('\n').toStdString();
        log.clear();
        drive->clearFrameLog();
        drive->delaySdoAnswers(0x6041, 0, c.lateAnswerMs);
        drive->setEmcyFlood(kWarning, c.warningsPerSecond);
        if (c.warningsPerSecond == 0) drive->sendEmcy(kWarning);
        // Long enough for several checks, each well past the bound of one check's reads.
        settle(3 * DriveFaultWatch::AnswerBoundMs);
        m_bus->drain();
        EXPECT_GT(emcysSent(*drive, kWarning), 0);
        EXPECT_GT(statuswordReads(*drive), 0) << "the warnings were checked";
        EXPECT_EQ(state(), ICtlState::Run) << "a warning ended the run";
        EXPECT_FALSE(control->runEndedOnDriveFault());
        EXPECT_FALSE(control->runEndedOnNoAnswer());
        EXPECT_FALSE(log.containsText("运行因驱动器")) << "the log tells of an end";

        drive->enterFault(kFollowingError);
        if (c.followOn) drive->sendEmcy(kFollowOn);
        QElapsedTimer sinceFault;
        sinceFault.start();
        ASSERT_TRUE(waitUntil([&] { return state() == ICtlState::Stop; }, 10000)) << "the run goes on";
        // Each late answer costs one read's time-out.
        EXPECT_LT(sinceFault.elapsed(), kEndBoundMs + (c.lateAnswerMs ? DriveFaultWatch::ReadTimeoutMs : 0));
        EXPECT_TRUE(control->runEndedOnDriveFault());
        EXPECT_FALSE(control->runEndedOnNoAnswer());
        EXPECT_EQ(control->driveFaultCode(), kFollowingError);
        EXPECT_TRUE(log.contains("app", 4, "运行因驱动器故障结束: node 5, error code 0x8611"));

        drive->setEmcyFlood(0, 0);
        drive->delaySdoAnswers(0x6041, 0, 0);
        // The fault reaction brakes the moving motor first; the fault is reset after it.
        ASSERT_TRUE(waitUntil([&] { return drive->state() == simdrive::State::Fault; }, 5000));
        resetFault();
    }
}

// A node that does not answer the statusword read when something hinted at a fault (an EMCY) ends the
// run too: told as a node that does not answer, never as a drive fault, as nothing says it is one.
TEST_F(FaultStopTest, ANodeThatDoesNotAnswerEndsTheRunToldSo) {
    struct Case {
        const char* name;
        bool wholeNode;  // the node goes silent; else only its statusword reads go unanswered
    };
    const Case cases[] = {{"a silent node", true}, {"a statusword that is never answered", false}};
    tk_log::Capture log;
    ASSERT_TRUE(control->setMode(ICtlMode::PV));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(control->start(rows()[2].params)) << errors.join('\n').toStdString();
        log.clear();
        infos.clear();
        if (!c.wholeNode) drive->delaySdoAnswers(0x6041, 0, -1);
        drive->sendEmcy(kWarning);
        if (c.wholeNode) drive->setSilent(true);
        QElapsedTimer sinceEmcy;
        sinceEmcy.start();
        ASSERT_TRUE(waitUntil([&] { return state() == ICtlState::Stop; }, 10000)) << "the run goes on";
        const qint64 endMs = sinceEmcy.elapsed();
        RecordProperty(std::string(c.name) + " ms to stop", int(endMs));
        // Not before the node had the time the reads allow it.
        EXPECT_GE(endMs, DriveFaultWatch::AnswerBoundMs);
        EXPECT_TRUE(control->runEndedOnNoAnswer());
        EXPECT_FALSE(control->runEndedOnDriveFault());
        EXPECT_TRUE(log.contains("app", 4, "运行因驱动器无应答结束: node 5"));
        EXPECT_FALSE(log.containsText("运行因驱动器故障结束"));
        EXPECT_TRUE(infos.contains(IMotorControl::noAnswerText()));

        drive->setSilent(false);
        drive->delaySdoAnswers(0x6041, 0, 0);
        ASSERT_EQ(veltrona_setControlword(0, kNode, 6, 100), 0);
        // The next start is a new run: its end is told anew.
        ASSERT_TRUE(control->start(rows()[2].params)) << errors.join('\n').toStdString();
        EXPECT_FALSE(control->runEndedOnNoAnswer());
        ASSERT_TRUE(control->stop());
    }
}

// A statusword with the fault bit that a PDO brought before the start (the PDOs stopped before the
// operator reset the fault, so the local value was never renewed) says nothing about the run: it does not
// make the watch read the node, let alone end the run.
TEST_F(FaultStopTest, AStatuswordPdoFromBeforeTheStartDoesNotCount) {
    config->setValue(PdoTrigerWay, 0);  // the node's PDOs on their event timer
    ASSERT_TRUE(workingModes->applyPdoConfig());
    drive->enterFault(kFollowingError);
    uint16_t local = 0;
    ASSERT_TRUE(waitUntil(
        [&] {
            return veltrona_getLocalStatusWord(&local) == 0 && (local & 0x08) &&
                   IDevice::msSincePdo(kNode, 0x6041, 0) >= 0;
        },
        5000))
        << "a PDO brought the fault bit";
    // The node's transmit PDOs go, then the fault is reset.
    for (uint16_t tpdo = 0x1800; tpdo < 0x1804; ++tpdo) {
        int64_t cob = 0;
        ASSERT_TRUE(drive->readValue(tpdo, 1, cob));
        ASSERT_TRUE(drive->writeValue(tpdo, 1, cob | 0x80000000LL));
    }
    resetFault();
    // Every PDO the node sent has been delivered: none for a while.
    ASSERT_TRUE(waitUntil([&] { return IDevice::msSincePdo(kNode, 0x6041, 0) > 300; }, 5000));
    ASSERT_EQ(veltrona_getLocalStatusWord(&local), 0);
    ASSERT_TRUE(local & 0x08) << "the local statusword still shows the fault";

    ASSERT_TRUE(control->setMode(ICtlMode::PV));
    ASSERT_TRUE(control->start(rows()[2].params)) << errors.join('\n').toStdString();
    // A read of the statusword now would go unanswered and end the run.
    drive->clearFrameLog();
    drive->delaySdoAnswers(0x6041, 0, -1);
    settle(3 * DriveFaultWatch::AnswerBoundMs);
    m_bus->drain();
    EXPECT_EQ(state(), ICtlState::Run);
    EXPECT_FALSE(control->runEndedOnNoAnswer());
    EXPECT_FALSE(control->runEndedOnDriveFault());
    EXPECT_EQ(statuswordReads(*drive), 0);
    drive->delaySdoAnswers(0x6041, 0, 0);
    ASSERT_TRUE(control->stop());
}

// The stop of a reciprocating loop (the stop button's, or a fault's) wakes the loop thread in its pause
// between two steps at once, whatever the pause's length.
TEST(LoopThreadGateTest, AStopWakesThePauseAtOnce) {
    LoopThreadGate gate;
    std::atomic<bool> woken{false};
    std::unique_ptr<QThread> thread(QThread::create([&] {
        gate.firstStartDone(true);
        woken = gate.waitForStop(60000);
    }));
    ASSERT_TRUE(gate.startAndAwaitFirst(*thread, QThread::InheritPriority));
    QElapsedTimer t;
    t.start();
    gate.end(*thread);
    EXPECT_LT(t.elapsed(), 10000);
    EXPECT_TRUE(woken.load());
    EXPECT_TRUE(thread->isFinished());

    // A pause that runs its course says so.
    std::unique_ptr<QThread> again(QThread::create([&] {
        gate.firstStartDone(true);
        woken = gate.waitForStop(20);
    }));
    ASSERT_TRUE(gate.startAndAwaitFirst(*again, QThread::InheritPriority));
    again->wait();
    EXPECT_FALSE(woken.load());
    gate.end(*again);
}

// The joint stands far beyond the MIT position range (601 rad against -12.5..12.5): the node's answer
// word says only "at the end". Driving it there would pull with full torque toward the target; every
// start is refused with the reason and nothing that moves the joint goes out.
TEST_F(FaultStopTest, MitRefusesToStartAJointAtOrBeyondTheEndOfItsPositionRange) {
    int64_t home = 0;
    ASSERT_TRUE(drive->readValue(0x607C, 0, home));
    const int64_t farAway = int64_t(601.0 * kCountsPerRad);
    ASSERT_TRUE(drive->writeValue(0x607C, 0, home + farAway - drive->actualPosition()));
    ASSERT_TRUE(waitUntil([&] { return std::abs(drive->actualPosition() - farAway) < 2000; }, 5000));
    ASSERT_TRUE(waitUntil(
        [&] {
            int64_t word = 0;
            return drive->readValue(0x2132, 0, word) && answerPosition(word) == 0xFFFF;
        },
        5000))
        << "the answer word is saturated";

    struct Start {
        const char* name;
        int type;
        QVariantMap params;
    };
    const Start starts[] = {
        {"single point", ICtlMode::MIT, mitParams(1.0f, ModeForMIT::SinglePoint)},
        {"trapezoid", ICtlMode::MIT, mitParams(1.0f, ModeForMIT::Trapezoidal)},
        {"loop", ICtlMode::LoopMIT, loopMitParams(1.0f, -1.0f)},
    };
    for (const Start& s : starts) {
        SCOPED_TRACE(s.name);
        ASSERT_TRUE(control->setMode(s.type));
        errors.clear();
        drive->clearFrameLog();
        EXPECT_FALSE(control->start(s.params));
        EXPECT_EQ(state(), ICtlState::Stop);
        ASSERT_TRUE(waitUntil([&] { return !errors.isEmpty(); }, 5000));
        EXPECT_EQ(errors.last(),
                  QStringLiteral("执行失败(关节位置超出MIT位置范围-12.5 ~ 12.5，请先将关节移回范围内)"));
        settle(50);
        m_bus->drain();
        EXPECT_TRUE(received(0x200u + kNode).empty()) << "no MIT command";
        EXPECT_FALSE(receivedSdoWrite(0x6040, 0, 0x0F)) << "the drive is not enabled";
        EXPECT_FALSE(receivedSdoWrite(0x6040, 0, 0x1F));
        EXPECT_NE(drive->state(), simdrive::State::OperationEnabled);
    }

    // Back within the range, the same start runs.
    ASSERT_TRUE(drive->writeValue(0x607C, 0, home));
    ASSERT_TRUE(waitUntil(
        [&] {
            int64_t word = 0;
            return drive->readValue(0x2132, 0, word) && std::abs(answerPosition(word) - 0x7FFF) < 0x1000;
        },
        5000));
    ASSERT_TRUE(control->setMode(ICtlMode::MIT));
    errors.clear();
    EXPECT_TRUE(control->start(mitParams(0.1f, ModeForMIT::SinglePoint))) << errors.join('\n').toStdString();
    ASSERT_TRUE(waitUntil([&] { return !received(0x200u + kNode).empty(); }, 5000)) << "MIT commands";
    ASSERT_TRUE(control->stop());

    // Moved beyond the range between two runs: the next start goes by where the joint is now, not by
    // the last command of the run before.
    ASSERT_TRUE(drive->writeValue(0x607C, 0, home + farAway - drive->actualPosition()));
    ASSERT_TRUE(waitUntil(
        [&] {
            int64_t word = 0;
            return drive->readValue(0x2132, 0, word) && answerPosition(word) == 0xFFFF;
        },
        5000));
    for (const Start& s : starts) {
        SCOPED_TRACE(::testing::Message() << s.name << " after a run");
        ASSERT_TRUE(control->setMode(s.type));
        drive->clearFrameLog();
        EXPECT_FALSE(control->start(s.params));
        settle(50);
        m_bus->drain();
        EXPECT_TRUE(received(0x200u + kNode).empty()) << "no MIT command";
        EXPECT_FALSE(receivedSdoWrite(0x6040, 0, 0x0F)) << "the drive is not enabled";
        EXPECT_FALSE(receivedSdoWrite(0x6060, 0, 11)) << "refused before the node is prepared";
    }
    ASSERT_TRUE(drive->writeValue(0x607C, 0, home));
}

// A drive that has just booted answers where its joint is before its first command or step.
TEST_F(FaultStopTest, AFreshDriveAnswersItsJointsPosition) {
    for (int i = 0; i < 20; ++i) {
        auto fresh = std::make_unique<simdrive::SimDrive>(m_bus, uint8_t(kNode + 1));
        int64_t word = 0;
        ASSERT_TRUE(fresh->readValue(0x2132, 0, word));
        EXPECT_NEAR(answerPosition(word), 0x7FFF, 0x10) << "a joint at 0 rad, mid-range";
    }
}

}  // namespace
