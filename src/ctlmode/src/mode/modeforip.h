#pragma once

#include "ctlmode/src/mode/plannedpositionmode.h"

// Interpolated position (operating mode 7): RPDO 0 carries the interpolation data record 0x60C1 sub 1;
// the local target is written first and controlword 0x1F follows the enabling.
class ModeForIP : public PlannedPositionMode {
    Q_OBJECT
public:
    explicit ModeForIP(IMotorControl* control);

public slots:
    QString name() override;
};
