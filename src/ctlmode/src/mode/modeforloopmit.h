#pragma once

#include "ctlmode/src/mode/innermodethread.h"
#include "ctlmode/src/mode/loopmode.h"
#include "ctlmode/src/mode/modeformit.h"

// MIT back and forth between two parameter sets: a loop thread starts an inner ModeForMIT with the first
// set and updates it every "LMIT/Delay" seconds with the other set (the first switch goes to the second).
class ModeForLoopMIT : public LoopMode {
    Q_OBJECT
public:
    struct LoopMitParams {
        int strategy = 0;
        float delay = 0;
        int itpv = 0;
        float targetPos = 0, targetPos2 = 0;
        float vel = 0, vel2 = 0;
        float acc = 0, acc2 = 0;
        float dec = 0, dec2 = 0;
        float tor = 0, tor2 = 0;
        float kp = 0, kp2 = 0;
        float kd = 0, kd2 = 0;
    };

    class LoopMITThread : public InnerModeThread<ModeForLoopMIT, ModeForMIT> {
    public:
        using InnerModeThread::InnerModeThread;

    protected:
        void runLoop() override;
    };

    explicit ModeForLoopMIT(IMotorControl* control, QObject* parent = nullptr);

    static LoopMitParams readParams(const QVariantMap& params);
    // The two parameter maps of the inner mode (set A, set B).
    static QVariantMap innerParams(const LoopMitParams& p, bool second);

public slots:
    // Returns the result of the inner start with the first set, so a loop that cannot start never shows
    // Run.
    bool start(const QVariantMap& params) override;
    // Ends the loop thread first (so no switch can restart the inner mode), then stops the inner mode
    // (its command stream) before the stop controlword of this mode.
    bool stop() override;
    QString name() override;

private:
    bool check(const LoopMitParams& p) const;

    LoopMitParams m_params;  // written only while the loop thread is not running
    LoopMITThread m_thread;

    friend struct CtlModeInspector;
};
