#include "ui/plot/plotthread.h"

#include <QMutexLocker>
#include <QVariant>
#include <algorithm>

#include "curve/src/icurverecord.h"
#include "device/idevice.h"
#include "device/isdoreadwrite.h"
#include "manager/configkeys.h"
#include "manager/controlmanager.h"
#include "manager/iconfig.h"
#include "ui/plot/sampleclock.h"
#include "veltrona/veltrona.h"
#include "workingmode/src/iworkingmode.h"
#include "workingmode/src/iworkingmodemanager.h"

namespace {

constexpr uint32_t SyncCobId = 0x80;
constexpr int SyncTrigger = 1;  // "PDO/TrigerWay": PDOs sent on every SYNC

}  // namespace

PlotThread::Sources PlotThread::Sources::fromCore() {
    ControlManager& core = ControlManager::instance();
    Sources s;
    s.config = core.config();
    s.device = core.device();
    s.sdo = core.sdoReadWrite();
    s.workingModes = core.workingModeManager();
    s.recorder = core.curveRecord();
    return s;
}

PlotThread::PlotThread(QObject* parent) : QThread(parent) {}

PlotThread::~PlotThread() {
    stopSampling();
}

void PlotThread::setSources(const Sources& sources) {
    m_sources = sources;
    m_sourcesSet = true;
}

bool PlotThread::adapterOpen() const {
    return m_sources.device && m_sources.device->adapterOpen();
}

void PlotThread::startSampling() {
    if (isRunning()) return;
    if (!m_sourcesSet) setSources(Sources::fromCore());
    // The settings store belongs to the GUI thread: the period is read here, once per run.
    m_periodMs.store(m_sources.config ? m_sources.config->value(ConfigKey::PdoSamplingPeriod).toInt() : 0);
    m_stop.store(false);
    start(QThread::InheritPriority);
}

void PlotThread::stopSampling() {
    m_stop.store(true);
    wait();
}

void PlotThread::resetBuffers(const QMap<DictIndex, int>& dataTypes) {
    QMutexLocker lock(&m_mutex);
    m_buffers.clear();
    for (auto it = dataTypes.cbegin(); it != dataTypes.cend(); ++it) {
        SampleBuffer buffer;
        buffer.dataType = it.value();
        m_buffers.insert(it.key(), buffer);
    }
}

QList<DictIndex> PlotThread::bufferKeys() const {
    QMutexLocker lock(&m_mutex);
    return m_buffers.keys();
}

void PlotThread::markReceived(const DictIndex& key) {
    QMutexLocker lock(&m_mutex);
    m_receivedFlags[key] = true;
}

void PlotThread::takePoints(const DictIndex& key, QVector<QCPGraphData>& out) {
    out.resize(0);  // keeps the capacity
    QMutexLocker lock(&m_mutex);
    auto it = m_buffers.find(key);
    if (it != m_buffers.end()) it->points.swap(out);
}

double PlotThread::currentTime() const {
    QMutexLocker lock(&m_mutex);
    return m_currentTime;
}

void PlotThread::run() {
    // The objects and their types for the whole run: the buffers change only while no run is active.
    QMap<DictIndex, int> plan;
    {
        QMutexLocker lock(&m_mutex);
        for (auto it = m_buffers.cbegin(); it != m_buffers.cend(); ++it) plan.insert(it.key(), it->dataType);
    }
    const Sources sources = m_sources;
    const unsigned long pause = static_cast<unsigned long>(pauseMs(m_periodMs.load()));

    if (m_stop.load()) return;
    do {
        samplePass(plan, sources);
        if (pause > 0) msleep(pause);
    } while (!m_stop.load());
}

int PlotThread::pauseMs(int periodMs) {
    return std::max(periodMs - 2, 0);
}

void PlotThread::sampleOnce() {
    if (isRunning()) return;
    if (!m_sourcesSet) setSources(Sources::fromCore());
    QMap<DictIndex, int> plan;
    {
        QMutexLocker lock(&m_mutex);
        for (auto it = m_buffers.cbegin(); it != m_buffers.cend(); ++it) plan.insert(it.key(), it->dataType);
    }
    samplePass(plan, m_sources);
}

void PlotThread::samplePass(const QMap<DictIndex, int>& plan, const Sources& sources) {
    // The working mode is looked up every pass, so a switch takes effect at the next one.
    if (sources.workingModes && sources.device && sources.device->adapterOpen()) {
        const QSharedPointer<IWorkingMode> mode = sources.workingModes->currentMode();
        if (mode && mode->trigerWay() == SyncTrigger) {
            const uint8_t data = 0;
            veltrona_writeCanData(static_cast<uint8_t>(sources.device->deviceParams().deviceIndex), SyncCobId,
                                  &data, 1);
        }
    }

    const double t = SampleClock::time();
    // Test and clear the fresh flags first, then read: a point carries at least the value of the PDO that
    // marked it (a PDO arriving after the read marks the object again for the next pass).
    QVector<DictIndex> fresh;
    {
        QMutexLocker lock(&m_mutex);
        for (auto it = plan.cbegin(); it != plan.cend(); ++it) {
            bool& flag = m_receivedFlags[it.key()];
            if (flag) {
                flag = false;
                fresh.append(it.key());
            }
        }
    }

    QMap<DictIndex, double> values;
    for (const DictIndex& key : fresh) {
        QVariant v;
        if (sources.sdo) sources.sdo->readLocal(int(key.index), int(key.subIndex), plan.value(key), v);
        bool ok = false;
        double x = v.toDouble(&ok);
        if (!ok) x = 0.0;
        values.insert(key, x);
    }

    if (!values.isEmpty()) {
        QMutexLocker lock(&m_mutex);
        for (auto it = values.cbegin(); it != values.cend(); ++it) {
            auto buffer = m_buffers.find(it.key());
            if (buffer != m_buffers.end()) buffer->points.append(QCPGraphData(t, it.value()));
        }
    }

    if (sources.recorder && sources.recorder->isRecording()) sources.recorder->appendSample(values, t);

    const double now = SampleClock::advance();
    QMutexLocker lock(&m_mutex);
    m_currentTime = now;
}
