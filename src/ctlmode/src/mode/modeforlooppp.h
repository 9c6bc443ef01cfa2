#pragma once

#include <QThread>
#include <atomic>

#include "ctlmode/src/mode/ictlmode.h"
#include "ctlmode/src/mode/innermodethread.h"
#include "ctlmode/src/mode/loopthreadgate.h"

class ModeForPP;

// Profile position back and forth between two parameter sets, driven by an inner ModeForPP from a loop
// thread; each half-cycle waits until the actual position is within 100 of its end point.
class ModeForLoopPP : public ICtlMode {
    Q_OBJECT
public:
    struct LoopPpParams {
        bool isRelative = false;
        bool immediately = false;
        float targetPos = 0, targetPos2 = 0;
        float vel = 0, vel2 = 0;
        float acc = 0, acc2 = 0;
        float dec = 0, dec2 = 0;
    };

    class LoopPPThread : public InnerModeThread<ModeForLoopPP, ModeForPP> {
    public:
        using InnerModeThread::InnerModeThread;
        ~LoopPPThread() override;

    protected:
        void run() override;

    private:
        bool readPosition(int d, int n, int32_t& pos);
    };

    explicit ModeForLoopPP(IMotorControl* control, QObject* parent = nullptr);
    ~ModeForLoopPP() override;

    static LoopPpParams readParams(const QVariantMap& params);

public slots:
    // Returns the result of the first inner start, so a loop that cannot start never shows Run.
    bool start(const QVariantMap& params) override;
    bool update(const QVariantMap& params) override;
    bool stop() override;
    QString name() override;

public:
    bool driveMayBeEnabled() const override;

private:
    bool check(const LoopPpParams& p) const;
    void endThread();

    // Written by the GUI thread only while the loop thread is not running; read by it.
    LoopPpParams m_params;
    uint32_t m_loopCount = 0;
    LoopThreadGate m_gate;
    std::atomic<int> m_halfCycles{0};
    LoopPPThread m_thread;

    friend class LoopPPThread;
    friend struct CtlModeInspector;
};
