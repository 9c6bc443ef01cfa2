#include "ctlmode/src/mode/loopthreadgate.h"

void LoopThreadGate::firstStartDone(bool ok) {
    if (m_firstReported.exchange(true)) return;
    m_firstOk = ok;
    m_firstDone.release();
}

void LoopThreadGate::end(QThread& thread) {
    m_stopFlag = true;
    thread.quit();
    thread.wait();
}

bool LoopThreadGate::startAndAwaitFirst(QThread& thread, QThread::Priority priority) {
    m_firstReported = false;
    m_firstOk = false;
    m_stopFlag = false;
    thread.start(priority);
    m_firstDone.acquire();
    if (m_firstOk) return true;
    end(thread);
    return false;
}
