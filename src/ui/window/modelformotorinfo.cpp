#include "ui/window/modelformotorinfo.h"

#include "device/idevice.h"
#include "manager/controlmanager.h"
#include "motor/src/imotor.h"
#include "motor/src/imotormanager.h"
#include "motor/src/motorinfo.h"
#include "motor/src/nodeid.h"
#include "veltrona/veltrona.h"
#include "workingmode/src/iworkingmode.h"
#include "workingmode/src/iworkingmodemanager.h"

ModelForMotorInfo::ModelForMotorInfo(QObject* parent) : QStandardItemModel(parent) {
    setColumnCount(2);
    const QStringList names = {tr("节点ID"),   tr("厂家ID"), tr("设备名称"), tr("产品号"),
                               tr("固件版本"), tr("序列号"), tr("减速比")};
    for (const QString& name : names) {
        auto* label = new QStandardItem(name);
        label->setTextAlignment(Qt::AlignHCenter);
        auto* value = new QStandardItem();
        value->setTextAlignment(Qt::AlignLeft);
        appendRow({label, value});
    }

    ControlManager& core = ControlManager::instance();
    if (IDevice* device = core.device())
        connect(device, &IDevice::stateChanged, this, &ModelForMotorInfo::updateParas);
    if (IMotorManager* mm = core.motorManager())
        connect(mm, &IMotorManager::currentIdChanged, this, &ModelForMotorInfo::updateParas);
    updateParas();
}

void ModelForMotorInfo::showPlaceholders() {
    for (int row = 0; row < rowCount(); ++row) item(row, 1)->setText("--");
}

void ModelForMotorInfo::updateParas() {
    ControlManager& core = ControlManager::instance();
    IDevice* device = core.device();
    IMotorManager* mm = core.motorManager();
    if (!device || !mm) {
        showPlaceholders();
        return;
    }
    const int d = device->deviceParams().deviceIndex;
    const int node = mm->currentId();

    // No node chosen (-1): nothing to ask, the state stays unknown.
    veltrona_NodeState nodeState = VELTRONA_NODE_UNKNOWN;
    if (NodeId::isValid(node))
        veltrona_getNodeState(static_cast<uint8_t>(d), static_cast<uint8_t>(node), &nodeState, 100);

    IWorkingModeManager* wm = core.workingModeManager();
    const bool listen = wm && wm->currentMode() && wm->currentMode()->type() == IWorkingMode::Listen;
    const bool connected = device->currentState() && device->currentState()->id() == IDeviceState::Connected;
    if (listen || !connected || nodeState == VELTRONA_NODE_UNKNOWN || !mm->motor()) {
        showPlaceholders();
        return;
    }
    const MotorInfo info = mm->motor()->motorInfo();
    // Only values read from this very node are shown; a failed read of a new node leaves nothing to show.
    if (!info.valid || info.nodeId != node) {
        showPlaceholders();
        return;
    }
    item(0, 1)->setText(QString::number(node));
    item(1, 1)->setText(QString::number(static_cast<qint64>(info.vendorId)));
    item(2, 1)->setText(info.deviceName);
    item(3, 1)->setText(QString::number(static_cast<qint64>(info.productCode)));
    item(4, 1)->setText(info.softwareVersion);
    item(5, 1)->setText(info.serialNumber);
    item(6, 1)->setText(QString::number(info.gearRatio));
}
