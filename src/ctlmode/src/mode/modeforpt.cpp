/*
 * Profile torque: takeParams reads and checks the torque slope and the target torque.
 * writeProfileValues programs the slope. startMotion and updateMotion write the target torque
 * locally and to the node, then enable operation with 0x0F; no set-point bit is used.
 */
#include "ctlmode/src/mode/modeforpt.h"

#include <QThread>

#include "manager/configkeys.h"
#include "veltrona/veltrona.h"

ModeForPT::ModeForPT(IMotorControl* control, QObject* parent) : ProfileMode(control, PT, parent, 4) {}

ModeForPT::PtParams ModeForPT::readParams(const QVariantMap& params) {
    PtParams p;
    p.slope = paramDouble(params, ConfigKey::PtSlope);
    p.targetTor = paramFloat(params, ConfigKey::PtTargetTor);
    return p;
}

// m_params is replaced even when refused. The slope must be positive and whole; the torque must be
// whole and within int16, so negative torques pass.
bool ModeForPT::takeParams(const QVariantMap& params) {
    m_params = readParams(params);
    return checkPositive(m_params.slope, tr("力矩斜率")) && checkWhole(m_params.slope, tr("力矩斜率")) &&
           checkInt16(m_params.targetTor, tr("目标力矩")) && checkWhole(m_params.targetTor, tr("目标力矩"));
}

bool ModeForPT::writeProfileValues(int d, int n) {
    CTL_CALL(veltrona_setTorqueSlope(uint8_t(d), uint8_t(n), toUInt32(m_params.slope), 100),
             "veltrona_setTorqueSlope", tr("执行失败"));
    return true;
}

// The same int16 value goes to the local copy first and then to the node.
bool ModeForPT::writeTarget(int d, int n) {
    const int16_t t = toInt16(m_params.targetTor);
    CTL_CALL(veltrona_setLocalTargetTorque(t), "veltrona_setLocalTargetTorque", tr("执行失败"));
    CTL_CALL(veltrona_setTargetTorque(uint8_t(d), uint8_t(n), t, 100), "veltrona_setTargetTorque",
             tr("执行失败"));
    return true;
}

// Only the start pauses 2 ms after enabling; an update returns at once.
bool ModeForPT::startMotion(int d, int n) {
    if (!writeTarget(d, n) || !enableOperation(d, n, 0x0F)) return false;
    QThread::msleep(2);
    return true;
}

bool ModeForPT::updateMotion(int d, int n) {
    return writeTarget(d, n) && enableOperation(d, n, 0x0F);
}

QString ModeForPT::name() {
    return tr("轮廓力矩模式");
}
