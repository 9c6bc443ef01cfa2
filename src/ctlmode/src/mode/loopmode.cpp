/*
 * Shared start and stop of the loop modes. restartLoop ends any earlier run, lets the caller store
 * the new parameters, resets the progress count and has the gate start the thread and wait for its
 * first inner start. stop ends the loop before the base stop.
 */
#include "ctlmode/src/mode/loopmode.h"

LoopMode::LoopMode(IMotorControl* control, int type, QObject* parent, QThread::Priority priority)
    : ICtlMode(control, type, parent), m_priority(priority) {}

bool LoopMode::driveMayBeEnabled() const {
    return ICtlMode::driveMayBeEnabled() || (m_innerClaims && m_inner && m_inner->driveMayBeEnabled());
}

bool LoopMode::update(const QVariantMap& params) {
    Q_UNUSED(params)
    return false;
}

bool LoopMode::stop() {
    endLoop();
    // When the base stop fails, m_innerClaims stays true, so driveMayBeEnabled still counts the
    // inner mode's claim.
    if (!ICtlMode::stop()) return false;
    // The stop controlword went to the node the inner mode enabled.
    m_innerClaims = false;
    return true;
}

bool LoopMode::restartLoop(const std::function<void()>& keep) {
    endLoop();
    keep();
    m_progress = 0;
    // Set before the thread starts, so the inner mode's claim is already counted when its first
    // start enables the drive.
    m_innerClaims = true;
    return m_gate.startAndAwaitFirst(*m_loopThread, m_priority);
}

void LoopMode::endLoop() {
    if (m_loopThread) m_gate.end(*m_loopThread);
}
