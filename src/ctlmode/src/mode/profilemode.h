#pragma once

#include <cstdint>

#include "ctlmode/src/mode/ictlmode.h"

// What the profile modes (PP, PV, PT) share: the drive's own profile generator runs the motion. A start
// and an update read and check the parameters before anything is sent, then write the operating mode,
// clear the SYNC counter and write the mode's profile values; a start then prepares the switch-on. The
// target and the enabling that follow are the mode's.
class ProfileMode : public ICtlMode {
    Q_OBJECT
public slots:
    bool start(const QVariantMap& params) final;
    bool update(const QVariantMap& params) final;

protected:
    ProfileMode(IMotorControl* control, int type, QObject* parent, int8_t operateMode);

    // Reads the parameters and runs the checks (each refusal reported); keeps them for the steps below.
    virtual bool takeParams(const QVariantMap& params) = 0;
    // The profile's own objects, after the operating mode and the SYNC counter.
    virtual bool writeProfileValues(int d, int n) = 0;
    // Start: the target and the enabling, once the switch-on is prepared.
    virtual bool startMotion(int d, int n) = 0;
    // Update: the new target, after the profile.
    virtual bool updateMotion(int d, int n) = 0;

private:
    bool writeProfile(int d, int n);

    const int8_t m_operateMode;
};
