/*
 * Profile position: takeParams reads and checks the move, and writeProfileValues programs its
 * velocity, acceleration and deceleration. startMotion or updateMotion then put the target on the
 * node and raise the new set-point bit. All steps share m_params, which every takeParams replaces,
 * and each driver call is wrapped in CTL_CALL with the "执行失败" message.
 */
#include "ctlmode/src/mode/modeforpp.h"

#include <QThread>

#include "manager/configkeys.h"
#include "veltrona/veltrona.h"

ModeForPP::ModeForPP(IMotorControl* control, QObject* parent) : ProfileMode(control, PP, parent, 1) {}

ModeForPP::PpParams ModeForPP::readParams(const QVariantMap& params) {
    PpParams p;
    p.isRelative = paramBool(params, ConfigKey::PpIsRelative);
    p.immediately = paramBool(params, ConfigKey::PpIdImediately);
    p.vel = paramDouble(params, ConfigKey::PpVel);
    p.acc = paramDouble(params, ConfigKey::PpAcc);
    p.dec = paramDouble(params, ConfigKey::PpDec);
    p.targetPos = paramDouble(params, ConfigKey::PpTargetPos);
    return p;
}

// Bits combine by OR. Relative and immediate gives 0x0F | 0x40 | 0x20 = 0x6F, while absolute and
// not immediate stays 0x0F.
uint16_t ModeForPP::controlword(const PpParams& p) {
    return uint16_t(0x0F | (p.isRelative ? 0x40 : 0) | (p.immediately ? 0x20 : 0));
}

// m_params holds the new values even when a check refuses them. Velocity, acceleration and
// deceleration must be positive whole numbers. The target need only be whole and within int32, so
// zero and negative positions pass.
bool ModeForPP::takeParams(const QVariantMap& params) {
    m_params = readParams(params);
    const PpParams& p = m_params;
    return checkPositive(p.vel, tr("速度")) && checkWhole(p.vel, tr("速度")) &&
           checkPositive(p.acc, tr("加速度")) && checkWhole(p.acc, tr("加速度")) &&
           checkPositive(p.dec, tr("减速度")) && checkWhole(p.dec, tr("减速度")) &&
           checkInt32(p.targetPos, tr("目标位置")) && checkWhole(p.targetPos, tr("目标位置"));
}

bool ModeForPP::writeProfileValues(int d, int n) {
    const uint8_t D = uint8_t(d), N = uint8_t(n);
    CTL_CALL(veltrona_setProfileVelocity(D, N, toUInt32(m_params.vel), 100), "veltrona_setProfileVelocity",
             tr("执行失败"));
    CTL_CALL(veltrona_setProfileAcceleration(D, N, toUInt32(m_params.acc), 100),
             "veltrona_setProfileAcceleration", tr("执行失败"));
    CTL_CALL(veltrona_setProfileDeceleration(D, N, toUInt32(m_params.dec), 100),
             "veltrona_setProfileDeceleration", tr("执行失败"));
    return true;
}

// These are the library's local copies, written without a node address. The target velocity here
// is the profile velocity.
bool ModeForPP::writeLocalTargets() {
    CTL_CALL(veltrona_setLocalTargetPos(toInt32(m_params.targetPos)), "veltrona_setLocalTargetPos",
             tr("执行失败"));
    CTL_CALL(veltrona_setLocalTargetVelocity(toInt32(m_params.vel)), "veltrona_setLocalTargetVelocity",
             tr("执行失败"));
    return true;
}

// The target goes to the node between the two controlwords, so it is in place before bit 4 rises.
// For an absolute move the node sees 0x0F and then 0x1F.
bool ModeForPP::startMotion(int d, int n) {
    const uint16_t cw = controlword(m_params);
    if (!writeLocalTargets() || !enableOperation(d, n, cw)) return false;
    CTL_CALL(veltrona_setTargetPos(uint8_t(d), uint8_t(n), toInt32(m_params.targetPos), 100),
             "veltrona_setTargetPos", tr("执行失败"));
    // The new set-point: bit 4 rises; it stays set until the next start or update writes cw again.
    return enableOperation(d, n, cw + 0x10);
}

// Writing cw first clears bit 4 that an earlier start or update left set. Writing cw + 0x10
// afterwards is therefore a fresh rising edge that the drive takes as a new set-point. Each
// controlword write is followed by a 2 ms pause.
bool ModeForPP::updateMotion(int d, int n) {
    const uint16_t cw = controlword(m_params);
    markDriveEnabled();
    CTL_CALL(veltrona_setControlword(uint8_t(d), uint8_t(n), cw, 100), "veltrona_setControlword",
             tr("执行失败"));
    QThread::msleep(2);
    if (!writeLocalTargets()) return false;
    CTL_CALL(veltrona_setTargetPos(uint8_t(d), uint8_t(n), toInt32(m_params.targetPos), 100),
             "veltrona_setTargetPos", tr("执行失败"));
    // cw is at most 0x6F, so cw + 0x10 (at most 0x7F) fits the uint16_t.
    CTL_CALL(veltrona_setControlword(uint8_t(d), uint8_t(n), uint16_t(cw + 0x10), 100),
             "veltrona_setControlword", tr("执行失败"));
    QThread::msleep(2);
    return true;
}

QString ModeForPP::name() {
    return tr("轮廓位置模式");
}
