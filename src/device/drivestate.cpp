/*
 * Maps a statusword to a drive state. It steps a node toward a target state by writing a
 * controlword, then polls the statusword until it matches, faults, fails or times out.
 */
#include "device/drivestate.h"

#include <chrono>
#include <thread>

#include "veltrona/veltrona.h"

DriveState decodeDriveState(uint16_t statusword) {
    // Only the masked bits count: 0x0237 & 0x6F = 0x27 gives OperationEnabled, and any pattern not
    // listed gives None.
    switch (statusword & 0x6F) {
        case 0x40:
            return DriveStateSwitchOnDisabled;
        case 0x21:
            return DriveStateReadyToSwitchOn;
        case 0x23:
            return DriveStateSwitchedOn;
        case 0x27:
            return DriveStateOperationEnabled;
        case 0x07:
            return DriveStateQuickStopActive;
        case 0x08:
        case 0x48:
            return DriveStateFault;
        default:
            return DriveStateNone;
    }
}

bool switchDriveState(int deviceIndex, int nodeId, int controlword, int targetState, int timeoutMs,
                      int pollMs) {
    const uint8_t d = uint8_t(deviceIndex);
    const uint8_t n = uint8_t(nodeId);
    // The device index and node are cut to 8 bits, and any nonzero library result counts as
    // failure.
    if (veltrona_setControlword(d, n, uint16_t(controlword), 100) != 0) return false;
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        const auto elapsedNs =
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
                .count();
        // Whole milliseconds are compared, so with timeoutMs 500 the loop gives up once 501 ms
        // have passed.
        if (elapsedNs / 1000000 > timeoutMs) return false;
        uint16_t statusword = 0;
        if (veltrona_getStatusWord(d, n, &statusword, 100) != 0) return false;
        if (decodeDriveState(statusword) == targetState) return true;
        // This is checked after the match, so a target of Fault still succeeds.
        if (statusword & 0x08) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(pollMs));
    }
}
