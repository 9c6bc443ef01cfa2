#pragma once

#include "ctlmode/src/mode/cyclicnodeprogram.h"
#include "ctlmode/src/mode/ictlmode.h"
#include "ctlmode/src/mode/iplanstrategy.h"
#include "ctlmode/src/mode/tickstats.h"

// What ModeForCSP and ModeForIP share: the node preparation, the planner set-up at start and update, and
// the executor that writes the local target and sends the RPDO frame (plus SYNC) for each set-point.
class PlannedPositionMode : public ICtlMode, public IPlanStrategy::Executor {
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

    // Steps after the node preparation (CyclicNodeSetup::Step covers the ones before).
    enum ExtraStep {
        ActualPos = 100,
        TargetPos,
        StatusWord,
        StateSwitch,
        Controlword1F,
        ActualVel,
    };

    ~PlannedPositionMode() override;

    // Reads "<group>/Stragety", "<group>/TargetPos", ... from the map.
    static Params readParams(const QVariantMap& params, const QString& group);

    void execute(int deviceIndex, int nodeId, float position, bool isSync) override;

    IPlanStrategy* planner() const { return m_planner; }
    // The planners' schedule; reset it only while no planner runs.
    TickStats& tickStats() { return m_stats; }

public slots:
    bool start(const QVariantMap& params) override;
    bool update(const QVariantMap& params) override;
    bool stop() override;

protected:
    PlannedPositionMode(IMotorControl* control, int type, const QString& group, int8_t operateMode,
                        uint32_t mapping, bool interpolated);
    // The operator text of a failed step (a CyclicNodeSetup::Step or an ExtraStep), in the mode's words.
    virtual QString failText(int step) const = 0;

private:
    bool check(const Params& p) const;
    bool fail(int step, const char* logText);
    void stopPlanner();
    bool startPlanner(int d, int n, const Params& p, float pos, float vel0);

    const QString m_group;
    const int8_t m_operateMode;
    const uint32_t m_mapping;
    const bool m_interpolated;  // IP: local target first, controlword 0x1F after enabling

    IPlanStrategy* m_planner = nullptr;  // owned; GUI thread only
    TickStats m_stats;
    CyclicNodeProgram m_node;
};
