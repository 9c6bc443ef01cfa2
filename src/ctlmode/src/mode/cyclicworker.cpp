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

CyclicWorker::Setpoint CyclicWorker::lastSetpoint() const {
    QMutexLocker lock(&m_setpointLock);
    return m_setpoint;
}

void CyclicWorker::forgetSetpoint() {
    QMutexLocker lock(&m_setpointLock);
    m_setpoint = Setpoint();
}

void CyclicWorker::recordSetpoint(double value, double rate) {
    QMutexLocker lock(&m_setpointLock);
    m_setpoint = {value, rate, true};
}

bool CyclicWorker::runTicks(int periodMs, const Tick& tick, CatchUp catchUp) {
    bool planDone = false;
    PlanClock clock(periodMs);
    DeadlineTicker ticker;
    const bool started = ticker.start(
        periodMs,
        [&](int64_t elapsedMs) {
            const int64_t before = clock.planMs();
            const int64_t planMs = clock.advance(elapsedMs);
            const bool skipped = catchUp == CatchUp::EveryStep && before >= 0 && planMs - before > periodMs;
            if ((!skipped || tick(planMs - periodMs)) && tick(planMs)) return;
            planDone = true;
            ticker.stop();
            quit();
        },
        m_stats);
    if (started) exec();
    return planDone;
}
