// Curves of the values the program sets itself, against a simulated drive: the six MIT values of an MIT
// start and the Master mode's set-points of a cyclic move get points in the sampler and values in the
// recording, as the objects the drive's PDOs carry do.

#include <QThread>
#include <cmath>
#include <functional>

#include "ctlmode/src/mode/ictlmode.h"
#include "ctlmode/src/mode/ictlstate.h"
#include "ctlmode/src/mode/imotorcontrol.h"
#include "ctlmode/src/mode/modeformit.h"
#include "dbreader.h"
#include "plotfixture.h"
#include "workingmode/src/iworkingmode.h"

using namespace ConfigKey;

namespace {

const QList<DictIndex> kMitObjects = {DictIndex(0x5008, 1), DictIndex(0x5009, 1), DictIndex(0x500A, 1),
                                      DictIndex(0x500B, 1), DictIndex(0x500C, 1), DictIndex(0x500D, 1)};
const DictIndex kTargetPos(0x607A, 0);
const DictIndex kTargetVel(0x60FF, 0);
const DictIndex kTargetTor(0x6071, 0);

QString columnOf(const DictIndex& key) {
    return QStringLiteral("0x%1_0x%2").arg(QString::number(key.index, 16), QString::number(key.subIndex, 16));
}

// Cells of a recording's column that hold a value.
int valuesIn(const RecordedTable& t, const DictIndex& key) {
    int column = -1;
    for (int c = 0; c < t.columns.size(); ++c)
        if (t.columns[c].compare(columnOf(key), Qt::CaseInsensitive) == 0) column = c;
    if (column < 0) return -1;
    int n = 0;
    for (const QVariantList& row : t.rows)
        if (row.value(column).isValid()) ++n;
    return n;
}

class LiveCurves : public PlotFixture {
protected:
    void SetUp() override {
        PlotFixture::SetUp();
        if (HasFatalFailure()) return;
        control = new IMotorControl(config, device, productManager, motorManager, workingModes, m_root.get());
        QObject::connect(control, &IManager::error, m_root.get(), [this](QString e) { errors.append(e); });
        ASSERT_TRUE(control->init());
        m_thread.setSources(sources());
        IDevice::setPdoMsgHandler(&m_forwarder);
        drive = &addDrive(5);
        ASSERT_TRUE(connectNode(5)) << errors.join('|').toStdString();
    }
    void TearDown() override {
        if (control) {
            if (control->ctlState() && control->ctlState()->state() != ICtlState::Stop) control->stop();
            control->deinit();
        }
        m_thread.stopSampling();
        PlotFixture::TearDown();
    }

    // Samples and records every object of the current working mode's PDO map.
    QList<DictIndex> sampleAndRecordTheMap() {
        QMap<DictIndex, int> types;
        const PdoMap map = workingModes->currentMode()->pdoMap();
        for (const QList<PdoMapping>& pdo : map)
            for (const PdoMapping& m : pdo) types.insert(DictIndex(m.index, m.subIndex), m.dataType);
        m_thread.resetBuffers(types);
        recorder->startRecord(types.keys());
        m_thread.startSampling();
        return types.keys();
    }
    // Takes the thread's buffered points into `collected` until cond holds.
    bool collectUntil(const std::function<bool()>& cond, int timeoutMs = 15000) {
        return collectPointsUntil(m_thread, collected, m_scratch, cond, timeoutMs);
    }
    // Ends the recording and reads its file back.
    RecordedTable stopRecording() {
        const QString file = recorder->recordFile();
        recorder->stopRecord();
        return readRecording(file);
    }

    IMotorControl* control = nullptr;
    simdrive::SimDrive* drive = nullptr;
    PlotThread m_thread;
    PdoForwarder m_forwarder{&m_thread};
    QMap<DictIndex, QVector<QCPGraphData>> collected;
    QVector<QCPGraphData> m_scratch;
};

}  // namespace

// The MIT page's start: Kp 20, Kd 1, a single point. All six MIT curves fill and every column of them holds
// values; the actual position follows the drive to the target.
TEST_F(LiveCurves, AnMitStartFillsTheSixMitCurvesAndTheirColumns) {
    workingModes->setWorkingMode(IWorkingMode::Mit);
    ASSERT_TRUE(workingModes->applyPdoConfig()) << errors.join('|').toStdString();
    const QList<DictIndex> keys = sampleAndRecordTheMap();
    for (const DictIndex& key : kMitObjects) ASSERT_TRUE(keys.contains(key)) << std::hex << key.index;

    ASSERT_TRUE(control->setMode(ICtlMode::MIT));
    ASSERT_TRUE(control->start({{MitTargetPos, 0.3f},
                                {MitVel, 0.0f},
                                {MitAcc, 20.0f},
                                {MitDec, 20.0f},
                                {MitItpv, 1},
                                {MitTor, 0.0f},
                                {MitKP, 20.0f},
                                {MitKD, 1.0f},
                                {MitStragety, int(ModeForMIT::SinglePoint)}}))
        << errors.join('|').toStdString();
    const DictIndex actualPos = kMitObjects[0];
    const bool filled = collectUntil([&] {
        for (const DictIndex& key : kMitObjects)
            if (collected[key].size() < 20) return false;
        return !collected[actualPos].isEmpty() && std::fabs(collected[actualPos].last().value - 0.3) < 0.02;
    });
    ASSERT_TRUE(control->stop());
    for (const DictIndex& key : kMitObjects) EXPECT_GE(collected[key].size(), 20) << std::hex << key.index;
    ASSERT_TRUE(filled) << "actual position "
                        << collected[actualPos].value(collected[actualPos].size() - 1).value;
    EXPECT_DOUBLE_EQ(collected[DictIndex(0x500B, 1)].last().value, 0.3f) << "the target position sent";

    const RecordedTable t = stopRecording();
    ASSERT_TRUE(t.opened);
    for (const DictIndex& key : kMitObjects) EXPECT_GT(valuesIn(t, key), 0) << columnOf(key).toStdString();
    EXPECT_TRUE(errors.isEmpty()) << errors.join('|').toStdString();
}

// The Master mode offers the three set-points it sends: each cyclic mode fills the one it sets.
TEST_F(LiveCurves, CyclicMovesInTheMasterModeFillTheirSetPointCurves) {
    const struct {
        const char* what;
        ICtlMode::Type mode;
        QVariantMap params;
        DictIndex key;
    } cases[] = {
        {"CSP",
         ICtlMode::CSP,
         {{CspTargetPos, 20000.0f},
          {CspVel, 100000.0f},
          {CspAcc, 1000000.0f},
          {CspDec, 1000000.0f},
          {CspItpv, 1},
          {CspIsSync, false},
          {CspStragety, 0},
          {CspFZ, 2000.0f},
          {CspHZ, 2.0f}},
         kTargetPos},
        {"CSV",
         ICtlMode::CSV,
         {{CsvTargetVel, 50000.0f},
          {CsvAcc, 200000.0f},
          {CsvDec, 200000.0f},
          {CsvItpv, 1},
          {CsvIsSync, false}},
         kTargetVel},
        {"CST",
         ICtlMode::CST,
         {{CstTargetTor, 150.0f}, {CstSlope, 1000.0f}, {CstItpv, 1}, {CstIsSync, false}},
         kTargetTor},
    };
    const QList<DictIndex> keys = sampleAndRecordTheMap();
    for (const DictIndex& key : {kTargetPos, kTargetVel, kTargetTor})
        ASSERT_TRUE(keys.contains(key)) << std::hex << key.index;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        collected.clear();
        ASSERT_TRUE(control->setMode(c.mode));
        ASSERT_TRUE(control->start(c.params)) << errors.join('|').toStdString();
        EXPECT_TRUE(collectUntil([&] { return collected[c.key].size() >= 20; }));
        ASSERT_TRUE(control->stop());
    }
    const RecordedTable t = stopRecording();
    ASSERT_TRUE(t.opened);
    for (const DictIndex& key : {kTargetPos, kTargetVel, kTargetTor})
        EXPECT_GT(valuesIn(t, key), 0) << columnOf(key).toStdString();
    EXPECT_TRUE(errors.isEmpty()) << errors.join('|').toStdString();
}
