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
        float targetPos = 0;
        int itpv = 0;
        float vel = 0;
        float acc = 0;
        float dec = 0;
        bool isSync = false;
        float hz = 0;
        float fz = 0;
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

    void execute(int deviceIndex, int nodeId, float position, bool isSync) override;

protected:
    PlannedPositionMode(IMotorControl* control, int type, const QString& group, int8_t operateMode,
                        uint32_t mapping, bool interpolated);
    // The operator text of a failed Step, in the mode's words; "执行失败" here.
    virtual QString stepFailText(Step step) const;

    bool takeParams(const QVariantMap& params, Timing& timing) override;
    bool holdPresentValue(int d, int n) override;
    // IP: controlword 0x1F; then the velocity the planner starts with.
    bool afterEnabled(int d, int n) override;
    bool readPresentValue(int d, int n) override;
    void startWorker(int d, int n) override;

private:
    bool check(const Params& p) const;
    bool fail(Step step, const char* logText);
    bool readActualVelocity(int d, int n);

    const QString m_group;
    const bool m_interpolated;  // IP: local target first, controlword 0x1F after enabling

    Params m_params;  // of the running or starting plan
    float m_startPos = 0;
    float m_startVel = 0;
    IPlanStrategy* m_planner = nullptr;  // owned; GUI thread only
};
