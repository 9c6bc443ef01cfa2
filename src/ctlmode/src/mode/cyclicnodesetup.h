#pragma once

#include <QVector>
#include <cstdint>

// The node preparation shared by the cyclic modes (IP, CSP, CSV, CST, MIT): operating mode, interpolation
// period, SYNC counter, RPDO 0 remapped to the set-point object(s), NMT reset node and start node with
// 50 ms pauses, RPDO 0 valid again. Each step runs only when the one before succeeded.
class CyclicNodeSetup {
public:
    enum Step {
        OperateMode,
        InterpolationPeriod,
        SyncCounter,
        RpdoInvalid,
        MappedCountZero,
        TransmitType,
        Mapping,
        MappedCount,
        NmtReset,
        NmtStart,
        RpdoValid,
        StepCount,
    };

    int8_t operateMode = 0;
    uint8_t itpv = 1;            // ms
    uint8_t transmitType = 255;  // 1 synchronous, 255 at once
    QVector<uint32_t> mappings;  // index << 16 | sub << 8 | bits

    // Runs the whole preparation; -1 on success, else the Step that failed.
    int run(int deviceIndex, int nodeId) const;

    // Re-programs a prepared node for a new period and/or SYNC choice without an NMT restart: the period
    // (when changed), then RPDO 0 made invalid, its transmission type, valid again (when changed).
    // -1 on success, else the Step that failed.
    static int reprogram(int deviceIndex, int nodeId, bool periodChanged, uint8_t itpv, bool syncChanged,
                         uint8_t transmitType);

    // "failed to <drive-library function>" of a step.
    static const char* logText(int step);
};
