#pragma once

#include <QThread>

// The loop thread of a reciprocating mode: it drives an inner mode of its own (made for the loop mode's
// motor control, a Qt child of the thread object) on behalf of the loop mode, whose parameters and
// start/stop handshake the derived thread's run() reads through m_mode.
template <class LoopMode, class InnerMode>
class InnerModeThread : public QThread {
public:
    explicit InnerModeThread(LoopMode* mode) : m_mode(mode), m_inner(new InnerMode(mode->control(), this)) {}
    InnerMode* inner() const { return m_inner; }

protected:
    LoopMode* const m_mode;
    InnerMode* const m_inner;  // Qt child of this thread object
};
