#pragma once

#include <QMetaType>

#include "product/src/mitranges.h"

// One MIT command: the five set-points (position, velocity, torque, kp, kd) and the ranges they are
// scaled from, which it carries as the inherited range fields (pMin ... kdMax).
struct MitCommand : MitRangeValues {
    float pos = 0, vel = 0, tor = 0, kp = 0, kd = 0;

    void setRanges(const MitRangeValues& ranges) { static_cast<MitRangeValues&>(*this) = ranges; }
};

Q_DECLARE_METATYPE(MitCommand)
