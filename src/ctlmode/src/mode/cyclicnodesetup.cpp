/*
 * Prepares a node for a cyclic mode through the drive library, one call per step with a 100 ms
 * time-out. Each call must return 0 before the next runs, and the first that does not gives its
 * Step as the result. reprogram() repeats only the period and transmission-type steps on a node
 * that run() has already prepared. logText() turns a returned Step into its log line.
 */
#include "ctlmode/src/mode/cyclicnodesetup.h"

#include <QThread>

#include "veltrona/veltrona.h"

int CyclicNodeSetup::run(int deviceIndex, int nodeId) const {
    const uint8_t d = uint8_t(deviceIndex), n = uint8_t(nodeId);
    // RPDO 0 takes COB-ID 0x200 plus the node id; for example, node 5 gives 0x205.
    const uint32_t cobId = 0x200u + n;
    if (veltrona_setOperateMode(d, n, operateMode, 100) != 0) return OperateMode;
    if (veltrona_setInterpolationTimePeriodValue(d, n, itpv, 100) != 0) return InterpolationPeriod;
    if (veltrona_setSyncCounter(d, n, 0, 100) != 0) return SyncCounter;
    // Setting bit 31 makes RPDO 0 invalid, so its mapping and transmission type can change; it
    // becomes valid again only as the last step.
    if (veltrona_setRPDOCobId(d, n, 0, cobId | 0x80000000u, 100) != 0) return RpdoInvalid;
    // The mapped count is 0 while the entries are written and set to their number afterwards, so
    // the PDO never holds a partial mapping.
    if (veltrona_setRPDOMaxMappedCount(d, n, 0, 0, 100) != 0) return MappedCountZero;
    if (veltrona_setRPDOTransmitType(d, n, 0, transmitType, 100) != 0) return TransmitType;
    // Entry i goes to mapping sub-index i in the order of `mappings`; an empty list leaves the
    // count at 0.
    for (int i = 0; i < mappings.size(); ++i) {
        if (veltrona_setRPDOMapped(d, n, 0, uint8_t(i), mappings[i], 100) != 0) return Mapping;
    }
    if (veltrona_setRPDOMaxMappedCount(d, n, 0, uint8_t(mappings.size()), 100) != 0) return MappedCount;
    if (veltrona_setNodeState(d, n, 129) != 0) return NmtReset;
    // The pauses after the NMT reset-node and start-node commands give the node time to come back
    // before the next step.
    QThread::msleep(50);
    if (veltrona_setNodeState(d, n, 1) != 0) return NmtStart;
    QThread::msleep(50);
    if (veltrona_setRPDOCobId(d, n, 0, cobId, 100) != 0) return RpdoValid;
    return -1;
}

int CyclicNodeSetup::reprogram(int deviceIndex, int nodeId, bool periodChanged, uint8_t itpv,
                               bool syncChanged, uint8_t transmitType) {
    const uint8_t d = uint8_t(deviceIndex), n = uint8_t(nodeId);
    const uint32_t cobId = 0x200u + n;
    // With only the SYNC choice changed, the period is not written.
    if (periodChanged && veltrona_setInterpolationTimePeriodValue(d, n, itpv, 100) != 0)
        return InterpolationPeriod;
    if (syncChanged) {
        // As in run(), the transmission type changes only while RPDO 0 is invalid.
        if (veltrona_setRPDOCobId(d, n, 0, cobId | 0x80000000u, 100) != 0) return RpdoInvalid;
        if (veltrona_setRPDOTransmitType(d, n, 0, transmitType, 100) != 0) return TransmitType;
        if (veltrona_setRPDOCobId(d, n, 0, cobId, 100) != 0) return RpdoValid;
    }
    return -1;
}

// Steps that call the same function share one text. Any value outside the enum, StepCount
// included, gets the generic text.
const char* CyclicNodeSetup::logText(int step) {
    switch (step) {
        case OperateMode:
            return "failed to veltrona_setOperateMode";
        case InterpolationPeriod:
            return "failed to veltrona_setInterpolationTimePeriodValue";
        case SyncCounter:
            return "failed to veltrona_setSyncCounter";
        case RpdoInvalid:
        case RpdoValid:
            return "failed to veltrona_setRPDOCobId";
        case MappedCountZero:
        case MappedCount:
            return "failed to veltrona_setRPDOMaxMappedCount";
        case TransmitType:
            return "failed to veltrona_setRPDOTransmitType";
        case Mapping:
            return "failed to veltrona_setRPDOMapped";
        case NmtReset:
        case NmtStart:
            return "failed to veltrona_setNodeState";
        default:
            return "failed to prepare the node";
    }
}
