/*
 * Sets up the planned-position base for cyclic synchronous position and maps each failed setup
 * step or cyclic step to its user message.
 */
#include "ctlmode/src/mode/modeforcsp.h"

#include "ctlmode/src/mode/cyclicnodesetup.h"

ModeForCSP::ModeForCSP(IMotorControl* control)
    : PlannedPositionMode(control, CSP, QStringLiteral("CSP"), 8, 0x607A0020u, false) {}

QString ModeForCSP::name() {
    return tr("同步位置模式");
}

QString ModeForCSP::setupFailText(int step) const {
    switch (step) {
        case CyclicNodeSetup::OperateMode:
            return tr("执行失败(设置操作模式失败)");
        case CyclicNodeSetup::InterpolationPeriod:
            return tr("执行失败(设置插补周期失败)");
        case CyclicNodeSetup::SyncCounter:
            return tr("执行失败(清空同步帧计数失败)");
        case CyclicNodeSetup::RpdoInvalid:
            return tr("执行失败(设置RPDO CobID失败)");
        // Both mapped-count steps, the zeroing and the final count, report the same text.
        case CyclicNodeSetup::MappedCountZero:
        case CyclicNodeSetup::MappedCount:
            return tr("执行失败(设置RPDO最大映射数量失败)");
        case CyclicNodeSetup::TransmitType:
            return tr("执行失败(设置RPDO传输类型失败)");
        case CyclicNodeSetup::Mapping:
            return tr("执行失败(设置RPDO映射地址失败)");
        case CyclicNodeSetup::NmtReset:
            return tr("执行失败(重置节点状态失败)");
        case CyclicNodeSetup::NmtStart:
            return tr("执行失败(切换从节点状态失败)");
        case CyclicNodeSetup::RpdoValid:
            return tr("执行失败(有效RPDOCobid失败)");
        // Any setup step not listed gets the plain failure text.
        default:
            return tr("执行失败");
    }
}

// Only the actual-position, target-position and actual-velocity steps have their own texts; any
// other step gets the plain one.
QString ModeForCSP::stepFailText(Step step) const {
    switch (step) {
        case ActualPos:
            return tr("执行失败(获取实际位置失败)");
        case TargetPos:
            return tr("执行失败(设置目标位置失败)");
        case ActualVel:
            return tr("执行失败(获取实际速度失败)");
        default:
            return tr("执行失败");
    }
}
