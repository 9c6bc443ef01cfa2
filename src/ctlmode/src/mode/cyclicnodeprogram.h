#pragma once

#include <cstdint>

// What a cyclic mode programmed its node with, and whether the mode has started (a start succeeded and no
// stop since). An update that changes the period or the SYNC choice programs the node anew, so it never
// waits for SYNC frames that no longer come or interpolates with a period the set-points do not follow.
//
// Used by whichever thread runs the mode's operations (the GUI thread, or a loop thread for an inner
// mode); a loop thread's writes are seen by the GUI thread after it waited for the loop thread.
class CyclicNodeProgram {
public:
    bool isStarted() const { return m_started; }
    int itpv() const { return m_itpv; }
    bool isSync() const { return m_sync; }

    // Records a successful start with the node prepared for `itpv` ms and the SYNC choice.
    void started(int itpv, bool sync);
    void stopped() { m_started = false; }

    // Re-programs the node (CyclicNodeSetup::reprogram) when `itpv` or `sync` differ from what it has and
    // records the new values on success. -1 on success or when nothing changed, else the failed step.
    int reprogram(int deviceIndex, int nodeId, int itpv, bool sync);

private:
    bool m_started = false;
    int m_itpv = 0;
    bool m_sync = false;
};
