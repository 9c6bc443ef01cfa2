/*
 * Runs the shared start and update sequences of the profile modes as chains of &&, so the first
 * failing step ends the sequence. Nothing after that step is sent. Every sequence writes the
 * operating mode and a SYNC counter of 0 before the mode's own values.
 */
#include "ctlmode/src/mode/profilemode.h"

#include "veltrona/veltrona.h"

ProfileMode::ProfileMode(IMotorControl* control, int type, QObject* parent, int8_t operateMode)
    : ICtlMode(control, type, parent), m_operateMode(operateMode) {}

bool ProfileMode::start(const QVariantMap& params) {
    const int d = deviceIndex(), n = nodeId();
    return takeParams(params) && writeProfile(d, n) && prepareSwitchOn(d, n) && startMotion(d, n);
}

bool ProfileMode::update(const QVariantMap& params) {
    const int d = deviceIndex(), n = nodeId();
    return takeParams(params) && writeProfile(d, n) && updateMotion(d, n);
}

bool ProfileMode::writeProfile(int d, int n) {
    const uint8_t D = uint8_t(d), N = uint8_t(n);
    CTL_CALL(veltrona_setOperateMode(D, N, m_operateMode, 100), "veltrona_setOperateMode", tr("执行失败"));
    CTL_CALL(veltrona_setSyncCounter(D, N, 0, 100), "veltrona_setSyncCounter", tr("执行失败"));
    return writeProfileValues(d, n);
}
