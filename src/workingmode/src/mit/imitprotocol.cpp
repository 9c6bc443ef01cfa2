#include "workingmode/src/mit/imitprotocol.h"

#include "device/idevice.h"
#include "motor/src/imotormanager.h"
#include "product/src/mitranges.h"
#include "product/src/mitscaling.h"
#include "veltrona/veltrona.h"
#include "workingmode/src/iworkingmode.h"
#include "workingmode/src/iworkingmodemanager.h"
#include "workingmode/src/mit/mitprotocolforcanopen.h"
#include "workingmode/src/mit/mitprotocolforcustom.h"
#include "workingmode/src/pdoconfig.h"

IMitProtocol::IMitProtocol(int type, IWorkingModeManager* manager)
    : QObject(nullptr), m_manager(manager), m_type(type) {}

IMitProtocol* IMitProtocol::create(int id, IWorkingModeManager* manager) {
    switch (id) {
        case Canopen:
            return new MitProtocolForCanopen(manager);
        case Extended:
            return new MitProtocolForCustom(manager);
        default:
            return nullptr;
    }
}

uint8_t IMitProtocol::deviceIndex() const {
    return static_cast<uint8_t>(m_manager->device()->deviceParams().deviceIndex);
}

int IMitProtocol::nodeId() const {
    return m_manager->motorManager()->currentId();
}

bool IMitProtocol::disableTpdo(const int& pdoNumber) {
    return IWorkingMode::switchTpdoOff(deviceIndex(), nodeId(), pdoNumber);
}

void IMitProtocol::resetNode(IWorkingMode* mode) {
    for (int n = 0; n < 4; ++n) mode->disableTpdo(n);
    veltrona_setLocalMitMutiMotorGetPos(0, 0);
    veltrona_setLocalMitMutiMotorGetVel(0, 0);
    veltrona_setLocalMitMutiMotorGetTor(0, 0);
    veltrona_setLocalMitMutiMotorSetPos(0, 0);
    veltrona_setLocalMitMutiMotorSetVel(0, 0);
    veltrona_setLocalMitMutiMotorSetTor(0, 0);
}

void IMitProtocol::setLocalSetPoints(const MitCommand& command) {
    veltrona_setLocalMitMutiMotorSetPos(0, command.pos);
    veltrona_setLocalMitMutiMotorSetVel(0, command.vel);
    veltrona_setLocalMitMutiMotorSetTor(0, command.tor);
}

bool IMitProtocol::packCommand(const MitCommand& c, uint32_t k, PackedCommand& fields) {
    using namespace MitScaling;
    return pack(c.pos, c.pMin, c.pMax, K16, fields.pos) && pack(c.vel, c.vMin, c.vMax, k, fields.vel) &&
           pack(c.tor, c.tMin, c.tMax, k, fields.tor) && pack(c.kp, c.kpMin, c.kpMax, k, fields.kp) &&
           pack(c.kd, c.kdMin, c.kdMax, k, fields.kd);
}

void IMitProtocol::setLocalActuals(uint32_t pos, uint32_t vel, uint32_t tor, uint32_t k) {
    using namespace MitScaling;
    const MitRangeValues r = mitRanges().values();
    veltrona_setLocalMitMutiMotorGetPos(0, unpack(pos, r.pMin, r.pMax, K16));
    veltrona_setLocalMitMutiMotorGetVel(0, unpack(vel, r.vMin, r.vMax, k));
    veltrona_setLocalMitMutiMotorGetTor(0, unpack(tor, r.tMin, r.tMax, k));
}

QList<PdoMapping> IMitProtocol::localValueEntries() {
    QList<PdoMapping> entries;
    for (int index = 0x5008; index <= 0x500D; ++index) entries.append(PdoMapping(index, 1, VELTRONA_REAL32));
    return entries;
}
