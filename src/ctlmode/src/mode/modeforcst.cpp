/*
 * Cyclic torque ramp. takeParams checks and stores the parameters. holdPresentValue or
 * readPresentValue sets m_startTor. startWorker copies both into the worker and launches it. The
 * worker sends one linearly ramped 16-bit set-point per period and, if the ramp runs to its end,
 * sends the exact target once more.
 */
#include "ctlmode/src/mode/modeforcst.h"

#include <algorithm>
#include <cmath>

#include "ctlmode/src/mode/cyclicnodesetup.h"
#include "ctlmode/src/mode/setpointframe.h"
#include "manager/configkeys.h"
#include "veltrona/veltrona.h"

// The ramp moves |slope| per second. Example: from 0 toward 300 at slope 100, elapsed 1500 ms
// gives step 150 and a set-point of 150; at 4000 ms the step is 400 and the result is clamped to
// 300. When start equals target, rising is false and max() returns the target.
int32_t ModeForCST::CSTThread::setpointAt(float startTor, float targetTor, double slope, int64_t elapsedMs) {
    const bool rising = targetTor - startTor > 0;
    const float step = float(std::fabs(slope) * double(elapsedMs) / 1000.0);
    // Never past the target, however late the tick.
    return int32_t(rising ? std::min(startTor + step, targetTor) : std::max(startTor - step, targetTor));
}

void ModeForCST::CSTThread::run() {
    const CstParams p = params;
    const float from = startValue;
    // The ramp's length in ms. Example: from 0 to 300 at slope 100 gives 3000 ms. takeParams has
    // rejected slopes that are not positive, so there is no division by zero.
    const int64_t rampMs = int64_t(std::fabs(double(p.targetTor - from) / double(p.slope) * 1000.0));
    const int d = deviceIndex(), n = nodeId();
    // Each set-point is written to the local copy, sent over RPDO 0, followed by a SYNC when
    // isSync is set, and recorded with acceleration 0.
    const auto send = [&](int16_t setpoint) {
        veltrona_setLocalTargetTorque(setpoint);
        sendSetpoint16(d, n, setpoint);
        if (p.isSync) sendSync(d);
        recordSetpoint(setpoint, 0);
    };
    const bool ranToEnd = runTicks(p.itpv, [&](int64_t planMs) {
        // Only the low 16 bits are sent. Both ends of the ramp lie within int16 (the drive's
        // torque, and a target checked by checkInt16), so every value in between passes unchanged.
        send(int16_t(uint16_t(uint32_t(setpointAt(from, p.targetTor, p.slope, planMs)) & 0xFFFFu)));
        // Ticking goes on while the next tick still falls inside the ramp. With itpv 10 and rampMs
        // 3000, the tick at 2990 continues (3000 <= 3000) and the tick at 3000 is the last (3010 >
        // 3000).
        return planMs + p.itpv <= rampMs;
    });
    // Only a ramp that ran to its end sends the exact target once more. The target is whole and
    // within int16, so the cast keeps it.
    if (ranToEnd) send(int16_t(p.targetTor));
}

ModeForCST::ModeForCST(IMotorControl* control, QObject* parent)
    : CyclicMode(control, CST, parent, 10, {0x60710010u}, &m_thread) {}

ModeForCST::CstParams ModeForCST::readParams(const QVariantMap& params) {
    CstParams p;
    p.targetTor = paramFloat(params, ConfigKey::CstTargetTor);
    p.itpv = paramInt(params, ConfigKey::CstItpv);
    p.slope = paramDouble(params, ConfigKey::CstSlope);
    p.isSync = paramBool(params, ConfigKey::CstIsSync);
    return p;
}

bool ModeForCST::takeParams(const QVariantMap& params, Timing& timing) {
    // The checks short-circuit, so only the first failing one reports. checkWhole is needed
    // because the target is sent as an integer.
    const CstParams p = readParams(params);
    if (!(checkPeriod(p.itpv) && checkPositive(p.slope, tr("力矩斜率")) &&
          checkInt16(p.targetTor, tr("目标力矩")) && checkWhole(p.targetTor, tr("目标力矩"))))
        return false;
    m_params = p;
    // Hands the period and the sync flag to the base.
    timing = {p.itpv, p.isSync};
    return true;
}

bool ModeForCST::holdPresentValue(int d, int n) {
    const uint8_t D = uint8_t(d), N = uint8_t(n);
    m_thread.forgetSetpoint();  // a new run starts from the drive's torque
    // The drive's torque is read and then written back as both the local and the drive's target,
    // so the drive holds its present torque before the ramp begins. Each CTL_CALL names the call
    // and the text for its failure.
    CTL_CALL(veltrona_getActualTorque(D, N, &m_startTor, 100), "veltrona_getActualTorque",
             tr("执行失败(获取实际力矩失败!)"));
    veltrona_setLocalTargetTorque(m_startTor);
    CTL_CALL(veltrona_setTargetTorque(D, N, m_startTor, 100), "veltrona_setTargetTorque",
             tr("执行失败(设置目标力矩失败!)"));
    return true;
}

bool ModeForCST::readPresentValue(int d, int n) {
    const CyclicWorker::Setpoint last = m_thread.lastSetpoint();
    if (last.valid) {
        // The last sent value stands between two int16 ends, so the narrowing keeps it.
        m_startTor = int16_t(last.value);
        return true;
    }
    CTL_CALL(veltrona_getActualTorque(uint8_t(d), uint8_t(n), &m_startTor, 100), "veltrona_getActualTorque",
             tr("执行失败"));
    return true;
}

void ModeForCST::startWorker(int d, int n) {
    m_thread.params = m_params;
    m_thread.startValue = float(m_startTor);
    launch(m_thread, d, n);
}

// Unlike CSP, the zeroing and the final setting of the mapped count have separate messages here.
QString ModeForCST::setupFailText(int step) const {
    switch (step) {
        case CyclicNodeSetup::OperateMode:
            return tr("执行失败(设置操作模式失败!)");
        case CyclicNodeSetup::InterpolationPeriod:
            return tr("执行失败(设置插补周期失败!)");
        case CyclicNodeSetup::SyncCounter:
            return tr("执行失败(清除同步帧计数失败!)");
        case CyclicNodeSetup::RpdoInvalid:
            return tr("执行失败(无效化RPDO COBID失败!)");
        case CyclicNodeSetup::MappedCountZero:
            return tr("执行失败(设置最大映射数量失败!)");
        case CyclicNodeSetup::TransmitType:
            return tr("执行失败(设置传输类型失败!)");
        case CyclicNodeSetup::Mapping:
            return tr("执行失败(设置RPDO映射地址失败!)");
        case CyclicNodeSetup::MappedCount:
            return tr("执行失败(设置RPDO最大映射数量失败!)");
        case CyclicNodeSetup::NmtReset:
            return tr("执行失败(重置从节点状态失败!)");
        case CyclicNodeSetup::NmtStart:
            return tr("执行失败(切换从节点状态失败!)");
        case CyclicNodeSetup::RpdoValid:
            return tr("执行失败(有效化RPDO COBID失败!)");
        default:
            return tr("执行失败");
    }
}

QString ModeForCST::name() {
    return tr("同步力矩模式");
}
