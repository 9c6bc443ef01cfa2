/*
 * Sets up the planned-position base for interpolated position and gives its name.
 */
#include "ctlmode/src/mode/modeforip.h"

ModeForIP::ModeForIP(IMotorControl* control)
    : PlannedPositionMode(control, IP, QStringLiteral("IP"), 7, 0x60C10120u, true) {}

QString ModeForIP::name() {
    return tr("插补位置模式");
}
