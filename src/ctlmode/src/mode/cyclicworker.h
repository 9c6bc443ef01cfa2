#pragma once

#include <QMutex>
#include <QThread>
#include <cstdint>
#include <functional>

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

    // The last set-point the worker sent and the rate its plan changed at there (counts/s for a position,
    // per second for a velocity or torque). An update of a running mode goes on from here rather than from
    // what the drive reports, since the drive still has the set-points before it queued.
    struct Setpoint {
        double value = 0;
        double rate = 0;
        bool valid = false;  // false until the worker sent one since forgetSetpoint()
    };
    Setpoint lastSetpoint() const;
    // Forgets the last set-point: a new start begins from the drive's present value. Call while the thread
    // is not running.
    void forgetSetpoint();

protected:
    // Gives the set-point of plan time `planMs` to the node; false when the plan is done.
    using Tick = std::function<bool(int64_t planMs)>;

    int deviceIndex() const { return m_deviceIndex; }
    // From the ticks: records the set-point just sent (see lastSetpoint()).
    void recordSetpoint(double value, double rate);
    int nodeId() const { return m_nodeId; }

    // How a late tick catches up with the schedule.
    enum class CatchUp {
        Jump,       // the set-point moves up to two planned steps at once
        EveryStep,  // the planned step passed over goes out first, so each set-point is one step on
    };

    // From run(): calls `tick` once per `periodMs` on absolute deadlines (DeadlineTicker) inside the
    // thread's event loop, with the plan time of PlanClock (a whole number of periods), so a late tick
    // moves the plan at most two periods; with CatchUp::EveryStep such a tick calls `tick` for the period
    // in between first, so `tick` sees every period of the plan in turn. The first tick comes one period
    // after the call, with plan time 0. Returns true when a tick ended the plan, false when the worker was
    // stopped from outside or the schedule could not start.
    bool runTicks(int periodMs, const Tick& tick, CatchUp catchUp = CatchUp::Jump);

private:
    int m_deviceIndex = 0;
    int m_nodeId = 0;
    TickStats* m_stats = nullptr;
    // Written by the worker's ticks, read by the thread that owns the mode (after stopping the worker, or at
    // any time by a test).
    mutable QMutex m_setpointLock;
    Setpoint m_setpoint;  // guarded by m_setpointLock
};
