#include "ctlmode/src/mode/modeforpp.h"

#include <QThread>

#include "ctlmode/src/mode/drivestate.h"
#include "manager/applog.h"
#include "manager/configkeys.h"
#include "veltrona/veltrona.h"

ModeForPP::ModeForPP(IMotorControl* control, QObject* parent) : ICtlMode(control, PP, parent) {}

ModeForPP::PpParams ModeForPP::readParams(const QVariantMap& params) {
    PpParams p;
    p.isRelative = paramBool(params, ConfigKey::PpIsRelative);
    p.immediately = paramBool(params, ConfigKey::PpIdImediately);
    p.vel = paramFloat(params, ConfigKey::PpVel);
    p.acc = paramFloat(params, ConfigKey::PpAcc);
    p.dec = paramFloat(params, ConfigKey::PpDec);
    p.targetPos = paramFloat(params, ConfigKey::PpTargetPos);
    return p;
}

uint16_t ModeForPP::controlword(const PpParams& p) {
    return uint16_t(0x0F | (p.isRelative ? 0x40 : 0) | (p.immediately ? 0x20 : 0));
}

bool ModeForPP::check(const PpParams& p) const {
    return checkPositive(p.vel, tr("速度")) && checkPositive(p.acc, tr("加速度")) &&
           checkPositive(p.dec, tr("减速度")) && checkInt32(p.targetPos, tr("目标位置"));
}

bool ModeForPP::writeProfile(int d, int n, const PpParams& p) {
    const uint8_t D = uint8_t(d), N = uint8_t(n);
    CTL_CALL(veltrona_setOperateMode(D, N, 1, 100), "veltrona_setOperateMode", tr("执行失败"));
    CTL_CALL(veltrona_setSyncCounter(D, N, 0, 100), "veltrona_setSyncCounter", tr("执行失败"));
    CTL_CALL(veltrona_setProfileVelocity(D, N, toUInt32(p.vel), 100), "veltrona_setProfileVelocity",
             tr("执行失败"));
    CTL_CALL(veltrona_setProfileAcceleration(D, N, toUInt32(p.acc), 100), "veltrona_setProfileAcceleration",
             tr("执行失败"));
    CTL_CALL(veltrona_setProfileDeceleration(D, N, toUInt32(p.dec), 100), "veltrona_setProfileDeceleration",
             tr("执行失败"));
    return true;
}

bool ModeForPP::start(const QVariantMap& params) {
    const int d = deviceIndex(), n = nodeId();
    const PpParams p = readParams(params);
    if (!check(p)) return false;
    const uint16_t cw = controlword(p);
    if (!writeProfile(d, n, p)) return false;
    if (!prepareSwitchOn(d, n, tr("执行失败(获取状态字失败)"), tr("执行失败(状态字切换失败)"))) return false;
    CTL_CALL(veltrona_setLocalTargetPos(toInt32(p.targetPos)), "veltrona_setLocalTargetPos", tr("执行失败"));
    CTL_CALL(veltrona_setLocalTargetVelocity(toInt32(p.vel)), "veltrona_setLocalTargetVelocity",
             tr("执行失败"));
    if (!switchTo(d, n, cw, DriveStateOperationEnabled, tr("执行失败(状态字切换失败)"))) return false;
    CTL_CALL(veltrona_setTargetPos(uint8_t(d), uint8_t(n), toInt32(p.targetPos), 100),
             "veltrona_setTargetPos", tr("执行失败"));
    // The new set-point: bit 4 rises; it stays set until the next start or update writes cw again.
    return switchTo(d, n, cw + 0x10, DriveStateOperationEnabled, tr("执行失败(状态字切换失败)"));
}

bool ModeForPP::update(const QVariantMap& params) {
    const int d = deviceIndex(), n = nodeId();
    const PpParams p = readParams(params);
    if (!check(p)) return false;
    const uint16_t cw = controlword(p);
    if (!writeProfile(d, n, p)) return false;
    markDriveEnabled();
    CTL_CALL(veltrona_setControlword(uint8_t(d), uint8_t(n), cw, 100), "veltrona_setControlword",
             tr("执行失败"));
    QThread::msleep(2);
    CTL_CALL(veltrona_setLocalTargetPos(toInt32(p.targetPos)), "veltrona_setLocalTargetPos", tr("执行失败"));
    CTL_CALL(veltrona_setLocalTargetVelocity(toInt32(p.vel)), "veltrona_setLocalTargetVelocity",
             tr("执行失败"));
    CTL_CALL(veltrona_setTargetPos(uint8_t(d), uint8_t(n), toInt32(p.targetPos), 100),
             "veltrona_setTargetPos", tr("执行失败"));
    CTL_CALL(veltrona_setControlword(uint8_t(d), uint8_t(n), uint16_t(cw + 0x10), 100),
             "veltrona_setControlword", tr("执行失败"));
    QThread::msleep(2);
    return true;
}

QString ModeForPP::name() {
    return tr("轮廓位置模式");
}
