#include "ctlmode/src/mode/cyclicworker.h"

#include "ctlmode/src/mode/deadlineticker.h"
#include "ctlmode/src/mode/planclock.h"

CyclicWorker::~CyclicWorker() {
    stop();
}

void CyclicWorker::start(int deviceIndex, int nodeId, QThread::Priority priority) {
    m_deviceIndex = deviceIndex;
    m_nodeId = nodeId;
    m_nextDeadlineNs = 0;  // until this run's schedule ends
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
        m_stats, m_continueAtNs.exchange(0));
    if (started) exec();
    // A plan that ended by itself leaves no schedule to go on from. One stopped from outside leaves the
    // deadline it would have ticked at next (its first when it had not ticked yet), less the time its plan
    // had still to catch up with: a worker that goes on from there catches that up too.
    m_nextDeadlineNs = started && !planDone ? ticker.nextDeadlineNs() - clock.lagMs() * 1000000 : 0;
    return planDone;
}
