#include "ctlmode/src/mode/plannedpositionmode.h"

#include <QThread>

#include "ctlmode/src/mode/cyclicnodesetup.h"
#include "ctlmode/src/mode/drivestate.h"
#include "ctlmode/src/mode/planforsin.h"
#include "ctlmode/src/mode/planfortrapezoidal.h"
#include "ctlmode/src/mode/setpointframe.h"
#include "manager/applog.h"
#include "veltrona/veltrona.h"

PlannedPositionMode::PlannedPositionMode(IMotorControl* control, int type, const QString& group,
                                         int8_t operateMode, uint32_t mapping, bool interpolated)
    : ICtlMode(control, type),
      m_group(group),
      m_operateMode(operateMode),
      m_mapping(mapping),
      m_interpolated(interpolated) {}

PlannedPositionMode::~PlannedPositionMode() {
    stopPlanner();
    delete m_planner;
}

PlannedPositionMode::Params PlannedPositionMode::readParams(const QVariantMap& params, const QString& group) {
    const QString g = group + QLatin1Char('/');
    Params p;
    p.strategy = paramInt(params, g + QStringLiteral("Stragety"));
    p.targetPos = paramFloat(params, g + QStringLiteral("TargetPos"));
    p.itpv = paramInt(params, g + QStringLiteral("Itpv"));
    p.vel = paramFloat(params, g + QStringLiteral("Vel"));
    p.acc = paramFloat(params, g + QStringLiteral("Acc"));
    p.dec = paramFloat(params, g + QStringLiteral("Dec"));
    p.isSync = paramBool(params, g + QStringLiteral("IsSync"));
    p.hz = paramFloat(params, g + QStringLiteral("HZ"));
    p.fz = paramFloat(params, g + QStringLiteral("FZ"));
    return p;
}

void PlannedPositionMode::execute(int deviceIndex, int nodeId, float position, bool isSync) {
    const int32_t p = toInt32(position);
    veltrona_setLocalTargetPos(p);
    sendSetpoint32(deviceIndex, nodeId, p);
    if (isSync) sendSync(deviceIndex);
}

bool PlannedPositionMode::check(const Params& p) const {
    if (!checkPeriod(p.itpv)) return false;
    if (p.strategy == IPlanStrategy::Trapezoidal) {
        return checkPositive(p.vel, tr("速度")) && checkPositive(p.acc, tr("加速度")) &&
               checkPositive(p.dec, tr("减速度")) && checkInt32(p.targetPos, tr("目标位置"));
    }
    if (p.strategy == IPlanStrategy::Sin) {
        return checkInt32(p.fz, tr("幅值")) && checkInt32(p.hz, tr("频率"));
    }
    APP_LOG(4) << "refused: planning strategy " << p.strategy;
    reportError(tr("执行失败(规划方式无效)"));
    return false;
}

bool PlannedPositionMode::fail(int step, const char* logText) {
    return failAt(__FILE__, __LINE__, logText, failText(step));
}

void PlannedPositionMode::stopPlanner() {
    if (m_planner) m_planner->stop();
}

bool PlannedPositionMode::startPlanner(int d, int n, const Params& p, float pos, float vel0) {
    IPlanStrategy* next = nullptr;
    if (p.strategy == IPlanStrategy::Trapezoidal) {
        PlanForTrapezoidal::Config c;
        c.startPos = pos;
        c.startVel = vel0;
        c.targetPos = p.targetPos;
        c.vel = p.vel;
        c.acc = p.acc;
        c.dec = p.dec;
        c.itpv = p.itpv;
        c.isSync = p.isSync;
        next = new PlanForTrapezoidal(c, this);
    } else {
        PlanForSin::Config c;
        c.startPos = pos;
        c.hz = p.hz;
        c.fz = p.fz;
        c.itpv = p.itpv;
        c.isSync = p.isSync;
        next = new PlanForSin(c, this);
    }
    next->setTickStats(&m_stats);
    stopPlanner();
    delete m_planner;
    m_planner = next;
    m_planner->start(d, n);
    return true;
}

bool PlannedPositionMode::start(const QVariantMap& params) {
    const int d = deviceIndex(), n = nodeId();
    const uint8_t D = uint8_t(d), N = uint8_t(n);
    const Params p = readParams(params, m_group);
    if (!check(p)) return false;
    stopPlanner();  // a planner left from an earlier run has ended already; make sure

    CyclicNodeSetup setup;
    setup.operateMode = m_operateMode;
    setup.itpv = uint8_t(p.itpv);
    setup.transmitType = p.isSync ? 1 : 255;
    setup.mappings = {m_mapping};
    const int failed = setup.run(d, n);
    if (failed >= 0) return fail(failed, CyclicNodeSetup::logText(failed));

    int32_t pos = 0;
    if (veltrona_getActualPos(D, N, &pos, 100) != 0)
        return fail(ActualPos, "failed to veltrona_getActualPos");
    if (m_interpolated) veltrona_setLocalTargetPos(pos);
    if (veltrona_setTargetPos(D, N, pos, 100) != 0) return fail(TargetPos, "failed to veltrona_setTargetPos");
    if (!prepareSwitchOn(d, n, failText(StatusWord), failText(StateSwitch))) return false;
    if (!switchTo(d, n, 0x0F, DriveStateOperationEnabled, failText(StateSwitch))) return false;
    if (m_interpolated) {
        markDriveEnabled();
        if (veltrona_setControlword(D, N, 0x1F, 100) != 0)
            return fail(Controlword1F, "failed to veltrona_setControlword");
        QThread::msleep(2);
    }
    int32_t vel0 = 0;
    if (veltrona_getActualVelocity(D, N, &vel0, 100) != 0)
        return fail(ActualVel, "failed to veltrona_getActualVelocity");

    m_node.started(p.itpv, p.isSync);
    return startPlanner(d, n, p, float(pos), float(vel0));
}

bool PlannedPositionMode::update(const QVariantMap& params) {
    const int d = deviceIndex(), n = nodeId();
    const uint8_t D = uint8_t(d), N = uint8_t(n);
    if (!m_node.isStarted())
        return CTL_FAIL("refused: update of a mode that has not started", tr("执行失败(模式未启动)"));
    const Params p = readParams(params, m_group);
    if (!check(p)) return false;
    stopPlanner();

    // A changed period or SYNC choice is programmed into the node, so it never waits for SYNC frames
    // that no longer come or interpolates with a period the set-points do not follow.
    const int failed = m_node.reprogram(d, n, p.itpv, p.isSync);
    if (failed >= 0) return fail(failed, CyclicNodeSetup::logText(failed));

    int32_t pos = 0;
    if (veltrona_getActualPos(D, N, &pos, 100) != 0)
        return fail(ActualPos, "failed to veltrona_getActualPos");
    int32_t vel0 = 0;
    if (veltrona_getActualVelocity(D, N, &vel0, 100) != 0)
        return fail(ActualVel, "failed to veltrona_getActualVelocity");
    return startPlanner(d, n, p, float(pos), float(vel0));
}

bool PlannedPositionMode::stop() {
    stopPlanner();
    if (!ICtlMode::stop()) return false;
    m_node.stopped();
    return true;
}
