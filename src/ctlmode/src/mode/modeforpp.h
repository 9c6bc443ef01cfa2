#pragma once

#include "ctlmode/src/mode/ictlmode.h"

// Profile position: hands the target to the drive's own profile generator (operating mode 1).
class ModeForPP : public ICtlMode {
    Q_OBJECT
public:
    struct PpParams {
        bool isRelative = false;
        bool immediately = false;
        float vel = 0;
        float acc = 0;
        float dec = 0;
        float targetPos = 0;
    };

    explicit ModeForPP(IMotorControl* control, QObject* parent = nullptr);

    static PpParams readParams(const QVariantMap& params);
    // The profile-position controlword: 0x0F, + 0x40 relative, + 0x20 change immediately.
    static uint16_t controlword(const PpParams& p);

public slots:
    bool start(const QVariantMap& params) override;
    bool update(const QVariantMap& params) override;
    QString name() override;

private:
    bool check(const PpParams& p) const;
    bool writeProfile(int d, int n, const PpParams& p);
};
