#pragma once

#include "device/canframe.h"
#include "veltrona/veltrona.h"
#include "workingmode/src/mit/imitprotocol.h"

// The extended variant: the command travels in a 29-bit frame whose identifier carries the torque
// (1 << 24 | torque << 8 | node); every field has 16 bits. The node answers with an extended frame whose
// identifier byte 0 is 1 and byte 1 the node id.
class MitProtocolForCustom : public IMitProtocol {
    Q_OBJECT
public:
    explicit MitProtocolForCustom(IWorkingModeManager* manager) : IMitProtocol(Extended, manager) {}

    bool init(IWorkingMode* mode) override;
    void handleFrame(const CanFrame& frame) override;
    bool send(const MitCommand& command) override;

    // The frame of a command for a node; false when a range is unusable.
    static bool encode(const MitCommand& command, int nodeId, CanMessage& message);
    // True when the frame is an answer of this node (received, extended, 8 bytes, id bytes 1 and node).
    static bool isAnswer(const CanFrame& frame, int nodeId);
};
