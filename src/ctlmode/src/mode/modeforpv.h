#pragma once

#include "ctlmode/src/mode/ictlmode.h"

// Profile velocity: hands the target velocity to the drive's profile generator (operating mode 3).
class ModeForPV : public ICtlMode {
    Q_OBJECT
public:
    struct PvParams {
        float acc = 0;
        float dec = 0;
        float targetVel = 0;
    };

    explicit ModeForPV(IMotorControl* control, QObject* parent = nullptr);

    static PvParams readParams(const QVariantMap& params);

public slots:
    bool start(const QVariantMap& params) override;
    bool update(const QVariantMap& params) override;
    QString name() override;

private:
    bool check(const PvParams& p) const;
    bool writeProfile(int d, int n, const PvParams& p);
};
