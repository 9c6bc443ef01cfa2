#pragma once

#include <QThread>
#include <atomic>
#include <functional>

#include "ctlmode/src/mode/ictlmode.h"
#include "ctlmode/src/mode/loopthreadgate.h"

// What the reciprocating modes (LoopPP, LoopPV, LoopMIT) share: a loop thread (an InnerModeThread of the
// derived mode) drives an inner mode of its own between two parameter sets. A start has the loop's first
// inner start as its result, so a loop that cannot start never shows Run; an update is refused (a loop
// runs as it was started); stop ends the loop thread before the stop controlword goes out.
class LoopMode : public ICtlMode {
    Q_OBJECT
public:
    // This mode's own claim, or its inner mode's from a start until this mode's stop has reached the drive.
    bool driveMayBeEnabled() const override;

public slots:
    bool update(const QVariantMap& params) override;
    bool stop() override;

protected:
    // The loop thread runs at `priority`.
    LoopMode(IMotorControl* control, int type, QObject* parent, QThread::Priority priority);

    // From start, once the parameters passed their checks: ends a previous run, lets `keep` store the
    // run's parameters while no loop thread runs, starts the loop thread and waits for its first inner
    // start. The result of that start.
    bool restartLoop(const std::function<void()>& keep);
    // Asks the loop thread to end and waits for it. No effect when it is not running.
    void endLoop();

private:
    QThread* m_loopThread = nullptr;  // the derived mode's; set by the thread's constructor
    ICtlMode* m_inner = nullptr;      // the loop thread's inner mode
    bool m_innerClaims = false;       // a start has run and no stop has reached the drive since (GUI thread)
    const QThread::Priority m_priority;
    LoopThreadGate m_gate;
    // How far the loop has come: half-cycles begun (LoopPP) or switches made (LoopPV, LoopMIT).
    std::atomic<int> m_progress{0};

    template <class Mode, class InnerMode>
    friend class InnerModeThread;
    friend struct CtlModeInspector;
};
