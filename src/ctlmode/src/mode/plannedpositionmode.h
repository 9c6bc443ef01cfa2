#pragma once

#include "ctlmode/src/mode/cyclicmode.h"
#include "ctlmode/src/mode/iplanstrategy.h"

// What ModeForCSP and ModeForIP share: the planner set-up at start and update, and the executor that
// writes the local target and sends the RPDO frame (plus SYNC) for each set-point.
class PlannedPositionMode : public CyclicMode, public IPlanStrategy::Executor {
    Q_OBJECT
public:
    struct Params {
        int strategy = 0;  // 0 trapezoidal, 1 sine
        double targetPos = 0;
        int itpv = 0;
        double vel = 0;
        double acc = 0;
        double dec = 0;
        bool isSync = false;
        double hz = 0;
        double fz = 0;
    };

    // The drive-library steps around the switching on (CyclicNodeSetup::Step covers the node preparation).
    enum Step {
        ActualPos,
        TargetPos,
        Controlword1F,
        ActualVel,
    };

    ~PlannedPositionMode() override;

    // Reads "<group>/Stragety", "<group>/TargetPos", ... from the map.
    static Params readParams(const QVariantMap& params, const QString& group);

    void execute(int deviceIndex, int nodeId, double position, bool isSync) override;

protected:
    PlannedPositionMode(IMotorControl* control, int type, const QString& group, int8_t operateMode,
                        uint32_t mapping, bool interpolated);
    // The operator text of a failed Step, in the mode's words; "执行失败" here.
    virtual QString stepFailText(Step step) const;

    bool takeParams(const QVariantMap& params, Timing& timing) override;
    bool holdPresentValue(int d, int n) override;
    // IP: controlword 0x1F; then the velocity the planner starts with.
    bool afterEnabled(int d, int n) override;
    // An update goes on from where the plan before stands: its last set-point sent and its planned speed
    // there (the drive still has the set-points before it queued, ahead of its actual position). Only
    // before the first set-point of a run does it read the drive's position and speed.
    bool readPresentValue(int d, int n) override;
    void startWorker(int d, int n) override;

private:
    bool check(const Params& p) const;
    bool fail(Step step, const char* logText);
    bool readActualVelocity(int d, int n);

    const QString m_group;
    const bool m_interpolated;  // IP: local target first, controlword 0x1F after enabling

    Params m_params;  // of the running or starting plan
    double m_startPos = 0;
    double m_startVel = 0;
    bool m_startSent = false;            // m_startPos is the last set-point of the plan before
    IPlanStrategy* m_planner = nullptr;  // owned; GUI thread only
};
