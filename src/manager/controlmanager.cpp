#include "manager/controlmanager.h"

#include <QMessageBox>

#include "ctlmode/src/mode/imotorcontrol.h"
#include "curve/src/icurverecord.h"
#include "device/idevice.h"
#include "device/isdoreadwrite.h"
#include "device/ishowitemmanager.h"
#include "manager/applog.h"
#include "manager/iconfig.h"
#include "motor/src/imotormanager.h"
#include "product/src/iproductmanager.h"
#include "workingmode/src/iworkingmodemanager.h"

ControlManager::ControlManager() : IManager(nullptr) {}

ControlManager::~ControlManager() {
    // Normally done by deinit() before the application object went; this is the last resort.
    m_exiting = true;
    deinitManagers();
}

void ControlManager::deinit() {
    m_exiting = true;
    deinitManagers();
}

bool ControlManager::init() {
    if (m_config) return true;  // already built

    m_config = new IConfig(this);
    m_productManager = new IProductManager(m_config, this);
    m_curveRecord = new ICurveRecord(this);
    m_device = new IDevice(m_config, this);
    m_motorManager = new IMotorManager(m_device, m_productManager, this);
    m_sdoReadWrite = new ISDOReadWrite(m_device, m_motorManager, this);
    m_workingModeManager =
        new IWorkingModeManager(m_config, m_device, m_productManager, m_motorManager, this);
    m_motorControl =
        new IMotorControl(m_config, m_device, m_productManager, m_motorManager, m_workingModeManager, this);
    m_showItemManager = new IShowItemManager(m_device, this);

    const QVector<IManager*> order = {
        m_config,       m_productManager,     m_curveRecord,  m_device,         m_motorManager,
        m_sdoReadWrite, m_workingModeManager, m_motorControl, m_showItemManager};
    for (int i = 0; i < order.size(); ++i) {
        IManager* manager = order[i];
        connect(manager, &IManager::error, this, &ControlManager::handleError);
        const bool allowed = !m_initHook || m_initHook(i, manager);
        if (!allowed || !manager->init()) return false;
        m_initialised.append(manager);
    }
    return true;
}

void ControlManager::handleError(QString err) {
    if (m_exiting) {
        // The windows are gone (and, from a static destructor, the application too): no box.
        APP_LOG(4) << "at exit: " << err.toStdString();
        return;
    }
    m_pendingErrors.append(err);
    if (m_showingError) return;  // shown after the box that is open now
    m_showingError = true;
    while (!m_pendingErrors.isEmpty()) {
        const QString text = m_pendingErrors.takeFirst();
        QMessageBox::warning(nullptr, tr("提示"), text, QMessageBox::Yes, QMessageBox::NoButton);
    }
    m_showingError = false;
}

void ControlManager::deinitManagers() {
    if (m_deinitDone) return;
    m_deinitDone = true;
    // The motion control goes first: a running mode is stopped (its workers ended, controlword 7 written)
    // while the adapter is still open. Then the usual order. A manager whose init never ran (failed
    // start-up) is left alone.
    const QVector<IManager*> order = {m_motorControl,       m_device,         m_curveRecord, m_sdoReadWrite,
                                      m_workingModeManager, m_showItemManager};
    for (IManager* manager : order) {
        if (manager && m_initialised.contains(manager)) manager->deinit();
    }
}
