#include "ctlmode/src/mode/modeforip.h"

#include "ctlmode/src/mode/iplanstrategy.h"
#include "manager/configkeys.h"

ModeForIP::ModeForIP(IMotorControl* control)
    : PlannedPositionMode(control, IP, QStringLiteral("IP"), 7, 0x60C10120u, true) {}

bool ModeForIP::takeParams(const QVariantMap& params, Timing& timing) {
    const bool trapezoid = paramInt(params, ConfigKey::IpStragety) == IPlanStrategy::Trapezoidal;
    if (trapezoid && !checkWhole(paramDouble(params, ConfigKey::IpTargetPos), tr("目标位置"))) return false;
    return PlannedPositionMode::takeParams(params, timing);
}

QString ModeForIP::name() {
    return tr("插补位置模式");
}
