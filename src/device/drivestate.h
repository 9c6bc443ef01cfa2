#pragma once

#include <cstdint>

// The CiA 402 state shown by a statusword (masked with 0x6F).
enum DriveState {
    DriveStateNone = 0,
    DriveStateSwitchOnDisabled = 1,
    DriveStateReadyToSwitchOn = 2,
    DriveStateSwitchedOn = 3,
    DriveStateOperationEnabled = 4,
    DriveStateQuickStopActive = 5,
    DriveStateFault = 6,
};

DriveState decodeDriveState(uint16_t statusword);

// Writes `controlword`, then reads the statusword every `pollMs` until it shows `targetState` (true), the
// fault bit (bit 3) is set, a read fails or more than `timeoutMs` passed (false). The first read follows
// the write at once, so a node already in the target state is accepted at the first read. Blocks the
// calling thread.
bool switchDriveState(int deviceIndex, int nodeId, int controlword, int targetState, int timeoutMs,
                      int pollMs);
