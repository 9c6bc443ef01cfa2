#include "workingmode/src/mit/imitprotocol.h"

#include "device/idevice.h"
#include "manager/applog.h"
#include "motor/src/imotormanager.h"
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
    const int node = nodeId();
    if (veltrona_setTPDOCobId(deviceIndex(), static_cast<uint8_t>(node), static_cast<uint8_t>(pdoNumber),
                              IWorkingMode::tpdoCobIdOff(pdoNumber, node), 100) != 0) {
        APP_LOG(4) << "failed to veltrona_setTPDOCobId";
        return false;
    }
    return true;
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

void IMitProtocol::setLocalActuals(float pos, float vel, float tor) {
    veltrona_setLocalMitMutiMotorGetPos(0, pos);
    veltrona_setLocalMitMutiMotorGetVel(0, vel);
    veltrona_setLocalMitMutiMotorGetTor(0, tor);
}

QList<PdoMapping> IMitProtocol::localValueEntries() {
    QList<PdoMapping> entries;
    for (int index = 0x5008; index <= 0x500D; ++index) entries.append(PdoMapping(index, 1, VELTRONA_REAL32));
    return entries;
}
