#include "ctlmode/src/mode/cyclicmode.h"

#include "ctlmode/src/mode/cyclicnodesetup.h"
#include "ctlmode/src/mode/cyclicworker.h"

CyclicMode::CyclicMode(IMotorControl* control, int type, QObject* parent, int8_t operateMode,
                       const QVector<uint32_t>& mappings, CyclicWorker* worker)
    : ICtlMode(control, type, parent), m_worker(worker), m_operateMode(operateMode), m_mappings(mappings) {}

CyclicMode::~CyclicMode() = default;

bool CyclicMode::start(const QVariantMap& params) {
    const int d = deviceIndex(), n = nodeId();
    Timing t;
    if (!takeParams(params, t)) return false;
    stopWorker();  // a worker left from an earlier run has ended already; make sure
    if (!readNodeLimits(d, n)) return false;

    CyclicNodeSetup setup;
    setup.operateMode = m_operateMode;
    setup.itpv = uint8_t(t.itpv);
    setup.transmitType = t.isSync ? 1 : 255;
    setup.mappings = m_mappings;
    const int failed = setup.run(d, n);
    if (failed >= 0) return CTL_FAIL(CyclicNodeSetup::logText(failed), setupFailText(failed));

    if (!holdPresentValue(d, n)) return false;
    if (!prepareSwitchOn(d, n) || !enableOperation(d, n, 0x0F)) return false;
    if (!afterEnabled(d, n)) return false;

    m_node.started(t.itpv, t.isSync);
    m_continueAtNs = 0;  // a start begins its own schedule
    startWorker(d, n);
    return true;
}

bool CyclicMode::update(const QVariantMap& params) {
    const int d = deviceIndex(), n = nodeId();
    if (!m_node.isStarted())
        return CTL_FAIL("refused: update of a mode that has not started", tr("执行失败(模式未启动)"));
    Timing t;
    if (!takeParams(params, t)) return false;
    stopWorker();
    // The tick the stopped worker had next: the new worker sends its first set-point there, so the stream
    // keeps its schedule (a worker that had not ticked yet hands over the first tick it was given).
    const int64_t nextTickNs = worker() ? worker()->nextDeadlineNs() : 0;
    // A changed period or SYNC choice is programmed into the node, so it never waits for SYNC frames
    // that no longer come or interpolates with a period the set-points do not follow.
    const int failed = m_node.reprogram(d, n, t.itpv, t.isSync);
    if (failed >= 0) return CTL_FAIL(CyclicNodeSetup::logText(failed), setupFailText(failed));
    if (!readPresentValue(d, n)) return false;
    m_continueAtNs = nextTickNs;
    startWorker(d, n);
    return true;
}

bool CyclicMode::stop() {
    stopWorker();
    if (!ICtlMode::stop()) return false;
    m_node.stopped();
    return true;
}

bool CyclicMode::readNodeLimits(int, int) {
    return true;
}

bool CyclicMode::afterEnabled(int, int) {
    return true;
}

QString CyclicMode::setupFailText(int) const {
    return tr("执行失败");
}

void CyclicMode::launch(CyclicWorker& worker, int d, int n, QThread::Priority priority) {
    m_worker = &worker;
    m_stats.restart();  // the statistics are the new run's; every worker of the mode has ended here
    worker.setTickStats(&m_stats);
    worker.continueSchedule(m_continueAtNs);
    m_continueAtNs = 0;
    worker.start(d, n, priority);
}

void CyclicMode::stopWorker() {
    if (m_worker) m_worker->stop();
}
