#pragma once

#include <QSemaphore>
#include <QThread>
#include <atomic>
#include <condition_variable>
#include <mutex>

// The start/stop handshake of a reciprocating loop mode and its loop thread. The loop thread polls
// stopRequested() and reports the result of its first inner start through firstStartDone(); the mode's
// start waits for that result, so a loop that cannot start never shows Run.
class LoopThreadGate {
public:
    // Read by the loop thread between steps.
    bool stopRequested() const { return m_stopFlag.load(); }

    // Called by the loop thread between steps: returns after `ms` milliseconds, or at once when the loop is
    // asked to end. True when it was asked to end.
    bool waitForStop(int ms);

    // Called by the loop thread; only the first call of a run counts.
    void firstStartDone(bool ok);

    // Asks the loop thread to end, leaves its event loop (if any) and waits for it.
    void end(QThread& thread);

    // Starts the loop thread and waits for its first inner start. On failure the thread is ended and
    // false returned. The caller has ended any previous run and stored the run's parameters.
    bool startAndAwaitFirst(QThread& thread, QThread::Priority priority);

private:
    std::atomic<bool> m_stopFlag{true};
    std::mutex m_wakeMutex;  // taken around setting the stop flag and by waitForStop, for m_wake only
    std::condition_variable m_wake;
    std::atomic<bool> m_firstOk{false};
    std::atomic<bool> m_firstReported{false};
    QSemaphore m_firstDone;  // released once per run when the first inner start has finished
};
