#include "ctlmode/src/mode/cyclicworker.h"

#include "ctlmode/src/mode/deadlineticker.h"
#include "ctlmode/src/mode/planclock.h"

CyclicWorker::~CyclicWorker() {
    stop();
}

void CyclicWorker::start(int deviceIndex, int nodeId, QThread::Priority priority) {
    m_deviceIndex = deviceIndex;
    m_nodeId = nodeId;
    QThread::start(priority);
}

bool CyclicWorker::stop() {
    quit();
    return wait();
}

bool CyclicWorker::runTicks(int periodMs, const Tick& tick) {
    bool planDone = false;
    PlanClock clock(periodMs);
    DeadlineTicker ticker;
    const bool started = ticker.start(
        periodMs,
        [&](int64_t elapsedMs) {
            if (tick(clock.advance(elapsedMs))) return;
            planDone = true;
            ticker.stop();
            quit();
        },
        m_stats);
    if (started) exec();
    return planDone;
}
