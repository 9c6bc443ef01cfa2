#pragma once

#include "ctlmode/src/mode/innermodethread.h"
#include "ctlmode/src/mode/loopmode.h"

class ModeForPP;

// Profile position back and forth between two parameter sets, driven by an inner ModeForPP from a loop
// thread; each half-cycle waits until the actual position is within 100 of its end point.
class ModeForLoopPP : public LoopMode {
    Q_OBJECT
public:
    struct LoopPpParams {
        bool isRelative = false;
        bool immediately = false;
        double targetPos = 0, targetPos2 = 0;
        double vel = 0, vel2 = 0;
        double acc = 0, acc2 = 0;
        double dec = 0, dec2 = 0;
        uint32_t loopCount = 0;  // cycles; 0 runs until stopped
    };

    class LoopPPThread : public InnerModeThread<ModeForLoopPP, ModeForPP> {
    public:
        using InnerModeThread::InnerModeThread;

    protected:
        void runLoop() override;

    private:
        bool readPosition(int d, int n, int32_t& pos);
    };

    explicit ModeForLoopPP(IMotorControl* control, QObject* parent = nullptr);

    static LoopPpParams readParams(const QVariantMap& params);

public slots:
    bool start(const QVariantMap& params) override;
    QString name() override;

private:
    bool check(const LoopPpParams& p) const;

    LoopPpParams m_params;  // written only while the loop thread is not running
    LoopPPThread m_thread;
};
