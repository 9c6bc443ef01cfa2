#pragma once

#include "ctlmode/src/mode/plannedpositionmode.h"

// Cyclic synchronous position (operating mode 8): RPDO 0 carries the target position 0x607A.
class ModeForCSP : public PlannedPositionMode {
    Q_OBJECT
public:
    explicit ModeForCSP(IMotorControl* control);

public slots:
    QString name() override;

protected:
    // The trapezoid's target is the last set-point the drive gets, in whole counts: a fraction is refused
    // before the plan's own checks.
    bool takeParams(const QVariantMap& params, Timing& timing) override;
    QString setupFailText(int step) const override;
    QString stepFailText(Step step) const override;
};
