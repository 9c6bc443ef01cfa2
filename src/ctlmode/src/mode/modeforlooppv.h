#pragma once

#include "ctlmode/src/mode/innermodethread.h"
#include "ctlmode/src/mode/loopmode.h"

class ModeForPV;

// Profile velocity alternating between two parameter sets every "LPV/Delay" seconds, driven by an inner
// ModeForPV from a loop thread; the second set comes first.
class ModeForLoopPV : public LoopMode {
    Q_OBJECT
public:
    struct LoopPvParams {
        double targetVel = 0, targetVel2 = 0;
        double acc = 0, acc2 = 0;
        double dec = 0, dec2 = 0;
        float delay = 0;  // seconds
    };

    class LoopPVThread : public InnerModeThread<ModeForLoopPV, ModeForPV> {
    public:
        using InnerModeThread::InnerModeThread;

    protected:
        void runLoop() override;
    };

    explicit ModeForLoopPV(IMotorControl* control, QObject* parent = nullptr);

    static LoopPvParams readParams(const QVariantMap& params);

public slots:
    bool start(const QVariantMap& params) override;
    QString name() override;

private:
    bool check(const LoopPvParams& p) const;

    LoopPvParams m_params;  // written only while the loop thread is not running
    LoopPVThread m_thread;
};
