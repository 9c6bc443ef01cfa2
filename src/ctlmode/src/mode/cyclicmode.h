#pragma once

#include <QThread>
#include <QVector>
#include <cstdint>

#include "ctlmode/src/mode/cyclicnodeprogram.h"
#include "ctlmode/src/mode/ictlmode.h"
#include "ctlmode/src/mode/tickstats.h"

class CyclicWorker;

// What the cyclic modes (IP, CSP, CSV, CST, MIT) share. A start reads and checks the parameters, ends the
// worker, prepares the node (CyclicNodeSetup), holds the drive's present value as its target, switches the
// drive to "operation enabled" and starts the mode's worker. An update of a started mode re-programs a
// changed period or SYNC choice and restarts the worker from where the stream stands: the last set-point
// sent (the drive still has the ones before it queued), or the drive's present value before any. The new
// worker keeps the stopped one's schedule: its first set-point goes out at the tick the stopped worker had
// next (at once, late, when the update's work took longer, the plan then catching up as after a late tick),
// and it goes on at its own period from there, so the drive, which holds only a period and 20 ms of
// set-points ahead, never waits longer than the longer of the two periods for the next one. Stop ends the
// worker before the stop controlword goes out. A derived mode supplies the steps that differ.
class CyclicMode : public ICtlMode {
    Q_OBJECT
public:
    ~CyclicMode() override;

public slots:
    bool start(const QVariantMap& params) final;
    bool update(const QVariantMap& params) final;
    bool stop() final;

protected:
    // The period (ms) the node interpolates with and whether the set-points wait for SYNC.
    struct Timing {
        int itpv = 0;
        bool isSync = false;
    };

    // `mappings` are the set-point objects RPDO 0 carries (index << 16 | sub << 8 | bits). `worker` is the
    // mode's own for its lifetime, or none where each launch() brings a new one.
    CyclicMode(IMotorControl* control, int type, QObject* parent, int8_t operateMode,
               const QVector<uint32_t>& mappings, CyclicWorker* worker);

    // Reads the parameters and runs the checks that come before anything is sent (each refusal reported);
    // keeps them for the steps below and gives the period and SYNC choice.
    virtual bool takeParams(const QVariantMap& params, Timing& timing) = 0;
    // Start only, before the node is prepared: what the mode must learn from the node first.
    virtual bool readNodeLimits(int d, int n);
    // Start only, before switching on: reads the drive's present value, keeps it for the worker and holds
    // it as the drive's target.
    virtual bool holdPresentValue(int d, int n) = 0;
    // Start only, once the drive is in "operation enabled".
    virtual bool afterEnabled(int d, int n);
    // Update only: the value the worker restarts from, the last set-point the mode's worker sent when there
    // is one (CyclicWorker::lastSetpoint), else the drive's present value.
    virtual bool readPresentValue(int d, int n) = 0;
    // Starts the worker from the kept parameters and value (through launch()).
    virtual void startWorker(int d, int n) = 0;
    // The operator text of a failed node preparation step (a CyclicNodeSetup::Step); "执行失败" here.
    virtual QString setupFailText(int step) const;

    // Clears the mode's schedule statistics (keeping their reserved room), gives them to the worker and
    // starts it for the node; from then on it is the mode's worker. Called with no worker of the mode
    // running, so the statistics always describe the run started last. Within an update the worker goes
    // on from the schedule of the one it replaces.
    void launch(CyclicWorker& worker, int d, int n, QThread::Priority priority = QThread::InheritPriority);
    void stopWorker();
    // The mode's own worker, or the one launched last; none before.
    CyclicWorker* worker() const { return m_worker; }
    // A start succeeded and no stop followed: takeParams() is then part of an update.
    bool isStarted() const { return m_node.isStarted(); }

private:
    CyclicWorker* m_worker;  // not owned
    const int8_t m_operateMode;
    const QVector<uint32_t> m_mappings;
    TickStats m_stats;  // the present run's; written by the worker, cleared by launch() while none runs
    int64_t m_continueAtNs = 0;  // within an update: the stopped worker's next deadline, for launch()
    CyclicNodeProgram m_node;

    friend struct CtlModeInspector;
};
