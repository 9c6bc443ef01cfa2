#pragma once

#include "ctlmode/src/mode/cyclicnodeprogram.h"
#include "ctlmode/src/mode/cyclicworker.h"
#include "ctlmode/src/mode/ictlmode.h"
#include "ctlmode/src/mode/tickstats.h"

// Cyclic synchronous torque (operating mode 10): a worker ramps the torque set-point (per mille) from the
// drive's present torque to the target with the slope and streams it over RPDO 0 (0x6071, 16 bits).
class ModeForCST : public ICtlMode {
    Q_OBJECT
public:
    struct CstParams {
        float targetTor = 0;
        int itpv = 0;
        float slope = 0;
        bool isSync = false;
    };

    // The ramp worker: one set-point per period on absolute deadlines; a ramp that runs to its end sends
    // the exact target once more after its event loop.
    class CSTThread : public CyclicWorker {
    public:
        CSTThread() = default;
        ~CSTThread() override;

        // Written by the owner only while the thread is not running (before start, after wait).
        float startTor = 0;
        float slope = 0;
        float targetTor = 0;

        // The set-point `elapsedMs` into the ramp, truncated toward zero.
        static int32_t setpointAt(float startTor, float targetTor, float slope, int64_t elapsedMs);

    protected:
        void run() override;
    };

    explicit ModeForCST(IMotorControl* control, QObject* parent = nullptr);
    ~ModeForCST() override;

    static CstParams readParams(const QVariantMap& params);
    TickStats& tickStats() { return m_stats; }
    const CSTThread& worker() const { return m_thread; }

public slots:
    bool start(const QVariantMap& params) override;
    bool update(const QVariantMap& params) override;
    bool stop() override;
    QString name() override;

private:
    bool check(const CstParams& p) const;
    void startWorker(int d, int n, const CstParams& p, int16_t startTor);

    CSTThread m_thread;
    TickStats m_stats;
    CyclicNodeProgram m_node;
};
