#pragma once

#include "ctlmode/src/mode/cyclicmode.h"
#include "ctlmode/src/mode/paramworker.h"

// Cyclic synchronous torque (operating mode 10): a worker ramps the torque set-point (per mille) from the
// drive's present torque to the target with the slope and streams it over RPDO 0 (0x6071, 16 bits).
class ModeForCST : public CyclicMode {
    Q_OBJECT
public:
    struct CstParams {
        float targetTor = 0;
        int itpv = 0;
        double slope = 0;
        bool isSync = false;
    };

    // The ramp worker: one set-point per period on absolute deadlines; a ramp that runs to its end sends
    // the exact target once more after its event loop.
    // Its start value is the drive's torque.
    class CSTThread : public ParamWorker<CstParams, float> {
    public:
        // The set-point `elapsedMs` into the ramp, truncated toward zero.
        static int32_t setpointAt(float startTor, float targetTor, double slope, int64_t elapsedMs);

    protected:
        void run() override;
    };

    explicit ModeForCST(IMotorControl* control, QObject* parent = nullptr);

    static CstParams readParams(const QVariantMap& params);

public slots:
    QString name() override;

protected:
    bool takeParams(const QVariantMap& params, Timing& timing) override;
    bool holdPresentValue(int d, int n) override;
    // While the mode runs: the last set-point sent, which the drive still has queued, else the drive's
    // torque.
    bool readPresentValue(int d, int n) override;
    void startWorker(int d, int n) override;
    QString setupFailText(int step) const override;

private:
    CstParams m_params;      // of the running or starting ramp
    int16_t m_startTor = 0;  // the torque the ramp starts from
    CSTThread m_thread;
};
