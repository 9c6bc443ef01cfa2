#include "workingmode/src/mit/mitprotocolforcustom.h"

#include "manager/applog.h"
#include "workingmode/src/iworkingmode.h"
#include "product/src/mitranges.h"
#include "product/src/mitscaling.h"
#include "workingmode/src/pdoconfig.h"

bool MitProtocolForCustom::encode(const MitCommand& c, int nodeId, CanMessage& message) {
    using namespace MitScaling;
    uint32_t p = 0, v = 0, t = 0, g = 0, d = 0;
    if (!pack(c.pos, c.pMin, c.pMax, K16, p) || !pack(c.vel, c.vMin, c.vMax, K16, v) ||
        !pack(c.tor, c.tMin, c.tMax, K16, t) || !pack(c.kp, c.kpMin, c.kpMax, K16, g) ||
        !pack(c.kd, c.kdMin, c.kdMax, K16, d))
        return false;
    message = CanMessage{};
    message.id = (1u << 24) | (t << 8) | (static_cast<uint32_t>(nodeId) & 0xFFu);
    message.rtr = 0;
    message.extended = 1;
    message.dlc = 8;
    const uint32_t fields[4] = {p, v, g, d};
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
    const MitRangeValues r = mitRanges().values();
    using namespace MitScaling;
    setLocalActuals(unpack(word(0), r.pMin, r.pMax, K16), unpack(word(2), r.vMin, r.vMax, K16),
                    unpack(word(4), r.tMin, r.tMax, K16));
}

bool MitProtocolForCustom::init(IWorkingMode* mode) {
    resetNode(mode);
    mode->setPdoMapEntries({PdoConfig(3, localValueEntries())});
    return true;
}
