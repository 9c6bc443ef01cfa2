/*
 * The gate pairs an atomic stop flag and a condition variable, which wakes a pausing loop at once,
 * with a semaphore that carries the first start's result back to the waiting start.
 */
#include "ctlmode/src/mode/loopthreadgate.h"

void LoopThreadGate::firstStartDone(bool ok) {
    // The exchange turns every later call into a no-op. So the false that run() sends after the
    // loop adds no second semaphore release when the first start has already been answered.
    if (m_firstReported.exchange(true)) return;
    m_firstOk = ok;
    m_firstDone.release();
}

bool LoopThreadGate::waitForStop(int ms) {
    std::unique_lock<std::mutex> lock(m_wakeMutex);
    return m_wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_stopFlag.load(); });
}

void LoopThreadGate::end(QThread& thread) {
    {
        std::lock_guard<std::mutex> lock(m_wakeMutex);
        m_stopFlag = true;
    }
    m_wake.notify_all();
    thread.quit();
    thread.wait();
}

bool LoopThreadGate::startAndAwaitFirst(QThread& thread, QThread::Priority priority) {
    // These must be reset before the thread starts. The stop flag starts out true and is left true
    // by end(), so without the reset the new loop would see a stop at once.
    m_firstReported = false;
    m_firstOk = false;
    m_stopFlag = false;
    thread.start(priority);
    m_firstDone.acquire();
    if (m_firstOk) return true;
    end(thread);
    return false;
}
