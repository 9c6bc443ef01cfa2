#include "ctlmode/src/mode/loopmode.h"

LoopMode::LoopMode(IMotorControl* control, int type, QObject* parent, QThread::Priority priority)
    : ICtlMode(control, type, parent), m_priority(priority) {}

bool LoopMode::driveMayBeEnabled() const {
    return ICtlMode::driveMayBeEnabled() || (m_inner && m_inner->driveMayBeEnabled());
}

bool LoopMode::update(const QVariantMap& params) {
    Q_UNUSED(params)
    return false;
}

bool LoopMode::stop() {
    endLoop();
    return ICtlMode::stop();
}

bool LoopMode::restartLoop(const std::function<void()>& keep) {
    endLoop();
    keep();
    m_progress = 0;
    return m_gate.startAndAwaitFirst(*m_loopThread, m_priority);
}

void LoopMode::endLoop() {
    if (m_loopThread) m_gate.end(*m_loopThread);
}
