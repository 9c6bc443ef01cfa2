#pragma once

#include <array>

#include "workingmode/src/mit/imitprotocol.h"

// The CANopen variant: the command is the node's RPDO 0 (0x200 + node, 16-bit position, 12-bit velocity,
// torque and gains), the answer its TPDO 0 (0x180 + node).
class MitProtocolForCanopen : public IMitProtocol {
    Q_OBJECT
public:
    explicit MitProtocolForCanopen(IWorkingModeManager* manager) : IMitProtocol(Canopen, manager) {}

    bool init(IWorkingMode* mode) override;
    void handleFrame(const CanFrame& frame) override;
    bool send(const MitCommand& command) override;

    // The eight data bytes of a command; false when a range is unusable.
    static bool encode(const MitCommand& command, std::array<uint8_t, 8>& data);
};
