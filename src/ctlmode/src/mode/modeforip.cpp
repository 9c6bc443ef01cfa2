#include "ctlmode/src/mode/modeforip.h"

ModeForIP::ModeForIP(IMotorControl* control)
    : PlannedPositionMode(control, IP, QStringLiteral("IP"), 7, 0x60C10120u, true) {}

QString ModeForIP::name() {
    return tr("插补位置模式");
}

QString ModeForIP::failText(int step) const {
    switch (step) {
        case StatusWord:
            return tr("执行失败(获取状态字失败)");
        case StateSwitch:
            return tr("执行失败(状态字切换失败)");
        default:
            return tr("执行失败");
    }
}
