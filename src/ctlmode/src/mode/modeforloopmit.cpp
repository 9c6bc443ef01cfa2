/*
 * Reciprocating MIT. start checks the delay and both inner parameter sets, then restartLoop stores
 * them. The loop thread starts the inner mode with set A. A deadline ticker then fires every delay
 * and updates the inner mode with the other set, inside the thread's event loop, until a stop or a
 * failed update.
 */
#include "ctlmode/src/mode/modeforloopmit.h"

#include "ctlmode/src/mode/deadlineticker.h"
#include "manager/configkeys.h"

void ModeForLoopMIT::LoopMITThread::runLoop() {
    // Copied once at the start. m_params is written only while the loop thread is not running.
    const LoopMitParams p = m_mode->m_params;
    const QVariantMap setA = innerParams(p, false);
    const QVariantMap setB = innerParams(p, true);
    // Example: a delay of 0.5 s gives 500 ms. check() has kept this between 1 ms and below 2^31,
    // so the truncating cast fits in an int.
    const int switchMs = int(p.delay * 1000.0f);

    // A stop already requested, or a failed first start, ends the loop here. When the start was
    // never reached, run() answers the waiting start with false.
    if (stopRequested() || !startInner(setA)) return;

    // Set A is running, so the first switch sends set B.
    bool nextIsA = false;
    DeadlineTicker ticker;
    const bool started = ticker.start(switchMs, [&](int64_t) {
        // After a failed update the inner mode has stopped the drive and reported; the loop ends with it.
        if (stopRequested() || !m_inner->update(nextIsA ? setA : setB)) {
            ticker.stop();
            quit();
            return;
        }
        // m_progress counts the switches made.
        countProgress();
        nextIsA = !nextIsA;
    });
    // exec() returns on quit(), which comes from the callback above or from LoopThreadGate::end.
    if (started && !stopRequested()) exec();
}

ModeForLoopMIT::ModeForLoopMIT(IMotorControl* control, QObject* parent)
    : LoopMode(control, LoopMIT, parent, QThread::TimeCriticalPriority), m_thread(this) {}

ModeForLoopMIT::LoopMitParams ModeForLoopMIT::readParams(const QVariantMap& params) {
    LoopMitParams p;
    p.strategy = paramInt(params, ConfigKey::LmitStragety);
    p.delay = paramFloat(params, ConfigKey::LmitDelay);
    p.itpv = paramInt(params, ConfigKey::LmitItpv);
    p.targetPos = paramFloat(params, ConfigKey::LmitTargetPos);
    p.targetPos2 = paramFloat(params, ConfigKey::LmitTargetPos2);
    p.vel = paramFloat(params, ConfigKey::LmitVel);
    p.vel2 = paramFloat(params, ConfigKey::LmitVel2);
    p.acc = paramFloat(params, ConfigKey::LmitAcc);
    p.acc2 = paramFloat(params, ConfigKey::LmitAcc2);
    p.dec = paramFloat(params, ConfigKey::LmitDec);
    p.dec2 = paramFloat(params, ConfigKey::LmitDec2);
    p.tor = paramFloat(params, ConfigKey::LmitTor);
    p.tor2 = paramFloat(params, ConfigKey::LmitTor2);
    p.kp = paramFloat(params, ConfigKey::LmitKP);
    p.kp2 = paramFloat(params, ConfigKey::LmitKP2);
    p.kd = paramFloat(params, ConfigKey::LmitKD);
    p.kd2 = paramFloat(params, ConfigKey::LmitKD2);
    return p;
}

QVariantMap ModeForLoopMIT::innerParams(const LoopMitParams& p, bool second) {
    QVariantMap m;
    // Strategy and period are shared by both sets; every other field takes the plain value for set
    // A and the "2" value for set B.
    m.insert(ConfigKey::MitStragety, p.strategy);
    m.insert(ConfigKey::MitItpv, p.itpv);
    m.insert(ConfigKey::MitTargetPos, second ? p.targetPos2 : p.targetPos);
    m.insert(ConfigKey::MitVel, second ? p.vel2 : p.vel);
    m.insert(ConfigKey::MitAcc, second ? p.acc2 : p.acc);
    m.insert(ConfigKey::MitDec, second ? p.dec2 : p.dec);
    m.insert(ConfigKey::MitTor, second ? p.tor2 : p.tor);
    m.insert(ConfigKey::MitKP, second ? p.kp2 : p.kp);
    m.insert(ConfigKey::MitKD, second ? p.kd2 : p.kd);
    return m;
}

bool ModeForLoopMIT::check(const LoopMitParams& p) const {
    if (!checkPositive(p.delay, tr("往复延时"))) return false;
    // Written as a negated range so that a NaN delay also fails. Example: 0.0005 s is 0.5 ms and
    // is rejected.
    if (!(p.delay * 1000.0f >= 1.0f && p.delay * 1000.0f < 2147483648.0f)) {
        reportError(tr("执行失败(往复延时须在0.001秒以上)"));
        return false;
    }
    // Both sets pass the inner mode's own checks before anything starts, so a bad second set
    // cannot stop the loop later.
    ModeForMIT* inner = m_thread.inner();
    return inner->check(ModeForMIT::readParams(innerParams(p, false))) &&
           inner->check(ModeForMIT::readParams(innerParams(p, true)));
}

bool ModeForLoopMIT::start(const QVariantMap& params) {
    const LoopMitParams p = readParams(params);
    if (!check(p)) return false;
    return restartLoop([&] {
        m_params = p;
        // The inner start checks the second end against the node's ranges with the first.
        m_thread.inner()->expectLaterParams(ModeForMIT::readParams(innerParams(p, true)), tr("(第二点)"));
    });
}

bool ModeForLoopMIT::stop() {
    endLoop();
    // If the inner stop fails, the && skips LoopMode::stop, so this mode's stop controlword is not
    // sent.
    return m_thread.inner()->stop() && LoopMode::stop();
}

QString ModeForLoopMIT::name() {
    return tr("力位混合模式(往复)");
}
