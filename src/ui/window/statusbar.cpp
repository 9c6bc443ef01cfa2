#include "ui/window/statusbar.h"

#include <QLabel>
#include <QStyle>

#include "ctlmode/src/mode/ictlmode.h"
#include "ctlmode/src/mode/ictlstate.h"
#include "ctlmode/src/mode/imotorcontrol.h"
#include "device/idevice.h"
#include "device/ishowitemmanager.h"
#include "device/itype.h"
#include "device/typecode.h"
#include "manager/controlmanager.h"
#include "ui/style/stylesheets.h"
#include "ui/window/showitemforstatusbar.h"
#include "workingmode/src/iworkingmode.h"
#include "workingmode/src/iworkingmodemanager.h"

StatusBar::StatusBar(QWidget* parent) : QStatusBar(parent) {
    m_connection = new QLabel(this);
    m_workingMode = new QLabel(this);
    m_ctlMode = new QLabel(this);
    m_ctlState = new QLabel(this);
    for (QLabel* label : {m_connection, m_workingMode, m_ctlMode, m_ctlState}) {
        label->setMargin(4);
        addWidget(label, 0);
    }

    ControlManager& core = ControlManager::instance();
    if (IDevice* device = core.device())
        connect(device, &IDevice::stateChanged, this, &StatusBar::updateConnectState);
    if (IWorkingModeManager* wm = core.workingModeManager()) {
        connect(wm, &IWorkingModeManager::currentModeChanged, this, &StatusBar::updateWorkingMode);
        connect(wm, &IWorkingModeManager::pdoConfigUpdated, this, &StatusBar::updateShowItem);
    }
    if (IMotorControl* mc = core.motorControl())
        connect(mc, &IMotorControl::motorCtlStateChanged, this, &StatusBar::updateCtlState);

    updateConnectState();
    updateWorkingMode();
    updateCtlState();
    updateShowItem();
}

StatusBar::~StatusBar() {
    clearItems();
}

bool StatusBar::isConnected() const {
    IDevice* device = ControlManager::instance().device();
    return device && device->currentState() && device->currentState()->id() == IDeviceState::Connected;
}

void StatusBar::updateConnectState() {
    IDevice* device = ControlManager::instance().device();
    IDeviceState* state = device ? device->currentState() : nullptr;
    m_connection->setText(state ? state->name() : QString());
    m_connection->setProperty("isConnected", isConnected());
    // Evaluate the property selectors of the window's style sheet anew.
    StyleSheets::reapply(this);
    m_connection->style()->unpolish(m_connection);
    m_connection->style()->polish(m_connection);

    updateWorkingMode();
    updateCtlState();
    updateShowItem();
}

void StatusBar::updateWorkingMode() {
    IWorkingModeManager* wm = ControlManager::instance().workingModeManager();
    if (isConnected() && wm && wm->currentMode()) {
        m_workingMode->setText(tr("[工作模式]\n%1").arg(wm->currentMode()->name()));
    } else {
        m_workingMode->setText(tr("[工作模式]\n----"));
    }
}

void StatusBar::updateCtlState() {
    IMotorControl* mc = ControlManager::instance().motorControl();
    if (isConnected() && mc && mc->ctlMode() && mc->ctlState()) {
        m_ctlMode->setText(tr("[电机模式]\n%1").arg(mc->ctlMode()->name()));
        QString state = mc->ctlState()->name();
        // A run that the drive's fault, or a node that stopped answering, ended says so, in red, until the
        // next start.
        const bool stopped = mc->ctlState()->state() == ICtlState::Stop;
        const bool fault = stopped && (mc->runEndedOnDriveFault() || mc->runEndedOnNoAnswer());
        if (fault)
            state += QStringLiteral("(%1)").arg(mc->runEndedOnDriveFault() ? IMotorControl::driveFaultText()
                                                                           : IMotorControl::noAnswerText());
        m_ctlState->setText(tr("[电机状态]\n%1").arg(state));
        m_ctlState->setStyleSheet(fault ? QStringLiteral("QLabel{color:rgb(255,0,0);}") : QString());
    } else {
        m_ctlMode->setText(tr("[电机模式]\n----"));
        m_ctlState->setText(tr("[电机状态]\n----"));
        m_ctlState->setStyleSheet(QString());
    }
}

void StatusBar::clearItems() {
    IShowItemManager* manager = ControlManager::instance().showItemManager();
    for (IShowItemInterface* item : m_items) {
        if (manager) manager->removeItem(item);
        removeWidget(item->widget());
        delete item;
    }
    m_items.clear();
}

void StatusBar::updateShowItem() {
    clearItems();
    IWorkingModeManager* wm = ControlManager::instance().workingModeManager();
    IShowItemManager* manager = ControlManager::instance().showItemManager();
    if (!wm || !wm->currentMode()) return;
    const QSharedPointer<IWorkingMode> mode = wm->currentMode();
    const PdoMap map = mode->pdoMap();
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        for (const PdoMapping& mapping : it.value()) {
            IShowItemInterface* item = createItem(IType::fromDataType(mapping.dataType), mapping);
            if (!item) continue;
            if (manager) manager->addItem(item);
            const QColor c = item->color();
            item->widget()->setStyleSheet(
                QString("QLabel{color:rgb(%1,%2,%3);}").arg(c.red()).arg(c.green()).arg(c.blue()));
            m_items.append(item);
        }
    }
    for (IShowItemInterface* item : m_items) addWidget(item->widget(), 0);
}

IShowItemInterface* StatusBar::createItem(const IType* type, const PdoMapping& mapping) {
    if (!type) return nullptr;
    return withElementType<IShowItemInterface*>(type->code(), [&mapping](auto tag) -> IShowItemInterface* {
        return new ShowItemForStatusBar<typename decltype(tag)::type>(mapping);
    });
}
