/*
 * Profile velocity: takeParams reads and checks acceleration, deceleration and target velocity.
 * writeProfileValues programs the acceleration and deceleration. startMotion and updateMotion
 * write the target velocity locally and to the node, then enable operation with 0x0F. The inner
 * mode of the PV loop is driven through these same steps.
 */
#include "ctlmode/src/mode/modeforpv.h"

#include <QThread>

#include "manager/configkeys.h"
#include "veltrona/veltrona.h"

ModeForPV::ModeForPV(IMotorControl* control, QObject* parent) : ProfileMode(control, PV, parent, 3) {}

ModeForPV::PvParams ModeForPV::readParams(const QVariantMap& params) {
    PvParams p;
    p.acc = paramDouble(params, ConfigKey::PvAcc);
    p.dec = paramDouble(params, ConfigKey::PvDec);
    p.targetVel = paramDouble(params, ConfigKey::PvTargetVel);
    return p;
}

// m_params is replaced even when refused. Acceleration and deceleration must be positive whole
// numbers; the velocity need only be whole and within int32, so reverse and zero velocities pass.
bool ModeForPV::takeParams(const QVariantMap& params) {
    m_params = readParams(params);
    const PvParams& p = m_params;
    return checkPositive(p.acc, tr("加速度")) && checkWhole(p.acc, tr("加速度")) &&
           checkPositive(p.dec, tr("减速度")) && checkWhole(p.dec, tr("减速度")) &&
           checkInt32(p.targetVel, tr("目标速度")) && checkWhole(p.targetVel, tr("目标速度"));
}

bool ModeForPV::writeProfileValues(int d, int n) {
    const uint8_t D = uint8_t(d), N = uint8_t(n);
    CTL_CALL(veltrona_setProfileAcceleration(D, N, toUInt32(m_params.acc), 100),
             "veltrona_setProfileAcceleration", tr("执行失败"));
    CTL_CALL(veltrona_setProfileDeceleration(D, N, toUInt32(m_params.dec), 100),
             "veltrona_setProfileDeceleration", tr("执行失败"));
    return true;
}

// The same int32 value goes to the local copy first and then to the node.
bool ModeForPV::writeTarget(int d, int n) {
    const int32_t v = toInt32(m_params.targetVel);
    CTL_CALL(veltrona_setLocalTargetVelocity(v), "veltrona_setLocalTargetVelocity", tr("执行失败"));
    CTL_CALL(veltrona_setTargetVelocity(uint8_t(d), uint8_t(n), v, 100), "veltrona_setTargetVelocity",
             tr("执行失败"));
    return true;
}

// Start and update differ only in where the 2 ms pause falls: here it comes before the target, and
// in an update it comes after enabling.
bool ModeForPV::startMotion(int d, int n) {
    QThread::msleep(2);
    return writeTarget(d, n) && enableOperation(d, n, 0x0F);
}

bool ModeForPV::updateMotion(int d, int n) {
    if (!writeTarget(d, n) || !enableOperation(d, n, 0x0F)) return false;
    QThread::msleep(2);
    return true;
}

QString ModeForPV::name() {
    return tr("轮廓速度模式");
}
