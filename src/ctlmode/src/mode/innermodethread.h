#pragma once

#include <QThread>
#include <QVariantMap>

// The loop thread of a reciprocating mode (a LoopMode): it drives an inner mode of its own (made for the
// loop mode's motor control, a Qt child of the thread object) on behalf of the loop mode, whose parameters
// the derived thread's runLoop() reads through m_mode. Whichever way the loop ends, a start waiting for
// the first inner start gets its answer. The thread object ends the loop before it goes, so the loop mode
// needs no destructor of its own as long as the thread is its last member.
template <class Mode, class InnerMode>
class InnerModeThread : public QThread {
public:
    explicit InnerModeThread(Mode* mode) : m_mode(mode), m_inner(new InnerMode(mode->control(), this)) {
        mode->m_loopThread = this;
        mode->m_inner = m_inner;
    }
    ~InnerModeThread() override { m_mode->endLoop(); }

    InnerMode* inner() const { return m_inner; }

protected:
    // The loop; returns when it has ended by itself or stopRequested() holds.
    virtual void runLoop() = 0;

    bool stopRequested() const { return m_mode->m_gate.stopRequested(); }
    // Sleeps `ms` milliseconds between two steps of the loop, or less when the loop is asked to end.
    void pause(int ms) { m_mode->m_gate.waitForStop(ms); }
    // Starts the inner mode with `params`; the first start of a run answers the loop mode's start.
    bool startInner(const QVariantMap& params) {
        const bool ok = m_inner->start(params);
        m_mode->m_gate.firstStartDone(ok);
        return ok;
    }
    void countProgress() { m_mode->m_progress.fetch_add(1); }

    Mode* const m_mode;
    InnerMode* const m_inner;  // Qt child of this thread object

private:
    void run() final {
        runLoop();
        m_mode->m_gate.firstStartDone(false);  // no effect when the first start has been answered
    }
};
