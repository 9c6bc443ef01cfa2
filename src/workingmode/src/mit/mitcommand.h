#pragma once

#include <QMetaType>

// One MIT command: the five set-points and, in the same order (position, velocity, torque, kp, kd), the
// ranges they are scaled from.
struct MitCommand {
    float pos = 0, vel = 0, tor = 0, kp = 0, kd = 0;
    float pMin = 0, pMax = 0;
    float vMin = 0, vMax = 0;
    float tMin = 0, tMax = 0;
    float kpMin = 0, kpMax = 0;
    float kdMin = 0, kdMax = 0;
};

Q_DECLARE_METATYPE(MitCommand)
