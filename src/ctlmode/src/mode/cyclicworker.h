#pragma once

#include <QMutex>
#include <QThread>
#include <atomic>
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

    // The deadline the worker's schedule would have ticked at next when it was stopped from outside (its
    // first one when it had not ticked yet), less the time its plan was behind the schedule (PlanClock's
    // lag), on the monotonic clock of PeriodicWake; 0 when the worker never ran a schedule or its plan
    // ended by itself. Read once the worker has stopped.
    int64_t nextDeadlineNs() const { return m_nextDeadlineNs.load(); }
    // The next start's first tick comes at `deadlineNs` (the nextDeadlineNs() of the worker this one takes
    // over from) and its schedule goes on from there at its own period, so the stream of set-points keeps
    // the running schedule's next tick; when that has passed, the first tick comes at once, late, and the
    // plan catches up as after any late tick. 0: one period after the start. Set while the thread is not
    // running; the next start takes it.
    void continueSchedule(int64_t deadlineNs) { m_continueAtNs = deadlineNs; }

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
    // after the call, or at the deadline continueSchedule() gave, with plan time 0. Returns true when a tick
    // ended the plan, false when the worker was stopped from outside or the schedule could not start.
    bool runTicks(int periodMs, const Tick& tick, CatchUp catchUp = CatchUp::Jump);

private:
    int m_deviceIndex = 0;
    int m_nodeId = 0;
    TickStats* m_stats = nullptr;
    std::atomic<int64_t> m_continueAtNs{0};    // set by the owner before a start, taken by runTicks()
    std::atomic<int64_t> m_nextDeadlineNs{0};  // written by runTicks() when its schedule ends
    // Written by the worker's ticks, read by the thread that owns the mode (after stopping the worker, or at
    // any time by a test).
    mutable QMutex m_setpointLock;
    Setpoint m_setpoint;  // guarded by m_setpointLock
};
