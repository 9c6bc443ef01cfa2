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
    QString setupFailText(int step) const override;
    QString stepFailText(Step step) const override;
};
