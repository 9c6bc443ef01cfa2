#pragma once

#include "ctlmode/src/mode/cyclicnodeprogram.h"
#include "ctlmode/src/mode/cyclicworker.h"
#include "ctlmode/src/mode/ictlmode.h"
#include "ctlmode/src/mode/tickstats.h"
#include "ctlmode/src/mode/trapezoidprofile.h"

// Cyclic synchronous velocity (operating mode 9): a worker ramps the velocity set-point from the drive's
// present velocity to the target with the trapezoid's acceleration and streams it over RPDO 0 (0x60FF).
class ModeForCSV : public ICtlMode {
    Q_OBJECT
public:
    struct CsvParams {
        float targetVel = 0;
        int itpv = 0;
        float acc = 0;
        float dec = 0;
        bool isSync = false;
    };

    // The ramp worker: one set-point per period on absolute deadlines; ends when the sampled velocity
    // is within 100 of the target, after sending the exact target once.
    class CSVThread : public CyclicWorker {
    public:
        CSVThread() = default;
        ~CSVThread() override;

        // Written by the owner only while the thread is not running (before start, after wait).
        int startVel = 0;
        float acc = 0;
        float dec = 0;
        float targetVel = 0;

        // The ramp from startVel to targetVel: its velocity changes with the slope acc and stays at
        // targetVel once there.
        static TrapezoidProfile rampProfile(float startVel, float targetVel, float acc, float dec);

    protected:
        void run() override;
    };

    explicit ModeForCSV(IMotorControl* control, QObject* parent = nullptr);
    ~ModeForCSV() override;

    static CsvParams readParams(const QVariantMap& params);
    TickStats& tickStats() { return m_stats; }
    const CSVThread& worker() const { return m_thread; }

public slots:
    bool start(const QVariantMap& params) override;
    bool update(const QVariantMap& params) override;
    bool stop() override;
    QString name() override;

private:
    bool check(const CsvParams& p) const;
    void startWorker(int d, int n, const CsvParams& p, int32_t startVel);

    CSVThread m_thread;
    TickStats m_stats;
    CyclicNodeProgram m_node;
};
