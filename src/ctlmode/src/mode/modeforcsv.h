#pragma once

#include "ctlmode/src/mode/cyclicmode.h"
#include "ctlmode/src/mode/paramworker.h"
#include "ctlmode/src/mode/trapezoidprofile.h"

// Cyclic synchronous velocity (operating mode 9): a worker ramps the velocity set-point from the drive's
// present velocity to the target with the trapezoid's acceleration and streams it over RPDO 0 (0x60FF).
class ModeForCSV : public CyclicMode {
    Q_OBJECT
public:
    struct CsvParams {
        double targetVel = 0;
        int itpv = 0;
        double acc = 0;
        double dec = 0;
        bool isSync = false;
    };

    // The ramp worker: one set-point per period on absolute deadlines; ends at the first period past the
    // ramp's end, after sending the exact target once.
    // Its start value is the drive's velocity.
    class CSVThread : public ParamWorker<CsvParams, int32_t> {
    public:
        // The ramp from startVel to targetVel: its velocity changes with the slope acc and stays at
        // targetVel once there.
        static TrapezoidProfile rampProfile(double startVel, double targetVel, double acc, double dec);

    protected:
        void run() override;
    };

    explicit ModeForCSV(IMotorControl* control, QObject* parent = nullptr);

    static CsvParams readParams(const QVariantMap& params);

public slots:
    QString name() override;

protected:
    bool takeParams(const QVariantMap& params, Timing& timing) override;
    bool holdPresentValue(int d, int n) override;
    // While the mode runs: the last set-point sent, which the drive still has queued, else the drive's
    // velocity.
    bool readPresentValue(int d, int n) override;
    void startWorker(int d, int n) override;

private:
    bool readActualVelocity(int d, int n);

    CsvParams m_params;      // of the running or starting ramp
    int32_t m_startVel = 0;  // the velocity the ramp starts from
    CSVThread m_thread;
};
