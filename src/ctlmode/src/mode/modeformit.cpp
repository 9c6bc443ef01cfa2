#include "ctlmode/src/mode/modeformit.h"

#include <algorithm>

#include "ctlmode/src/mode/cyclicnodesetup.h"
#include "ctlmode/src/mode/deadlineticker.h"
#include "ctlmode/src/mode/drivestate.h"
#include "ctlmode/src/mode/imotorcontrol.h"
#include "ctlmode/src/mode/planclock.h"
#include "ctlmode/src/mode/trapezoidprofile.h"
#include "manager/applog.h"
#include "manager/configkeys.h"
#include "product/src/iproduct.h"
#include "product/src/iproductmanager.h"
#include "veltrona/veltrona.h"
#include "workingmode/src/iworkingmodemanager.h"
#include "workingmode/src/mit/imitprotocolmgr.h"
#include "workingmode/src/mit/mitcommand.h"

ModeForMIT::MitThread::~MitThread() {
    stop();
}

void ModeForMIT::MitThread::stop() {
    quit();
    wait();
}

void ModeForMIT::MitThread::run() {
    const bool single = strategy == SinglePoint;
    TrapezoidProfile profile;
    int64_t totalMs = 0;
    if (!single) {
        profile.plan(targetPos, startPos, 0.0f, vel, acc, dec);
        totalMs = int64_t(double(profile.total) * 1000.0);
    }
    MitCommand command;
    command.kp = kp;
    command.kd = kd;
    command.pMin = ranges.pMin;
    command.pMax = ranges.pMax;
    command.vMin = ranges.vMin;
    command.vMax = ranges.vMax;
    command.tMin = ranges.tMin;
    command.tMax = ranges.tMax;
    command.kpMin = ranges.kpMin;
    command.kpMax = ranges.kpMax;
    command.kdMin = ranges.kdMin;
    command.kdMax = ranges.kdMax;
    command.tor = tor;
    IMitProtocolMgr* const mgr = protocolMgr;

    PlanClock clock(itpv);
    DeadlineTicker ticker;
    const bool started = ticker.start(
        itpv,
        [&](int64_t elapsedMs) {
            const int64_t planMs = clock.advance(elapsedMs);
            if (single) {
                command.pos = targetPos;
                command.vel = vel;
            } else {
                const int64_t e = std::min(planMs, totalMs);
                command.pos = profile.sample(float(double(e) / 1000.0)).position;
                command.vel = 0;
            }
            if (!mgr) return;
            const auto protocol = mgr->protocol();
            if (protocol) protocol->send(command);
        },
        stats);
    if (started) exec();
}

ModeForMIT::ModeForMIT(IMotorControl* control, QObject* parent) : ICtlMode(control, MIT, parent) {
    IWorkingModeManager* wm = control ? control->workingModeManager() : nullptr;
    m_thread.protocolMgr = wm ? wm->mitProtocolMgr() : nullptr;
    m_thread.stats = &m_stats;
}

ModeForMIT::~ModeForMIT() {
    m_thread.stop();
}

ModeForMIT::MitParams ModeForMIT::readParams(const QVariantMap& params) {
    MitParams p;
    p.strategy = paramInt(params, ConfigKey::MitStragety);
    p.targetPos = paramFloat(params, ConfigKey::MitTargetPos);
    p.vel = paramFloat(params, ConfigKey::MitVel);
    p.acc = paramFloat(params, ConfigKey::MitAcc);
    p.dec = paramFloat(params, ConfigKey::MitDec);
    p.itpv = paramInt(params, ConfigKey::MitItpv);
    p.tor = paramFloat(params, ConfigKey::MitTor);
    p.kp = paramFloat(params, ConfigKey::MitKP);
    p.kd = paramFloat(params, ConfigKey::MitKD);
    return p;
}

bool ModeForMIT::check(const MitParams& p) const {
    if (!checkPeriod(p.itpv)) return false;
    if (p.strategy == SinglePoint) return true;
    // The trapezoid divides by these.
    return checkPositive(p.vel, tr("速度")) && checkPositive(p.acc, tr("加速度")) &&
           checkPositive(p.dec, tr("减速度"));
}

bool ModeForMIT::readStartPosition(int d, int n, float& pos) {
    IProductManager* pm = control() ? control()->productManager() : nullptr;
    IProduct* product = pm ? pm->product() : nullptr;
    if (product && product->readPosition(d, n, pos)) return true;
    // Without the present position a move would start from an undefined point: refuse it.
    return CTL_FAIL("failed to read the MIT position", tr("执行失败(获取当前位置失败)"));
}

void ModeForMIT::startWorker(const MitParams& p, float startPos) {
    m_thread.strategy = p.strategy;
    m_thread.targetPos = p.targetPos;
    m_thread.startPos = startPos;
    m_thread.vel = p.vel;
    m_thread.tor = p.tor;
    m_thread.acc = p.acc;
    m_thread.dec = p.dec;
    m_thread.itpv = p.itpv;
    m_thread.kp = p.kp;
    m_thread.kd = p.kd;
    m_thread.ranges = m_ranges;
    m_thread.start(QThread::TimeCriticalPriority);
}

bool ModeForMIT::start(const QVariantMap& params) {
    const int d = deviceIndex(), n = nodeId();
    const uint8_t D = uint8_t(d), N = uint8_t(n);
    const MitParams p = readParams(params);
    if (!check(p)) return false;
    m_thread.stop();

    QString rangeError;
    if (!mitRanges().readFromNode(D, N, rangeError)) {
        reportError(tr("执行失败"));
        return false;
    }
    m_ranges = mitRanges().values();
    const MitRangeValues& r = m_ranges;
    if (!(r.pMin < r.pMax && r.vMin < r.vMax && r.tMin < r.tMax && r.kpMin < r.kpMax && r.kdMin < r.kdMax)) {
        // Commands are scaled by these ranges: an empty range would leave every command unsendable.
        APP_LOG(4) << "refused: the node's MIT ranges are unusable";
        reportError(tr("执行失败(MIT参数范围无效)"));
        return false;
    }

    CyclicNodeSetup setup;
    setup.operateMode = 11;
    setup.itpv = uint8_t(p.itpv);
    setup.transmitType = 255;
    setup.mappings = {0x21300020u, 0x21310020u};
    const int failed = setup.run(d, n);
    if (failed >= 0) return CTL_FAIL(CyclicNodeSetup::logText(failed), tr("执行失败"));

    float startPos = 0;
    if (!readStartPosition(d, n, startPos)) return false;
    veltrona_setLocalMitMutiMotorSetPos(0, startPos);
    veltrona_setLocalMitMutiMotorSetVel(0, p.vel);
    veltrona_setLocalMitMutiMotorSetTor(0, p.tor);

    if (!prepareSwitchOn(d, n, tr("执行失败(获取状态字失败)"), tr("执行失败(状态字切换失败)"))) return false;
    if (!switchTo(d, n, 0x0F, DriveStateOperationEnabled, tr("执行失败(状态字切换失败)"))) return false;
    markDriveEnabled();
    CTL_CALL(veltrona_setControlword(D, N, 0x1F, 100), "veltrona_setControlword", tr("执行失败"));
    QThread::msleep(2);

    m_node.started(p.itpv, false);
    startWorker(p, startPos);
    return true;
}

bool ModeForMIT::update(const QVariantMap& params) {
    const int d = deviceIndex(), n = nodeId();
    if (!m_node.isStarted())
        return CTL_FAIL("refused: update of a mode that has not started", tr("执行失败(模式未启动)"));
    const MitParams p = readParams(params);
    if (!check(p)) return false;
    m_thread.stop();
    // MIT commands never wait for SYNC: only the period is programmed anew.
    const int failed = m_node.reprogram(d, n, p.itpv, false);
    if (failed >= 0) return CTL_FAIL(CyclicNodeSetup::logText(failed), tr("执行失败"));
    float startPos = 0;
    if (!readStartPosition(d, n, startPos)) return false;
    startWorker(p, startPos);
    return true;
}

bool ModeForMIT::stop() {
    m_thread.stop();
    if (!ICtlMode::stop()) return false;
    m_node.stopped();
    return true;
}

QString ModeForMIT::name() {
    return tr("力位混合模式");
}
