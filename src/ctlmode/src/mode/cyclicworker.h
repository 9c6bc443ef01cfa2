#pragma once

#include <QThread>

struct TickStats;

// The thread of a periodic worker (a planner, the CSV and CST ramps, the MIT command stream): it runs for
// one node of one device, records its schedule where its owner asked, and is stopped by leaving its event
// loop and waiting for it. A derived worker's destructor calls stop() before its own members go.
class CyclicWorker : public QThread {
    Q_OBJECT
public:
    explicit CyclicWorker(QObject* parent = nullptr) : QThread(parent) {}
    ~CyclicWorker() override;

    // Runs the worker for the node (inherited priority unless told otherwise).
    void start(int deviceIndex, int nodeId, QThread::Priority priority = QThread::InheritPriority);
    // Leaves the worker's event loop and waits for it to end; the wait's result. No effect when it is not
    // running.
    bool stop();

    // Where the ticks record their schedule (not owned; may be null). Set while the thread is not running.
    void setTickStats(TickStats* stats) { m_stats = stats; }

protected:
    int deviceIndex() const { return m_deviceIndex; }
    int nodeId() const { return m_nodeId; }
    TickStats* tickStats() const { return m_stats; }

private:
    int m_deviceIndex = 0;
    int m_nodeId = 0;
    TickStats* m_stats = nullptr;
};
