/*
 * Sets up the planners that stream position set-points and acts as their executor. A start or
 * update first takes and checks the parameters. It then finds its start point: the drive's actual
 * position and velocity before anything was streamed, or the running planner's last set-point on
 * an update. startWorker builds a trapezoid or sine plan from that point, then stops, deletes and
 * replaces the old planner. m_startPos, m_startVel and m_startSent carry the start point between
 * these calls.
 */
#include "ctlmode/src/mode/plannedpositionmode.h"

#include <QThread>

#include "ctlmode/src/mode/planforsin.h"
#include "ctlmode/src/mode/planfortrapezoidal.h"
#include "ctlmode/src/mode/setpointframe.h"
#include "manager/applog.h"
#include "veltrona/veltrona.h"

PlannedPositionMode::PlannedPositionMode(IMotorControl* control, int type, const QString& group,
                                         int8_t operateMode, uint32_t mapping, bool interpolated)
    : CyclicMode(control, type, nullptr, operateMode, {mapping}, nullptr),
      m_group(group),
      m_interpolated(interpolated) {}

// The worker is stopped before the planner it runs is deleted.
PlannedPositionMode::~PlannedPositionMode() {
    stopWorker();
    delete m_planner;
}

PlannedPositionMode::Params PlannedPositionMode::readParams(const QVariantMap& params, const QString& group) {
    const QString g = group + QLatin1Char('/');
    Params p;
    p.strategy = paramInt(params, g + QStringLiteral("Stragety"));
    p.targetPos = paramDouble(params, g + QStringLiteral("TargetPos"));
    p.itpv = paramInt(params, g + QStringLiteral("Itpv"));
    p.vel = paramDouble(params, g + QStringLiteral("Vel"));
    p.acc = paramDouble(params, g + QStringLiteral("Acc"));
    p.dec = paramDouble(params, g + QStringLiteral("Dec"));
    p.isSync = paramBool(params, g + QStringLiteral("IsSync"));
    p.hz = paramDouble(params, g + QStringLiteral("HZ"));
    p.fz = paramDouble(params, g + QStringLiteral("FZ"));
    return p;
}

void PlannedPositionMode::execute(int deviceIndex, int nodeId, double position, bool isSync) {
    // The local target is written before the frame goes out, and SYNC follows only when isSync is
    // set.
    const int32_t p = toInt32(position);
    veltrona_setLocalTargetPos(p);
    sendSetpoint32(deviceIndex, nodeId, p);
    if (isSync) sendSync(deviceIndex);
}

// The period is checked for every strategy. A trapezoid needs positive speeds and a whole,
// int32-sized target. A sine only needs fz and hz in int32 range, so zero and negative values
// pass, since takingOver and continuing handle them.
bool PlannedPositionMode::check(const Params& p) const {
    if (!checkPeriod(p.itpv)) return false;
    if (p.strategy == IPlanStrategy::Trapezoidal) {
        return checkPositive(p.vel, tr("速度")) && checkPositive(p.acc, tr("加速度")) &&
               checkPositive(p.dec, tr("减速度")) && checkInt32(p.targetPos, tr("目标位置")) &&
               checkWhole(p.targetPos, tr("目标位置"));
    }
    if (p.strategy == IPlanStrategy::Sin) {
        return checkInt32(p.fz, tr("幅值")) && checkInt32(p.hz, tr("频率"));
    }
    APP_LOG(4) << "refused: planning strategy " << p.strategy;
    reportError(tr("执行失败(规划方式无效)"));
    return false;
}

bool PlannedPositionMode::takeParams(const QVariantMap& params, Timing& timing) {
    const Params p = readParams(params, m_group);
    // On a refusal m_params is left as it was, so the running plan's parameters stay in place.
    if (!check(p)) return false;
    m_params = p;
    timing = {p.itpv, p.isSync};
    return true;
}

QString PlannedPositionMode::stepFailText(Step) const {
    return tr("执行失败");
}

bool PlannedPositionMode::fail(Step step, const char* logText) {
    return failAt(__FILE__, __LINE__, logText, stepFailText(step));
}

bool PlannedPositionMode::holdPresentValue(int d, int n) {
    const uint8_t D = uint8_t(d), N = uint8_t(n);
    int32_t pos = 0;
    if (veltrona_getActualPos(D, N, &pos, 100) != 0)
        return fail(ActualPos, "failed to veltrona_getActualPos");
    // Nothing has been streamed yet, so the next plan starts from the drive's own position.
    m_startPos = double(pos);
    m_startSent = false;
    // For IP, the local target is set to the held position before the drive's target is.
    if (m_interpolated) veltrona_setLocalTargetPos(pos);
    if (veltrona_setTargetPos(D, N, pos, 100) != 0) return fail(TargetPos, "failed to veltrona_setTargetPos");
    return true;
}

bool PlannedPositionMode::afterEnabled(int d, int n) {
    if (m_interpolated) {
        markDriveEnabled();
        if (veltrona_setControlword(uint8_t(d), uint8_t(n), 0x1F, 100) != 0)
            return fail(Controlword1F, "failed to veltrona_setControlword");
        QThread::msleep(2);
    }
    return readActualVelocity(d, n);
}

bool PlannedPositionMode::readPresentValue(int d, int n) {
    // Start points are tried in order: the running planner's last set-point, then the values a
    // not-yet-sent plan started from, then the drive's actual position and velocity.
    const CyclicWorker::Setpoint last = m_planner ? m_planner->lastSetpoint() : CyclicWorker::Setpoint();
    if (last.valid) {
        // The set-point as it went out: truncated toward zero to whole counts.
        m_startPos = double(toInt32(last.value));
        m_startVel = last.rate;
        m_startSent = true;
        return true;
    }
    // A plan launched by an update that has sent nothing yet: the stream still ends where it started.
    if (m_startSent) return true;
    int32_t pos = 0;
    if (veltrona_getActualPos(uint8_t(d), uint8_t(n), &pos, 100) != 0)
        return fail(ActualPos, "failed to veltrona_getActualPos");
    m_startPos = double(pos);
    m_startSent = false;
    return readActualVelocity(d, n);
}

bool PlannedPositionMode::readActualVelocity(int d, int n) {
    int32_t vel = 0;
    if (veltrona_getActualVelocity(uint8_t(d), uint8_t(n), &vel, 100) != 0)
        return fail(ActualVel, "failed to veltrona_getActualVelocity");
    m_startVel = double(vel);
    return true;
}

void PlannedPositionMode::startWorker(int d, int n) {
    const Params& p = m_params;
    IPlanStrategy* next = nullptr;
    // check() lets through only the two strategies, so any other value reaching here builds a
    // sine.
    if (p.strategy == IPlanStrategy::Trapezoidal) {
        PlanForTrapezoidal::Config c;
        c.startPos = m_startPos;
        c.startVel = m_startVel;
        c.targetPos = p.targetPos;
        c.vel = p.vel;
        c.acc = p.acc;
        c.dec = p.dec;
        c.itpv = p.itpv;
        c.isSync = p.isSync;
        c.startSent = m_startSent;
        next = new PlanForTrapezoidal(c, this);
    } else {
        PlanForSin::Config c;
        c.startPos = m_startPos;
        c.hz = p.hz;
        c.fz = p.fz;
        c.itpv = p.itpv;
        c.isSync = p.isSync;
        c.startSent = m_startSent;
        // Without startSent the sine starts from the read position at its own start phase, and the
        // drive velocity is not used.
        if (m_startSent) {
            // On from the running plan without a step of position or speed: a running sine goes on until
            // the new one takes over where it moves alike (at the latest at its turning point), so the
            // motion turns only where one of the two sines turns, whatever the signs of amplitude and
            // frequency. After a trapezoid the sine goes on at its speed where it can reach it.
            const auto* sine = qobject_cast<const PlanForSin*>(m_planner);
            // A sine takes over from the running sine at that sine's last plan time. After a
            // trapezoid, it continues from the last set-point and its planned speed.
            c = sine ? PlanForSin::takingOver(c, PlanForSin::runningAt(sine->config(), sine->lastPlanMs()))
                     : PlanForSin::continuing(c, m_startPos, m_startVel);
        }
        next = new PlanForSin(c, this);
    }
    // The new plan is built from the old planner's config before that planner is stopped and
    // deleted.
    stopWorker();
    delete m_planner;
    m_planner = next;
    launch(*m_planner, d, n);
}
