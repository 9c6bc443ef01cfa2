#pragma once

#include "ctlmode/src/mode/cyclicworker.h"

// A planner: a worker thread that produces one position set-point per interpolation period, on absolute
// deadlines, and hands each to its executor (the owning mode, which sends it).
class IPlanStrategy : public CyclicWorker {
    Q_OBJECT
public:
    enum Type { Trapezoidal = 0, Sin = 1 };

    // Receives the set-points on the planner's thread.
    class Executor {
    public:
        virtual ~Executor() = default;
        virtual void execute(int deviceIndex, int nodeId, double position, bool isSync) = 0;
    };

    IPlanStrategy(int type, Executor* executor, QObject* parent = nullptr);

    int type() const { return m_type; }

protected:
    Executor* m_executor;  // not owned

private:
    const int m_type;
};
