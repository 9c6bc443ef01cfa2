// The sampling thread: SYNC-triggered and timer-triggered PDOs from a simulated drive become points,
// one per pass for each refreshed object; rows for the recorder; the time base across stops.

#include <QElapsedTimer>
#include <QThread>
#include <cmath>
#include <functional>

#include "dbreader.h"
#include "plotfixture.h"
#include "tk_log/LOG_Helper.h"
#include "ui/plot/sampleclock.h"
#include "workingmode/src/iworkingmode.h"

namespace {

const DictIndex kPos(0x6064, 0);
const DictIndex kVel(0x606C, 0);
const DictIndex kStatus(0x6041, 0);
const DictIndex kUnmapped(0x6099, 1);

class Sampling : public PlotFixture {
protected:
    void SetUp() override {
        PlotFixture::SetUp();
        m_thread.setSources(sources());
    }
    void TearDown() override {
        m_thread.stopSampling();
        PlotFixture::TearDown();
    }
    // Takes the thread's buffered points into `collected` until cond holds.
    bool collectUntil(const std::function<bool()>& cond, int timeoutMs = 10000) {
        return collectPointsUntil(m_thread, collected, m_scratch, cond, timeoutMs);
    }
    int syncFramesReceived(const simdrive::SimDrive& drive) const {
        int n = 0;
        for (const simdrive::LoggedFrame& f : drive.frameLog())
            if (!f.sent && f.frame.id == 0x80) ++n;
        return n;
    }

    PlotThread m_thread;
    PdoForwarder m_forwarder{&m_thread};
    QMap<DictIndex, QVector<QCPGraphData>> collected;
    QVector<QCPGraphData> m_scratch;
};

}  // namespace

TEST(SamplingPause, PeriodLessTwoMillisecondsNeverBelowZero) {
    const int cases[][2] = {{5, 3}, {10, 8}, {3, 1}, {2, 0}, {1, 0}, {0, 0}, {-4, 0}};
    for (const auto& c : cases) EXPECT_EQ(PlotThread::pauseMs(c[0]), c[1]) << c[0];
}

TEST_F(Sampling, SyncTriggeredPdosBecomeOnePointPerPassForEachMappedObject) {
    simdrive::SimDrive& drive = addDrive(5);
    ASSERT_TRUE(connectNode(5)) << errors.join('|').toStdString();
    IDevice::setPdoMsgHandler(&m_forwarder);
    m_thread.resetBuffers({{kPos, 4}, {kVel, 4}, {kStatus, 6}, {kUnmapped, 4}});
    drive.clearFrameLog();
    m_thread.startSampling();
    EXPECT_EQ(m_thread.samplingPeriod(), 5);

    ASSERT_TRUE(
        collectUntil([&] { return collected[kStatus].size() >= 20 && collected[kPos].size() >= 20; }));
    m_thread.stopSampling();
    EXPECT_GT(syncFramesReceived(drive), 0) << "SYNC trigger: the thread sends the SYNC frames";
    EXPECT_TRUE(collected[kUnmapped].isEmpty()) << "no PDO carries it, so it gets no point";

    int64_t status = -1;
    ASSERT_TRUE(drive.readValue(0x6041, 0, status));
    EXPECT_EQ(collected[kStatus].last().value, double(status));
    for (const DictIndex& key : {kPos, kStatus}) {
        const QVector<QCPGraphData>& points = collected[key];
        for (int i = 1; i < points.size(); ++i)
            ASSERT_GT(points[i].key, points[i - 1].key) << "one point per pass, each pass later";
    }
    EXPECT_LE(collected[kStatus].last().key, m_thread.currentTime());
}

TEST_F(Sampling, TimerTriggerSendsNoSyncAndASwitchTakesEffectAtTheNextPass) {
    simdrive::SimDrive& drive = addDrive(5);
    ASSERT_TRUE(connectNode(5)) << errors.join('|').toStdString();
    ASSERT_TRUE(workingModes->currentMode()->setPdoParams(10, 0)) << errors.join('|').toStdString();
    IDevice::setPdoMsgHandler(&m_forwarder);
    m_thread.resetBuffers({{kPos, 4}});
    drive.clearFrameLog();
    m_thread.startSampling();
    ASSERT_TRUE(collectUntil([&] { return collected[kPos].size() >= 10; })) << "event-timer PDOs";
    EXPECT_EQ(syncFramesReceived(drive), 0);

    // Switching to SYNC while sampling: the next passes send SYNC frames.
    ASSERT_TRUE(workingModes->currentMode()->setPdoParams(5, 1));
    EXPECT_TRUE(waitUntil([&] { return syncFramesReceived(drive) > 3; }, 5000));
}

TEST_F(Sampling, OnlyObjectsRefreshedSinceThePreviousPassGetAPointAndARecordedValue) {
    ASSERT_TRUE(openDevice());
    const DictIndex i8(0x2000, 0), real(0x2001, 3);
    ASSERT_TRUE(sdo->writeLocal(int(i8.index), int(i8.subIndex), VELTRONA_INTEGER8, -5));
    ASSERT_TRUE(sdo->writeLocal(int(real.index), int(real.subIndex), VELTRONA_REAL32, 1.25f));
    m_thread.resetBuffers({{i8, VELTRONA_INTEGER8}, {real, VELTRONA_REAL32}});
    recorder->startRecord({i8, real});

    // Refreshed three times before a pass: one point.
    for (int i = 0; i < 3; ++i) m_thread.markReceived(i8);
    m_thread.markReceived(real);
    m_thread.markReceived(kUnmapped);  // carried by a PDO but not plotted: never sampled
    const double t1 = SampleClock::time();
    m_thread.sampleOnce();
    // Not refreshed since: no point, an empty row.
    const double t2 = SampleClock::time();
    m_thread.sampleOnce();
    m_thread.markReceived(real);
    ASSERT_TRUE(sdo->writeLocal(int(real.index), int(real.subIndex), VELTRONA_REAL32, -0.5f));
    const double t3 = SampleClock::time();
    m_thread.sampleOnce();
    recorder->stopRecord();

    m_thread.takePoints(i8, m_scratch);
    ASSERT_EQ(m_scratch.size(), 1);
    EXPECT_EQ(m_scratch[0].key, t1);
    EXPECT_EQ(m_scratch[0].value, -5.0);
    m_thread.takePoints(real, m_scratch);
    ASSERT_EQ(m_scratch.size(), 2);
    EXPECT_EQ(m_scratch[0].value, 1.25);
    EXPECT_EQ(m_scratch[1].key, t3);
    EXPECT_EQ(m_scratch[1].value, -0.5);
    m_thread.takePoints(kUnmapped, m_scratch);
    EXPECT_TRUE(m_scratch.isEmpty());

    const RecordedTable t = readRecording(recorder->recordFile());
    EXPECT_EQ(t.columns, QStringList({"0x2000_0x0", "0x2001_0x3", "time"}));
    ASSERT_EQ(t.rows.size(), 3);
    EXPECT_EQ(t.rows[0], QVariantList({-5.0, 1.25, t1}));
    EXPECT_EQ(t.rows[1], QVariantList({QVariant(), QVariant(), t2}));
    EXPECT_EQ(t.rows[2], QVariantList({QVariant(), -0.5, t3}));
}

TEST_F(Sampling, TheTimeBaseContinuesAcrossAStopWithTheRealTimeInBetween) {
    addDrive(5);
    ASSERT_TRUE(connectNode(5)) << errors.join('|').toStdString();
    IDevice::setPdoMsgHandler(&m_forwarder);
    m_thread.resetBuffers({{kPos, 4}});
    m_thread.startSampling();
    ASSERT_TRUE(collectUntil([&] { return collected[kPos].size() >= 3; }));
    m_thread.stopSampling();
    const double stoppedAt = m_thread.currentTime();
    EXPECT_EQ(SampleClock::time(), stoppedAt);

    QElapsedTimer gap;
    gap.start();
    ASSERT_TRUE(waitUntil([&] { return gap.elapsed() >= 1000; }, 5000));
    m_thread.takePoints(kPos, m_scratch);
    collected.clear();
    m_thread.markReceived(kPos);  // fresh for the first pass (a SYNC's answer arrives after its pass looked)
    m_thread.startSampling();
    ASSERT_TRUE(collectUntil([&] { return collected[kPos].size() >= 2; }));
    m_thread.stopSampling();
    EXPECT_EQ(collected[kPos][0].key, stoppedAt) << "the first pass carries the time the last run left";
    const double jump = collected[kPos][1].key - stoppedAt;
    EXPECT_GE(jump, 1.0);
    EXPECT_LT(jump, 3.0);
}

TEST_F(Sampling, NoAdapterAndNoManagersSampleZerosWithoutFailing) {
    // Adapter never opened: the local reads give 0 and no SYNC send is attempted.
    ASSERT_FALSE(m_thread.adapterOpen());
    m_thread.resetBuffers({{kPos, 4}});
    m_thread.markReceived(kPos);
    m_thread.startSampling();
    ASSERT_TRUE(collectUntil([&] { return m_thread.currentTime() > 0.05; }));
    m_thread.stopSampling();

    PlotThread bare;
    bare.setSources(PlotThread::Sources{});
    bare.resetBuffers({{kPos, 4}, {kVel, 99}});
    bare.markReceived(kPos);
    bare.markReceived(kVel);
    bare.startSampling();
    EXPECT_EQ(bare.samplingPeriod(), 0) << "no settings: period 0, no sleep";
    ASSERT_TRUE(waitUntil([&] { return bare.currentTime() > 0.02; }, 5000));
    bare.stopSampling();
    bare.takePoints(kPos, m_scratch);
    ASSERT_EQ(m_scratch.size(), 1);
    EXPECT_EQ(m_scratch[0].value, 0.0);
    bare.takePoints(kVel, m_scratch);
    ASSERT_EQ(m_scratch.size(), 1) << "a type without accessor samples 0";
}

TEST_F(Sampling, NoSyncAndNoLogWhileTheAdapterWasNeverOpened) {
    // As after cancelling the connection dialog and choosing the MIT mode.
    simdrive::SimDrive& drive = addDrive(5);
    workingModes->setWorkingMode(IWorkingMode::Mit);
    ASSERT_EQ(workingModes->currentMode()->trigerWay(), 1) << "a mode that sends SYNC once connected";
    EXPECT_FALSE(m_thread.adapterOpen());
    m_thread.resetBuffers({{kPos, 4}});

    struct Phase {
        const char* what;
        std::function<void()> before;
        bool syncs;
    } phases[] = {
        {"never opened", [] {}, false},
        {"opened", [&] { ASSERT_TRUE(openDevice()); }, true},
        {"closed again", [&] { device->close(); }, false},
    };
    for (const Phase& p : phases) {
        SCOPED_TRACE(p.what);
        p.before();
        if (HasFatalFailure()) return;
        drive.clearFrameLog();
        tk_log::Capture log;
        const double start = m_thread.currentTime();
        m_thread.startSampling();
        // Some hundred passes at the 5 ms period.
        ASSERT_TRUE(waitUntil([&] { return m_thread.currentTime() > start + 0.5; }, 10000));
        if (p.syncs) {
            EXPECT_TRUE(waitUntil([&] { return syncFramesReceived(drive) > 10; }, 5000));
        }
        m_thread.stopSampling();
        if (!p.syncs) {
            EXPECT_EQ(syncFramesReceived(drive), 0);
            for (const tk_log::Record& r : log.records()) {
                ADD_FAILURE() << r.tag << ": " << r.message;
            }
        }
    }
}

// Closing the adapter while the sampler sends its SYNC frames: from the close on nothing more is sent and
// nothing is logged, also in the time the library takes to close the device.
TEST_F(Sampling, ClosingTheAdapterWhileSamplingStopsTheSyncWithoutALogLine) {
    simdrive::SimDrive& drive = addDrive(5);
    ASSERT_TRUE(connectNode(5)) << errors.join('|').toStdString();
    // The program's other listeners of the device state take their time before the sampler would hear of
    // the close (the node is reset, the pages reload).
    QObject::connect(device, &IDevice::stateChanged, m_root.get(), [](IDeviceState::State s) {
        if (s == IDeviceState::Close) QThread::msleep(60);
    });
    m_thread.setSources(sources());
    m_thread.resetBuffers({{kPos, 4}});
    m_thread.startSampling();
    ASSERT_TRUE(waitUntil([&] { return syncFramesReceived(drive) > 10; }, 5000));
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        tk_log::Capture log;
        device->close();
        EXPECT_FALSE(m_thread.adapterOpen());
        const double closedAt = m_thread.currentTime();
        drive.clearFrameLog();
        ASSERT_TRUE(waitUntil([&] { return m_thread.currentTime() > closedAt + 0.3; }, 10000));
        EXPECT_EQ(syncFramesReceived(drive), 0);
        for (const tk_log::Record& r : log.records()) ADD_FAILURE() << r.tag << ": " << r.message;
        ASSERT_TRUE(openDevice());
        ASSERT_TRUE(waitUntil([&] { return syncFramesReceived(drive) > 10; }, 5000));
    }
    m_thread.stopSampling();
}
