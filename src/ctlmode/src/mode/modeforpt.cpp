#include "ctlmode/src/mode/modeforpt.h"

#include <QThread>

#include "ctlmode/src/mode/drivestate.h"
#include "manager/configkeys.h"
#include "veltrona/veltrona.h"

ModeForPT::ModeForPT(IMotorControl* control, QObject* parent) : ICtlMode(control, PT, parent) {}

ModeForPT::PtParams ModeForPT::readParams(const QVariantMap& params) {
    PtParams p;
    p.slope = paramFloat(params, ConfigKey::PtSlope);
    p.targetTor = paramFloat(params, ConfigKey::PtTargetTor);
    return p;
}

bool ModeForPT::check(const PtParams& p) const {
    return checkPositive(p.slope, tr("力矩斜率")) && checkInt16(p.targetTor, tr("目标力矩"));
}

bool ModeForPT::writeProfile(int d, int n, const PtParams& p) {
    const uint8_t D = uint8_t(d), N = uint8_t(n);
    CTL_CALL(veltrona_setOperateMode(D, N, 4, 100), "veltrona_setOperateMode", tr("执行失败"));
    CTL_CALL(veltrona_setSyncCounter(D, N, 0, 100), "veltrona_setSyncCounter", tr("执行失败"));
    CTL_CALL(veltrona_setTorqueSlope(D, N, toUInt32(p.slope), 100), "veltrona_setTorqueSlope",
             tr("执行失败"));
    return true;
}

bool ModeForPT::start(const QVariantMap& params) {
    const int d = deviceIndex(), n = nodeId();
    const PtParams p = readParams(params);
    if (!check(p)) return false;
    if (!writeProfile(d, n, p)) return false;
    if (!prepareSwitchOn(d, n, tr("执行失败(获取状态字失败)"), tr("执行失败(状态字切换失败)"))) return false;
    CTL_CALL(veltrona_setLocalTargetTorque(toInt16(p.targetTor)), "veltrona_setLocalTargetTorque",
             tr("执行失败"));
    CTL_CALL(veltrona_setTargetTorque(uint8_t(d), uint8_t(n), toInt16(p.targetTor), 100),
             "veltrona_setTargetTorque", tr("执行失败"));
    if (!switchTo(d, n, 0x0F, DriveStateOperationEnabled, tr("执行失败(状态字切换失败)"))) return false;
    QThread::msleep(2);
    return true;
}

bool ModeForPT::update(const QVariantMap& params) {
    const int d = deviceIndex(), n = nodeId();
    const PtParams p = readParams(params);
    if (!check(p)) return false;
    if (!writeProfile(d, n, p)) return false;
    CTL_CALL(veltrona_setLocalTargetTorque(toInt16(p.targetTor)), "veltrona_setLocalTargetTorque",
             tr("执行失败"));
    CTL_CALL(veltrona_setTargetTorque(uint8_t(d), uint8_t(n), toInt16(p.targetTor), 100),
             "veltrona_setTargetTorque", tr("执行失败"));
    return switchTo(d, n, 0x0F, DriveStateOperationEnabled, tr("执行失败(状态字切换失败)"));
}

QString ModeForPT::name() {
    return tr("轮廓力矩模式");
}
