/*
 * Keeps the period and SYNC choice the node was last programmed with, re-programs only what an
 * update changes, and keeps the old values when a step fails.
 */
#include "ctlmode/src/mode/cyclicnodeprogram.h"

#include "ctlmode/src/mode/cyclicnodesetup.h"

void CyclicNodeProgram::started(int itpv, bool sync) {
    m_itpv = itpv;
    m_sync = sync;
    m_started = true;
}

int CyclicNodeProgram::reprogram(int deviceIndex, int nodeId, int itpv, bool sync) {
    const bool periodChanged = itpv != m_itpv;
    const bool syncChanged = sync != m_sync;
    if (!periodChanged && !syncChanged) return -1;
    // A transmission type of 1 makes RPDO 0 follow SYNC; 255 takes each set-point at once.
    const int failed = CyclicNodeSetup::reprogram(deviceIndex, nodeId, periodChanged, uint8_t(itpv),
                                                  syncChanged, sync ? 1 : 255);
    if (failed >= 0) return failed;
    m_itpv = itpv;
    m_sync = sync;
    return -1;
}
