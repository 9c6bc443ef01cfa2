#include "ctlmode/src/mode/modeforloopmit.h"

#include "ctlmode/src/mode/deadlineticker.h"
#include "manager/configkeys.h"

ModeForLoopMIT::LoopMITThread::~LoopMITThread() {
    quit();
    wait();
}

void ModeForLoopMIT::LoopMITThread::run() {
    const LoopMitParams p = m_mode->m_params;
    const QVariantMap setA = innerParams(p, false);
    const QVariantMap setB = innerParams(p, true);
    const int switchMs = int(p.delay * 1000.0f);

    const bool ok = !m_mode->m_gate.stopRequested() && m_inner->start(setA);
    m_mode->m_gate.firstStartDone(ok);
    if (!ok) return;

    bool nextIsA = false;
    DeadlineTicker ticker;
    const bool started = ticker.start(switchMs, [&](int64_t) {
        if (m_mode->m_gate.stopRequested()) {
            ticker.stop();
            quit();
            return;
        }
        if (!m_inner->update(nextIsA ? setA : setB)) {
            // The inner mode has stopped the drive and reported; the loop ends with it.
            ticker.stop();
            quit();
            return;
        }
        m_mode->m_switches.fetch_add(1);
        nextIsA = !nextIsA;
    });
    if (started && !m_mode->m_gate.stopRequested()) exec();
}

ModeForLoopMIT::ModeForLoopMIT(IMotorControl* control, QObject* parent)
    : ICtlMode(control, LoopMIT, parent), m_thread(this) {}

ModeForLoopMIT::~ModeForLoopMIT() {
    endThread();
}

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
    if (!(p.delay * 1000.0f >= 1.0f && p.delay * 1000.0f < 2147483648.0f)) {
        reportError(tr("执行失败(往复延时须在0.001秒以上)"));
        return false;
    }
    ModeForMIT* inner = m_thread.inner();
    return inner->check(ModeForMIT::readParams(innerParams(p, false))) &&
           inner->check(ModeForMIT::readParams(innerParams(p, true)));
}

void ModeForLoopMIT::endThread() {
    m_gate.end(m_thread);
}

bool ModeForLoopMIT::start(const QVariantMap& params) {
    const LoopMitParams p = readParams(params);
    if (!check(p)) return false;
    endThread();
    m_params = p;
    m_switches = 0;
    return m_gate.startAndAwaitFirst(m_thread, QThread::TimeCriticalPriority);
}

bool ModeForLoopMIT::update(const QVariantMap& params) {
    Q_UNUSED(params)
    return false;
}

bool ModeForLoopMIT::stop() {
    // The loop thread ends first: after this no switch can start or update the inner mode again.
    endThread();
    if (!m_thread.inner()->stop()) return false;
    return ICtlMode::stop();
}

QString ModeForLoopMIT::name() {
    return tr("力位混合模式(往复)");
}

bool ModeForLoopMIT::driveMayBeEnabled() const {
    return ICtlMode::driveMayBeEnabled() || m_thread.inner()->driveMayBeEnabled();
}
