#include "workingmode/src/mit/mitprotocolforcustom.h"

#include "manager/applog.h"
#include "product/src/mitscaling.h"
#include "workingmode/src/iworkingmode.h"
#include "workingmode/src/pdoconfig.h"

bool MitProtocolForCustom::encode(const MitCommand& command, int nodeId, CanMessage& message) {
    PackedCommand f;
    if (!packCommand(command, MitScaling::K16, f)) return false;
    message = CanMessage{};
    message.id = (1u << 24) | (f.tor << 8) | (static_cast<uint32_t>(nodeId) & 0xFFu);
    message.rtr = 0;
    message.extended = 1;
    message.dlc = 8;
    const uint32_t fields[4] = {f.pos, f.vel, f.kp, f.kd};
    for (int i = 0; i < 4; ++i) {
        message.data[2 * i] = static_cast<uint8_t>(fields[i] >> 8);
        message.data[2 * i + 1] = static_cast<uint8_t>(fields[i]);
    }
    return true;
}

bool MitProtocolForCustom::isAnswer(const CanFrame& frame, int nodeId) {
    return !frame.transmit && frame.extended && (frame.id & 0xFFu) == 1u &&
           ((frame.id >> 8) & 0xFFu) == static_cast<uint32_t>(nodeId) && frame.data.size() == 8;
}

bool MitProtocolForCustom::send(const MitCommand& command) {
    CanMessage message{};
    if (!encode(command, nodeId(), message)) {
        APP_LOG(4) << "invalid mit range, command not sent";
        return false;
    }
    setLocalSetPoints(command);
    veltrona_writeCanMsg(deviceIndex(), &message);
    return true;
}

void MitProtocolForCustom::handleFrame(const CanFrame& frame) {
    if (!isAnswer(frame, nodeId())) return;
    auto word = [&](int i) {
        return static_cast<uint32_t>(static_cast<uint8_t>(frame.data.at(i))) << 8 |
               static_cast<uint8_t>(frame.data.at(i + 1));
    };
    setLocalActuals(word(0), word(2), word(4), MitScaling::K16);
}

bool MitProtocolForCustom::init(IWorkingMode* mode) {
    resetNode(mode);
    mode->setPdoMapEntries({PdoConfig(3, localValueEntries())});
    return true;
}
