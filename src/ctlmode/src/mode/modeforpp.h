#pragma once

#include "ctlmode/src/mode/profilemode.h"

// Profile position: hands the target to the drive's own profile generator (operating mode 1).
class ModeForPP : public ProfileMode {
    Q_OBJECT
public:
    struct PpParams {
        bool isRelative = false;
        bool immediately = false;
        double vel = 0;
        double acc = 0;
        double dec = 0;
        double targetPos = 0;
    };

    explicit ModeForPP(IMotorControl* control, QObject* parent = nullptr);

    static PpParams readParams(const QVariantMap& params);
    // The profile-position controlword: 0x0F, + 0x40 relative, + 0x20 change immediately.
    static uint16_t controlword(const PpParams& p);

public slots:
    QString name() override;

protected:
    bool takeParams(const QVariantMap& params) override;
    // Profile velocity, acceleration and deceleration.
    bool writeProfileValues(int d, int n) override;
    // Local targets, the profile-position controlword, the target position, then the controlword with
    // bit 4 (new set-point).
    bool startMotion(int d, int n) override;
    // The same steps with the controlwords written straight away: the drive runs already.
    bool updateMotion(int d, int n) override;

private:
    // The local target position and velocity.
    bool writeLocalTargets();

    PpParams m_params;  // of the running or starting move
};
