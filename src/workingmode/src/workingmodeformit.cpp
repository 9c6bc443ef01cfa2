#include "workingmode/src/workingmodeformit.h"

#include "workingmode/src/iworkingmodemanager.h"
#include "workingmode/src/mit/imitprotocol.h"
#include "workingmode/src/mit/imitprotocolmgr.h"

WorkingModeForMit::WorkingModeForMit(IWorkingModeManager* manager, QObject* parent)
    : IWorkingMode(Mit, manager, parent) {}

QString WorkingModeForMit::name() const {
    return tr("主站模式(Mit)");
}

bool WorkingModeForMit::setPdoParams(int samplingPeriod, int trigerWay) {
    IWorkingMode::setPdoParams(samplingPeriod, trigerWay);
    IMitProtocolMgr* mgr = m_manager->mitProtocolMgr();
    const QSharedPointer<IMitProtocol> protocol = mgr ? mgr->protocol() : QSharedPointer<IMitProtocol>();
    return protocol && protocol->init(this);
}

bool WorkingModeForMit::disableTpdo(const int& pdoNumber) {
    IMitProtocolMgr* mgr = m_manager->mitProtocolMgr();
    const QSharedPointer<IMitProtocol> protocol = mgr ? mgr->protocol() : QSharedPointer<IMitProtocol>();
    if (!protocol || !protocol->disableTpdo(pdoNumber)) return false;
    return IWorkingMode::disableTpdo(pdoNumber);
}

void WorkingModeForMit::handle(const CanFrame& frame) {
    IMitProtocolMgr* mgr = m_manager->mitProtocolMgr();
    if (!mgr) return;
    // The protocol is held for the call, so a protocol switch on the GUI thread cannot free it meanwhile.
    if (const QSharedPointer<IMitProtocol> protocol = mgr->protocol()) protocol->handleFrame(frame);
}
