#pragma once

#include <QThread>

struct TickStats;

// The thread of a streaming cyclic mode (CSV, CST): it runs for one node of one device, keeps the period,
// the SYNC choice and the schedule statistics its owner gave it, and is stopped by leaving its event loop
// and waiting for it.
class CyclicWorker : public QThread {
public:
    CyclicWorker() = default;
    ~CyclicWorker() override;

    // Runs the worker for the node at the priority of the calling thread.
    void start(int deviceIndex, int nodeId);
    // Leaves the worker's event loop and waits for it to end; no effect when it is not running.
    void stop();

    // Written by the owner only while the thread is not running (before start, after wait).
    int itpv = 1;
    bool isSync = false;
    TickStats* stats = nullptr;

protected:
    int deviceIndex() const { return m_deviceIndex; }
    int nodeId() const { return m_nodeId; }

private:
    int m_deviceIndex = 0;
    int m_nodeId = 0;
};
