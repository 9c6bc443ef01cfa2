#pragma once

#include "ctlmode/src/mode/ictlmode.h"

// Profile torque: hands the target torque (per mille of rated torque) to the drive (operating mode 4).
class ModeForPT : public ICtlMode {
    Q_OBJECT
public:
    struct PtParams {
        float slope = 0;
        float targetTor = 0;
    };

    explicit ModeForPT(IMotorControl* control, QObject* parent = nullptr);

    static PtParams readParams(const QVariantMap& params);

public slots:
    bool start(const QVariantMap& params) override;
    bool update(const QVariantMap& params) override;
    QString name() override;

private:
    bool check(const PtParams& p) const;
    bool writeProfile(int d, int n, const PtParams& p);
};
