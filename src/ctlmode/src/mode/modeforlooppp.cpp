/*
 * Reciprocating profile position. The loop thread starts an inner move with the PP keys,
 * alternating between two targets. It polls the actual position every 100 ms until the position is
 * within 100 of the move's end point, then switches. Two half-cycles make one loop, and a
 * loopCount of 0 runs until stopped.
 */
#include "ctlmode/src/mode/modeforlooppp.h"

#include <cmath>

#include "ctlmode/src/mode/modeforpp.h"
#include "manager/applog.h"
#include "manager/configkeys.h"
#include "veltrona/veltrona.h"

bool ModeForLoopPP::LoopPPThread::readPosition(int d, int n, int32_t& pos) {
    // Three reads in a row, with no wait between them, before the loop gives up.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (veltrona_getActualPos(uint8_t(d), uint8_t(n), &pos, 100) == 0) return true;
    }
    APP_LOG(4) << "failed to veltrona_getActualPos";
    // The loop ends here: a drive left moving by the last half-cycle is stopped before the report.
    if (m_inner->driveMayBeEnabled()) m_inner->stop();
    m_mode->reportError(ModeForLoopPP::tr("执行失败,获取位置失败!"));
    return false;
}

void ModeForLoopPP::LoopPPThread::runLoop() {
    const LoopPpParams p = m_mode->m_params;
    QVariantMap setA, setB;
    // Both sets share the relative and immediate flags; the motion values and the target come from
    // the plain fields for A and the "2" fields for B.
    for (QVariantMap* m : {&setA, &setB}) {
        m->insert(ConfigKey::PpIsRelative, p.isRelative);
        m->insert(ConfigKey::PpIdImediately, p.immediately);
    }
    setA.insert(ConfigKey::PpVel, p.vel);
    setA.insert(ConfigKey::PpAcc, p.acc);
    setA.insert(ConfigKey::PpDec, p.dec);
    setA.insert(ConfigKey::PpTargetPos, p.targetPos);
    setB.insert(ConfigKey::PpVel, p.vel2);
    setB.insert(ConfigKey::PpAcc, p.acc2);
    setB.insert(ConfigKey::PpDec, p.dec2);
    setB.insert(ConfigKey::PpTargetPos, p.targetPos2);

    const int d = m_mode->deviceIndex(), n = m_mode->nodeId();
    uint32_t i = 0;
    bool nextIsA = true;
    for (;;) {
        // i counts completed half-cycles. Example: loopCount 3 ends the loop at i = 6. The drive
        // is left as it is, and the user is asked to press stop.
        if (p.loopCount != 0 && i >= 2 * p.loopCount) {
            m_mode->reportInfo(ModeForLoopPP::tr("控制结束，请点击停止按钮!"));
            break;
        }
        if (stopRequested()) break;
        // The cycle number is i / 2 + 1: i = 0 and 1 give cycle 1, i = 2 gives cycle 2.
        m_mode->reportInfo(ModeForLoopPP::tr("正在执行第%1次循环!").arg(i / 2 + 1));
        const QVariantMap& m = nextIsA ? setA : setB;
        // The target is absolute, or a distance when the move is relative.
        double end = m.value(ConfigKey::PpTargetPos).toDouble();
        if (p.isRelative) {
            // The end point of a relative move: the position before the move starts, plus the distance.
            int32_t before = 0;
            if (!readPosition(d, n, before)) break;
            end += double(before);
        }
        // Progress counts half-cycles begun, before the start, so it also counts one whose start
        // fails.
        countProgress();
        // Only the first start of a run answers the mode's start; the gate ignores the later ones.
        if (!startInner(m)) break;

        bool failed = false;
        while (!stopRequested()) {
            int32_t pos = 0;
            if (!readPosition(d, n, pos)) {
                failed = true;
                break;
            }
            // The end counts as reached within 100. Example: end 10000 and position 9950 differ by
            // 50, so the loop switches to the other set.
            if (std::fabs(double(pos) - end) < 100.0) {
                nextIsA = !nextIsA;
                break;
            }
            // Returns at once when the loop is asked to end.
            pause(100);
        }
        // readPosition has already stopped the drive if needed and reported. After a stop request,
        // i still advances and the next pass of the outer loop breaks.
        if (failed) break;
        ++i;
    }
}

ModeForLoopPP::ModeForLoopPP(IMotorControl* control, QObject* parent)
    : LoopMode(control, LoopPP, parent, QThread::InheritPriority), m_thread(this) {}

ModeForLoopPP::LoopPpParams ModeForLoopPP::readParams(const QVariantMap& params) {
    LoopPpParams p;
    p.isRelative = paramBool(params, ConfigKey::LppIsRelative);
    p.immediately = paramBool(params, ConfigKey::LppIdImediately);
    p.targetPos = paramDouble(params, ConfigKey::LppTargetPos);
    p.targetPos2 = paramDouble(params, ConfigKey::LppTargetPos2);
    p.vel = paramDouble(params, ConfigKey::LppVel);
    p.vel2 = paramDouble(params, ConfigKey::LppVel2);
    p.acc = paramDouble(params, ConfigKey::LppAcc);
    p.acc2 = paramDouble(params, ConfigKey::LppAcc2);
    p.dec = paramDouble(params, ConfigKey::LppDec);
    p.dec2 = paramDouble(params, ConfigKey::LppDec2);
    p.loopCount = paramUInt(params, ConfigKey::LppLoopCnt);
    return p;
}

bool ModeForLoopPP::check(const LoopPpParams& p) const {
    // Every motion value must be positive and whole, and both targets whole and within int32. The
    // first check that fails reports, and the rest are skipped.
    return checkPositive(p.vel, tr("速度")) && checkWhole(p.vel, tr("速度")) &&
           checkPositive(p.vel2, tr("速度2")) && checkWhole(p.vel2, tr("速度2")) &&
           checkPositive(p.acc, tr("加速度")) && checkWhole(p.acc, tr("加速度")) &&
           checkPositive(p.acc2, tr("加速度2")) && checkWhole(p.acc2, tr("加速度2")) &&
           checkPositive(p.dec, tr("减速度")) && checkWhole(p.dec, tr("减速度")) &&
           checkPositive(p.dec2, tr("减速度2")) && checkWhole(p.dec2, tr("减速度2")) &&
           checkInt32(p.targetPos, tr("目标位置")) && checkWhole(p.targetPos, tr("目标位置")) &&
           checkInt32(p.targetPos2, tr("目标位置2")) && checkWhole(p.targetPos2, tr("目标位置2"));
}

bool ModeForLoopPP::start(const QVariantMap& params) {
    const LoopPpParams p = readParams(params);
    if (!check(p)) return false;
    return restartLoop([&] { m_params = p; });
}

QString ModeForLoopPP::name() {
    return tr("轮廓位置模式(往复)");
}
