#include "workingmode/src/mit/imitprotocolmgr.h"

#include <mutex>

#include "manager/applog.h"
#include "manager/configkeys.h"
#include "manager/iconfig.h"
#include "workingmode/src/iworkingmode.h"
#include "workingmode/src/iworkingmodemanager.h"

IMitProtocolMgr::IMitProtocolMgr(IWorkingModeManager* manager, QObject* parent)
    : QObject(parent), m_manager(manager) {
    qRegisterMetaType<MitCommand>("MitCommand");
    const int id = manager->config()->value(ConfigKey::MitProtocol, 0).toInt();
    IMitProtocol* protocol = IMitProtocol::create(id, manager);
    if (!protocol) {
        APP_LOG(4) << "unknown mit protocol " << id << ", using the CANopen protocol";
        protocol = IMitProtocol::create(IMitProtocol::Canopen, manager);
    }
    m_protocol = QSharedPointer<IMitProtocol>(protocol);
}

QSharedPointer<IMitProtocol> IMitProtocolMgr::protocol() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_protocol;
}

bool IMitProtocolMgr::setProtocol(int id) {
    QSharedPointer<IMitProtocol> next(IMitProtocol::create(id, m_manager));
    if (!next) {
        APP_LOG(4) << "unknown mit protocol " << id;
        return false;
    }
    QSharedPointer<IMitProtocol> previous;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        previous = m_protocol;
        m_protocol = next;
    }
    // The old protocol is freed here unless a thread still holds it; then it goes with that thread's copy.
    previous.reset();
    m_manager->config()->setValue(ConfigKey::MitProtocol, next->type());
    m_manager->setWorkingMode(IWorkingMode::Mit);
    return m_manager->applyPdoConfig();
}
