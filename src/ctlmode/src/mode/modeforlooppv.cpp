/*
 * Runs a profile-velocity loop: start() reads and checks the parameters, then hands their
 * assignment to restartLoop as a callback. The loop thread's runLoop then starts the inner
 * ModeForPV with one velocity set, waits the delay, and starts it with the other set, over and
 * over. The thread sees the parameters only through m_params, which it copies once at the top of
 * runLoop.
 */
#include "ctlmode/src/mode/modeforlooppv.h"

#include <QElapsedTimer>

#include "ctlmode/src/mode/modeforpv.h"
#include "manager/configkeys.h"

// The copy is taken once, so values stored by a later start never change a running loop. Both maps
// use the keys ModeForPV::readParams reads.
void ModeForLoopPV::LoopPVThread::runLoop() {
    const LoopPvParams p = m_mode->m_params;
    QVariantMap set1, set2;
    set1.insert(ConfigKey::PvTargetVel, p.targetVel);
    set1.insert(ConfigKey::PvAcc, p.acc);
    set1.insert(ConfigKey::PvDec, p.dec);
    set2.insert(ConfigKey::PvTargetVel, p.targetVel2);
    set2.insert(ConfigKey::PvAcc, p.acc2);
    set2.insert(ConfigKey::PvDec, p.dec2);
    // Seconds to whole milliseconds, truncated: a delay of 1.5 gives 1500, and a fraction of a
    // millisecond is dropped.
    const qint64 switchMs = qint64(p.delay * 1000.0f);

    QElapsedTimer t0;
    t0.start();
    // The flag flips only after a successful start, so the sets go 2, 1, 2, 1, and so on.
    bool useSecond = true;
    for (;;) {
        if (stopRequested()) break;
        // A refused inner start ends the loop, and no progress is counted for it.
        if (!startInner(useSecond ? set2 : set1)) break;
        countProgress();
        useSecond = !useSecond;
        bool stopped = false;
        // The switch waits until more than switchMs has passed. It polls for a stop between
        // pause(100) calls, so the switch is only as fine as that pause.
        while (t0.elapsed() <= switchMs) {
            if (stopRequested()) {
                stopped = true;
                break;
            }
            pause(100);
        }
        if (stopped) break;
        // Restarting after the wait means the next inner start's own time counts toward the next
        // interval.
        t0.restart();
    }
}

ModeForLoopPV::ModeForLoopPV(IMotorControl* control, QObject* parent)
    : LoopMode(control, LoopPV, parent, QThread::InheritPriority), m_thread(this) {}

ModeForLoopPV::LoopPvParams ModeForLoopPV::readParams(const QVariantMap& params) {
    LoopPvParams p;
    p.targetVel = paramDouble(params, ConfigKey::LpvTargetVel);
    p.targetVel2 = paramDouble(params, ConfigKey::LpvTargetVel2);
    p.acc = paramDouble(params, ConfigKey::LpvAcc);
    p.acc2 = paramDouble(params, ConfigKey::LpvAcc2);
    p.dec = paramDouble(params, ConfigKey::LpvDec);
    p.dec2 = paramDouble(params, ConfigKey::LpvDec2);
    p.delay = paramFloat(params, ConfigKey::LpvDelay);
    return p;
}

// The checks run in order and stop at the first refusal. The targets get no positivity check, so
// zero or negative velocities pass.
bool ModeForLoopPV::check(const LoopPvParams& p) const {
    return checkPositive(p.acc, tr("加速度")) && checkWhole(p.acc, tr("加速度")) &&
           checkPositive(p.acc2, tr("加速度2")) && checkWhole(p.acc2, tr("加速度2")) &&
           checkPositive(p.dec, tr("减速度")) && checkWhole(p.dec, tr("减速度")) &&
           checkPositive(p.dec2, tr("减速度2")) && checkWhole(p.dec2, tr("减速度2")) &&
           checkPositive(p.delay, tr("往复延时")) && checkInt32(p.delay * 1000.0f, tr("往复延时")) &&
           checkInt32(p.targetVel, tr("目标速度")) && checkWhole(p.targetVel, tr("目标速度")) &&
           checkInt32(p.targetVel2, tr("目标速度2")) && checkWhole(p.targetVel2, tr("目标速度2"));
}

// Nothing is stored when the check refuses the parameters.
bool ModeForLoopPV::start(const QVariantMap& params) {
    const LoopPvParams p = readParams(params);
    if (!check(p)) return false;
    return restartLoop([&] { m_params = p; });
}

QString ModeForLoopPV::name() {
    return tr("轮廓速度模式(往复)");
}
