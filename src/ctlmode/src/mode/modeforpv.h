#pragma once

#include "ctlmode/src/mode/profilemode.h"

// Profile velocity: hands the target velocity to the drive's profile generator (operating mode 3).
class ModeForPV : public ProfileMode {
    Q_OBJECT
public:
    struct PvParams {
        double acc = 0;
        double dec = 0;
        double targetVel = 0;
    };

    explicit ModeForPV(IMotorControl* control, QObject* parent = nullptr);

    static PvParams readParams(const QVariantMap& params);

public slots:
    QString name() override;

protected:
    bool takeParams(const QVariantMap& params) override;
    // Profile acceleration and deceleration.
    bool writeProfileValues(int d, int n) override;
    // A 2 ms pause, the target velocity, then "operation enabled" (0x0F).
    bool startMotion(int d, int n) override;
    // The target velocity, "operation enabled" again, then a 2 ms pause.
    bool updateMotion(int d, int n) override;

private:
    // The target velocity, local and on the node.
    bool writeTarget(int d, int n);

    PvParams m_params;  // of the running or starting motion
};
