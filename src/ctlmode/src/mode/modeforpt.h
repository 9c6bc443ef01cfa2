#pragma once

#include "ctlmode/src/mode/profilemode.h"

// Profile torque: hands the target torque (per mille of rated torque) to the drive (operating mode 4).
class ModeForPT : public ProfileMode {
    Q_OBJECT
public:
    struct PtParams {
        double slope = 0;
        float targetTor = 0;
    };

    explicit ModeForPT(IMotorControl* control, QObject* parent = nullptr);

    static PtParams readParams(const QVariantMap& params);

public slots:
    QString name() override;

protected:
    bool takeParams(const QVariantMap& params) override;
    // The torque slope.
    bool writeProfileValues(int d, int n) override;
    // The target torque, "operation enabled" (0x0F), then a 2 ms pause.
    bool startMotion(int d, int n) override;
    // The target torque and "operation enabled" again.
    bool updateMotion(int d, int n) override;

private:
    // The target torque, local and on the node.
    bool writeTarget(int d, int n);

    PtParams m_params;  // of the running or starting motion
};
