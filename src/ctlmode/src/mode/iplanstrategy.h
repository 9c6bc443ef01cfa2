#pragma once

#include <QThread>

struct TickStats;

// A planner: a worker thread that produces one position set-point per interpolation period, on absolute
// deadlines, and hands each to its executor (the owning mode, which sends it).
class IPlanStrategy : public QThread {
    Q_OBJECT
public:
    enum Type { Trapezoidal = 0, Sin = 1 };

    // Receives the set-points on the planner's thread.
    class Executor {
    public:
        virtual ~Executor() = default;
        virtual void execute(int deviceIndex, int nodeId, float position, bool isSync) = 0;
    };

    IPlanStrategy(int type, Executor* executor, QObject* parent = nullptr);
    // Ends the thread (quit and wait) if it still runs.
    ~IPlanStrategy() override;

    int type() const { return m_type; }
    // Where the ticks record their schedule (not owned; may be null). Set before start.
    void setTickStats(TickStats* stats) { m_stats = stats; }

public slots:
    // Stores the device index and node id and starts the thread (inherited priority).
    virtual void start(int deviceIndex, int nodeId);
    // Quits the event loop and waits for the thread; the wait's result.
    virtual bool stop();

protected:
    int m_deviceIndex = 0;
    int m_nodeId = 0;
    Executor* m_executor;  // not owned
    TickStats* m_stats = nullptr;

private:
    const int m_type;
};
