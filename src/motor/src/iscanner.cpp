#include "motor/src/iscanner.h"

#include <QVector>
#include <mutex>

#include "device/idevice.h"
#include "manager/applog.h"
#include "motor/src/nodeid.h"
#include "veltrona/veltrona.h"

IScanner::IScanner(IDevice* device, QObject* parent) : QThread(parent), m_device(device) {
    connect(m_device, &IDevice::stateChanged, this, [this](IDeviceState::State state) {
        if (state == IDeviceState::Close) {
            ++m_closes;
            std::lock_guard<std::mutex> lock(m_mutex);
            m_nodes.clear();
        }
    });
    // Queued: the outcome is looked at on this object's (the GUI) thread, after any Close before it.
    connect(this, &IScanner::runEnded, this, &IScanner::finishRun, Qt::QueuedConnection);
}

IScanner::~IScanner() {
    wait();
}

QList<uint> IScanner::nodes() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_nodes;
}

void IScanner::startScan() {
    if (isRunning()) {
        APP_LOG(4) << "has running.";
        return;
    }
    wait();
    m_runCloses = m_closes.load();
    start();
}

void IScanner::finishRun(const QList<uint>& nodes, const QString& error, quint64 closes) {
    if (closedSince(closes)) {
        // The listeners still learn that the scan is over (the progress window goes), with no node.
        APP_LOG(3) << "Scan result dropped: the device was closed during the scan.";
        emit scanningFinished(QList<uint>());
        return;
    }
    if (!error.isEmpty()) emit scanningFailed(error);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_nodes = nodes;
    }
    emit scanningFinished(nodes);
}

void IScanner::run() {
    const quint64 closes = m_runCloses;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_nodes.clear();
    }
    emit scanningStarted();
    emit scanningProgress(1);
    const uint8_t d = static_cast<uint8_t>(m_device->deviceParams().deviceIndex);
    for (int id = NodeId::First; id <= NodeId::Last; ++id) {
        if (closedSince(closes)) {
            emit runEnded(QList<uint>(), QString(), closes);
            return;
        }
        if (_veltrona_requestNodeState(d, static_cast<uint8_t>(id)) != 0) {
            APP_LOG(4) << "Failed to requestNodeState!";
            emit runEnded(QList<uint>(), tr("扫描失败，请求节点%1状态失败！").arg(id), closes);
            return;
        }
    }
    QThread::msleep(30);
    auto answered = [](int id) {
        veltrona_NodeState state = VELTRONA_NODE_UNKNOWN;
        _veltrona_queryNodeState(static_cast<uint8_t>(id), &state);
        return state != VELTRONA_NODE_UNKNOWN;
    };
    QVector<bool> seen(NodeId::Last + 1, false);
    int count = 0;
    for (int id = NodeId::First; id <= NodeId::Last; ++id) {
        emit scanningProgress(id);
        if (answered(id)) seen[id] = true, ++count;
    }
    // On a busy bus the last answers may still be on their way: look again until the bus stayed quiet
    // for 30 ms (at most 500 ms).
    int quietPasses = 0;
    for (int pass = 0; pass < 50 && count < NodeId::Last && quietPasses < 3 && !closedSince(closes); ++pass) {
        QThread::msleep(10);
        int late = 0;
        for (int id = NodeId::First; id <= NodeId::Last; ++id) {
            if (!seen[id] && answered(id)) seen[id] = true, ++late;
        }
        quietPasses = late == 0 ? quietPasses + 1 : 0;
        count += late;
    }
    QList<uint> found;
    for (int id = NodeId::First; id <= NodeId::Last; ++id) {
        if (seen[id]) found.append(static_cast<uint>(id));
    }
    emit runEnded(found, QString(), closes);
}
