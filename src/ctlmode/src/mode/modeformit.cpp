#include "ctlmode/src/mode/modeformit.h"

#include <algorithm>

#include "ctlmode/src/mode/imotorcontrol.h"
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

void ModeForMIT::MitThread::run() {
    const MitParams p = params;
    const bool single = p.strategy == SinglePoint;
    TrapezoidProfile profile;
    int64_t totalMs = 0;
    if (!single) {
        profile.plan(p.targetPos, startValue, startVel, p.vel, p.acc, p.dec);
        totalMs = profile.totalMs();
    }
    const int64_t offsetMs = startSent ? p.itpv : 0;
    MitCommand command;
    command.kp = p.kp;
    command.kd = p.kd;
    command.setRanges(ranges);
    command.tor = p.tor;
    IMitProtocolMgr* const mgr = protocolMgr;

    runTicks(p.itpv, [&](int64_t planMs) {
        if (single) {
            command.pos = p.targetPos;
            command.vel = p.vel;
            recordSetpoint(p.targetPos, 0);
        } else {
            const TrapezoidProfile::Sample s = profile.sampleAtMs(std::min(planMs + offsetMs, totalMs));
            command.pos = float(s.position);
            command.vel = 0;
            recordSetpoint(s.position, s.velocity);
        }
        if (!mgr) return true;
        const auto protocol = mgr->protocol();
        if (protocol) protocol->send(command);
        return true;
    });
}

ModeForMIT::ModeForMIT(IMotorControl* control, QObject* parent)
    : CyclicMode(control, MIT, parent, 11, {0x21300020u, 0x21310020u}, &m_thread) {
    IWorkingModeManager* wm = control ? control->workingModeManager() : nullptr;
    m_thread.protocolMgr = wm ? wm->mitProtocolMgr() : nullptr;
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

bool ModeForMIT::checkRanges(const MitParams& p, const MitRangeValues& r, const QString& labelSuffix) const {
    const struct {
        float value, min, max;
        QString label;
    } fields[] = {
        {p.targetPos, r.pMin, r.pMax, tr("目标位置")},
        {p.vel, r.vMin, r.vMax, tr("速度")},
        {p.tor, r.tMin, r.tMax, tr("前馈力矩")},
        {p.kp, r.kpMin, r.kpMax, tr("Kp")},
        {p.kd, r.kdMin, r.kdMax, tr("Kd")},
    };
    for (const auto& f : fields) {
        // Written so that NaN is refused as well.
        if (f.value >= f.min && f.value <= f.max) continue;
        const QString label = f.label + labelSuffix;
        APP_LOG(4) << "refused: MIT " << label.toStdString() << " = " << f.value
                   << " outside the node's range " << f.min << ".." << f.max;
        reportError(
            tr("参数\"%1\"超出范围(%2 ~ %3)!")
                .arg(label, QString::number(double(f.min), 'g', 7), QString::number(double(f.max), 'g', 7)));
        return false;
    }
    return true;
}

void ModeForMIT::expectLaterParams(const MitParams& p, const QString& labelSuffix) {
    m_hasLaterParams = true;
    m_laterParams = p;
    m_laterSuffix = labelSuffix;
}

bool ModeForMIT::takeParams(const QVariantMap& params, Timing& timing) {
    const MitParams p = readParams(params);
    if (!check(p)) return false;
    // An update keeps the ranges of the start; a start checks against the ranges it reads next.
    if (isStarted() && !checkRanges(p, m_ranges, QString())) return false;
    m_params = p;
    // MIT commands never wait for SYNC: only the period is programmed anew.
    timing = {p.itpv, false};
    return true;
}

bool ModeForMIT::readNodeLimits(int d, int n) {
    QString rangeError;
    if (!mitRanges().readFromNode(uint8_t(d), uint8_t(n), rangeError)) {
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
    // Before the node is prepared: a value the node cannot take is never sent, nor does the drive move.
    if (!checkRanges(m_params, r, QString()) ||
        (m_hasLaterParams && !checkRanges(m_laterParams, r, m_laterSuffix)))
        return false;
    // Nor is a joint outside the position range driven: its answer would only say "at the end". A start
    // reads where the joint is now, not where an earlier run's last command left it.
    m_thread.forgetSetpoint();
    return readPresentValue(d, n);
}

bool ModeForMIT::positionInRange(float position) const {
    const MitRangeValues& r = m_ranges;
    // Half a step of the 16-bit answer field: a position that close to an end is where an answer
    // saturates for a joint beyond it.
    const float halfStep = (r.pMax - r.pMin) / 65535.0f / 2.0f;
    if (position > r.pMin + halfStep && position < r.pMax - halfStep) return true;
    APP_LOG(4) << "refused: MIT position " << position << " at or beyond the end of the node's range "
               << r.pMin << ".." << r.pMax;
    return false;
}

bool ModeForMIT::holdPresentValue(int d, int n) {
    m_thread.forgetSetpoint();  // a new run starts from the drive's position
    if (!readPresentValue(d, n)) return false;
    veltrona_setLocalMitMutiMotorSetPos(0, m_startPos);
    veltrona_setLocalMitMutiMotorSetVel(0, m_params.vel);
    veltrona_setLocalMitMutiMotorSetTor(0, m_params.tor);
    return true;
}

bool ModeForMIT::afterEnabled(int d, int n) {
    markDriveEnabled();
    CTL_CALL(veltrona_setControlword(uint8_t(d), uint8_t(n), 0x1F, 100), "veltrona_setControlword",
             tr("执行失败"));
    QThread::msleep(2);
    return true;
}

bool ModeForMIT::readPresentValue(int d, int n) {
    // While running: on from the last command sent and its planned speed.
    const CyclicWorker::Setpoint last = m_thread.lastSetpoint();
    m_startSent = last.valid;
    m_startVel = last.valid ? float(last.rate) : 0.0f;
    if (last.valid) {
        m_startPos = float(last.value);
        return true;
    }
    IProductManager* pm = control() ? control()->productManager() : nullptr;
    IProduct* product = pm ? pm->product() : nullptr;
    // Without the present position a move would start from an undefined point: refuse it.
    if (!product || !product->readPosition(d, n, m_startPos))
        return CTL_FAIL("failed to read the MIT position", tr("执行失败(获取当前位置失败)"));
    if (positionInRange(m_startPos)) return true;
    return CTL_FAIL("refused: the joint is outside the MIT position range",
                    tr("执行失败(关节位置超出MIT位置范围%1 ~ %2，请先将关节移回范围内)")
                        .arg(QString::number(double(m_ranges.pMin), 'g', 7),
                             QString::number(double(m_ranges.pMax), 'g', 7)));
}

void ModeForMIT::startWorker(int d, int n) {
    m_thread.params = m_params;
    m_thread.startValue = m_startPos;
    m_thread.startVel = m_startVel;
    m_thread.startSent = m_startSent;
    m_thread.ranges = m_ranges;
    launch(m_thread, d, n, QThread::TimeCriticalPriority);
}

QString ModeForMIT::name() {
    return tr("力位混合模式");
}
