#include "ctlmode/src/mode/modeforpv.h"

#include <QThread>

#include "ctlmode/src/mode/drivestate.h"
#include "manager/configkeys.h"
#include "veltrona/veltrona.h"

ModeForPV::ModeForPV(IMotorControl* control, QObject* parent) : ICtlMode(control, PV, parent) {}

ModeForPV::PvParams ModeForPV::readParams(const QVariantMap& params) {
    PvParams p;
    p.acc = paramFloat(params, ConfigKey::PvAcc);
    p.dec = paramFloat(params, ConfigKey::PvDec);
    p.targetVel = paramFloat(params, ConfigKey::PvTargetVel);
    return p;
}

bool ModeForPV::check(const PvParams& p) const {
    return checkPositive(p.acc, tr("加速度")) && checkPositive(p.dec, tr("减速度")) &&
           checkInt32(p.targetVel, tr("目标速度"));
}

bool ModeForPV::writeProfile(int d, int n, const PvParams& p) {
    const uint8_t D = uint8_t(d), N = uint8_t(n);
    CTL_CALL(veltrona_setOperateMode(D, N, 3, 100), "veltrona_setOperateMode", tr("执行失败"));
    CTL_CALL(veltrona_setSyncCounter(D, N, 0, 100), "veltrona_setSyncCounter", tr("执行失败"));
    CTL_CALL(veltrona_setProfileAcceleration(D, N, toUInt32(p.acc), 100), "veltrona_setProfileAcceleration",
             tr("执行失败"));
    CTL_CALL(veltrona_setProfileDeceleration(D, N, toUInt32(p.dec), 100), "veltrona_setProfileDeceleration",
             tr("执行失败"));
    return true;
}

bool ModeForPV::start(const QVariantMap& params) {
    const int d = deviceIndex(), n = nodeId();
    const PvParams p = readParams(params);
    if (!check(p)) return false;
    if (!writeProfile(d, n, p)) return false;
    if (!prepareSwitchOn(d, n, tr("执行失败(获取状态字失败)"), tr("执行失败(状态字切换失败)"))) return false;
    QThread::msleep(2);
    CTL_CALL(veltrona_setLocalTargetVelocity(toInt32(p.targetVel)), "veltrona_setLocalTargetVelocity",
             tr("执行失败"));
    CTL_CALL(veltrona_setTargetVelocity(uint8_t(d), uint8_t(n), toInt32(p.targetVel), 100),
             "veltrona_setTargetVelocity", tr("执行失败"));
    return switchTo(d, n, 0x0F, DriveStateOperationEnabled, tr("执行失败(状态字切换失败)"));
}

bool ModeForPV::update(const QVariantMap& params) {
    const int d = deviceIndex(), n = nodeId();
    const PvParams p = readParams(params);
    if (!check(p)) return false;
    if (!writeProfile(d, n, p)) return false;
    CTL_CALL(veltrona_setLocalTargetVelocity(toInt32(p.targetVel)), "veltrona_setLocalTargetVelocity",
             tr("执行失败"));
    CTL_CALL(veltrona_setTargetVelocity(uint8_t(d), uint8_t(n), toInt32(p.targetVel), 100),
             "veltrona_setTargetVelocity", tr("执行失败"));
    if (!switchTo(d, n, 0x0F, DriveStateOperationEnabled, tr("执行失败(状态字切换失败)"))) return false;
    QThread::msleep(2);
    return true;
}

QString ModeForPV::name() {
    return tr("轮廓速度模式");
}
