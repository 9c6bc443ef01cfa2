#include "ctlmode/src/mode/modeforcst.h"

#include <algorithm>
#include <cmath>

#include "ctlmode/src/mode/cyclicnodesetup.h"
#include "ctlmode/src/mode/deadlineticker.h"
#include "ctlmode/src/mode/drivestate.h"
#include "ctlmode/src/mode/planclock.h"
#include "ctlmode/src/mode/setpointframe.h"
#include "manager/configkeys.h"
#include "veltrona/veltrona.h"

ModeForCST::CSTThread::~CSTThread() {
    stop();
}

int32_t ModeForCST::CSTThread::setpointAt(float startTor, float targetTor, float slope, int64_t elapsedMs) {
    const bool rising = targetTor - startTor > 0;
    const float step = std::fabs(slope) * float(elapsedMs) / 1000.0f;
    // Never past the target, however late the tick.
    return int32_t(rising ? std::min(startTor + step, targetTor) : std::max(startTor - step, targetTor));
}

void ModeForCST::CSTThread::run() {
    const float delta = targetTor - startTor;
    const int64_t rampMs = int64_t(std::fabs(double(delta) / double(slope) * 1000.0));
    const int d = deviceIndex(), n = nodeId();
    const float from = startTor, to = targetTor, k = slope;
    const bool sync = isSync;
    const int period = itpv;
    bool ranToEnd = false;
    PlanClock clock(period);
    DeadlineTicker ticker;
    const bool started = ticker.start(
        period,
        [&](int64_t elapsedMs) {
            const int64_t planMs = clock.advance(elapsedMs);
            const int16_t c = int16_t(uint16_t(uint32_t(setpointAt(from, to, k, planMs)) & 0xFFFFu));
            veltrona_setLocalTargetTorque(c);
            sendSetpoint16(d, n, c);
            if (sync) sendSync(d);
            if (planMs + period > rampMs) {
                ranToEnd = true;
                ticker.stop();
                quit();
            }
        },
        stats);
    if (started) exec();
    if (ranToEnd) {
        const int16_t t = int16_t(to);
        veltrona_setLocalTargetTorque(t);
        sendSetpoint16(d, n, t);
        if (sync) sendSync(d);
    }
}

ModeForCST::ModeForCST(IMotorControl* control, QObject* parent) : ICtlMode(control, CST, parent) {}

ModeForCST::~ModeForCST() {
    m_thread.stop();
}

ModeForCST::CstParams ModeForCST::readParams(const QVariantMap& params) {
    CstParams p;
    p.targetTor = paramFloat(params, ConfigKey::CstTargetTor);
    p.itpv = paramInt(params, ConfigKey::CstItpv);
    p.slope = paramFloat(params, ConfigKey::CstSlope);
    p.isSync = paramBool(params, ConfigKey::CstIsSync);
    return p;
}

bool ModeForCST::check(const CstParams& p) const {
    return checkPeriod(p.itpv) && checkPositive(p.slope, tr("力矩斜率")) &&
           checkInt16(p.targetTor, tr("目标力矩"));
}

void ModeForCST::startWorker(int d, int n, const CstParams& p, int16_t startTor) {
    m_thread.startTor = float(startTor);
    m_thread.slope = p.slope;
    m_thread.targetTor = p.targetTor;
    m_thread.itpv = p.itpv;
    m_thread.isSync = p.isSync;
    m_thread.stats = &m_stats;
    m_thread.start(d, n);
}

namespace {

QString setupText(int step) {
    switch (step) {
        case CyclicNodeSetup::OperateMode:
            return ModeForCST::tr("执行失败(设置操作模式失败!)");
        case CyclicNodeSetup::InterpolationPeriod:
            return ModeForCST::tr("执行失败(设置插补周期失败!)");
        case CyclicNodeSetup::SyncCounter:
            return ModeForCST::tr("执行失败(清除同步帧计数失败!)");
        case CyclicNodeSetup::RpdoInvalid:
            return ModeForCST::tr("执行失败(无效化RPDO COBID失败!)");
        case CyclicNodeSetup::MappedCountZero:
            return ModeForCST::tr("执行失败(设置最大映射数量失败!)");
        case CyclicNodeSetup::TransmitType:
            return ModeForCST::tr("执行失败(设置传输类型失败!)");
        case CyclicNodeSetup::Mapping:
            return ModeForCST::tr("执行失败(设置RPDO映射地址失败!)");
        case CyclicNodeSetup::MappedCount:
            return ModeForCST::tr("执行失败(设置RPDO最大映射数量失败!)");
        case CyclicNodeSetup::NmtReset:
            return ModeForCST::tr("执行失败(重置从节点状态失败!)");
        case CyclicNodeSetup::NmtStart:
            return ModeForCST::tr("执行失败(切换从节点状态失败!)");
        case CyclicNodeSetup::RpdoValid:
            return ModeForCST::tr("执行失败(有效化RPDO COBID失败!)");
        default:
            return ModeForCST::tr("执行失败");
    }
}

}  // namespace

bool ModeForCST::start(const QVariantMap& params) {
    const int d = deviceIndex(), n = nodeId();
    const uint8_t D = uint8_t(d), N = uint8_t(n);
    const CstParams p = readParams(params);
    if (!check(p)) return false;
    m_thread.stop();

    CyclicNodeSetup setup;
    setup.operateMode = 10;
    setup.itpv = uint8_t(p.itpv);
    setup.transmitType = p.isSync ? 1 : 255;
    setup.mappings = {0x60710010u};
    const int failed = setup.run(d, n);
    if (failed >= 0) return CTL_FAIL(CyclicNodeSetup::logText(failed), setupText(failed));

    int16_t t = 0;
    CTL_CALL(veltrona_getActualTorque(D, N, &t, 100), "veltrona_getActualTorque",
             tr("执行失败(获取实际力矩失败!)"));
    veltrona_setLocalTargetTorque(t);
    CTL_CALL(veltrona_setTargetTorque(D, N, t, 100), "veltrona_setTargetTorque",
             tr("执行失败(设置目标力矩失败!)"));
    if (!prepareSwitchOn(d, n, tr("执行失败(获取状态字失败)"), tr("执行失败(状态字切换失败)"))) return false;
    if (!switchTo(d, n, 0x0F, DriveStateOperationEnabled, tr("执行失败(状态字切换失败)"))) return false;

    m_node.started(p.itpv, p.isSync);
    startWorker(d, n, p, t);
    return true;
}

bool ModeForCST::update(const QVariantMap& params) {
    const int d = deviceIndex(), n = nodeId();
    if (!m_node.isStarted())
        return CTL_FAIL("refused: update of a mode that has not started", tr("执行失败(模式未启动)"));
    const CstParams p = readParams(params);
    if (!check(p)) return false;
    m_thread.stop();
    const int failed = m_node.reprogram(d, n, p.itpv, p.isSync);
    if (failed >= 0) return CTL_FAIL(CyclicNodeSetup::logText(failed), setupText(failed));
    int16_t t = 0;
    CTL_CALL(veltrona_getActualTorque(uint8_t(d), uint8_t(n), &t, 100), "veltrona_getActualTorque",
             tr("执行失败"));
    startWorker(d, n, p, t);
    return true;
}

bool ModeForCST::stop() {
    m_thread.stop();
    if (!ICtlMode::stop()) return false;
    m_node.stopped();
    return true;
}

QString ModeForCST::name() {
    return tr("同步力矩模式");
}
