#pragma once

#include <QThread>
#include <atomic>

#include "ctlmode/src/mode/ictlmode.h"
#include "ctlmode/src/mode/innermodethread.h"
#include "ctlmode/src/mode/loopthreadgate.h"

class ModeForPV;

// Profile velocity alternating between two parameter sets every "LPV/Delay" seconds, driven by an inner
// ModeForPV from a loop thread; the second set comes first.
class ModeForLoopPV : public ICtlMode {
    Q_OBJECT
public:
    struct LoopPvParams {
        float targetVel = 0, targetVel2 = 0;
        float acc = 0, acc2 = 0;
        float dec = 0, dec2 = 0;
        float delay = 0;  // seconds
    };

    class LoopPVThread : public InnerModeThread<ModeForLoopPV, ModeForPV> {
    public:
        using InnerModeThread::InnerModeThread;
        ~LoopPVThread() override;

    protected:
        void run() override;
    };

    explicit ModeForLoopPV(IMotorControl* control, QObject* parent = nullptr);
    ~ModeForLoopPV() override;

    static LoopPvParams readParams(const QVariantMap& params);

public slots:
    // Returns the result of the first inner start, so a loop that cannot start never shows Run.
    bool start(const QVariantMap& params) override;
    bool update(const QVariantMap& params) override;
    bool stop() override;
    QString name() override;

public:
    bool driveMayBeEnabled() const override;

private:
    bool check(const LoopPvParams& p) const;
    void endThread();

    LoopPvParams m_params;  // written only while the loop thread is not running
    LoopThreadGate m_gate;
    std::atomic<int> m_switches{0};
    LoopPVThread m_thread;

    friend class LoopPVThread;
    friend struct CtlModeInspector;
};
