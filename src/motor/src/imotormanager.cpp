#include "motor/src/imotormanager.h"

#include "device/idevice.h"
#include "motor/src/imotor.h"
#include "motor/src/imotordebug.h"
#include "motor/src/iscanner.h"

IMotorManager::IMotorManager(IDevice* device, IProductManager* productManager, QObject* parent)
    : IManager(parent), m_device(device), m_productManager(productManager) {
    qRegisterMetaType<QList<unsigned>>("QList<unsigned>");
    qRegisterMetaType<QList<uint>>("QList<uint>");
    qRegisterMetaType<IMotorManager*>("IMotorManager*");
}

IMotorManager::~IMotorManager() {
    delete m_motorDebug;
    delete m_motor;
    delete m_scanner;
}

bool IMotorManager::init() {
    if (m_scanner) return true;
    m_scanner = new IScanner(m_device, this);
    m_motor = new IMotor(m_device, this);
    m_motorDebug = new IMotorDebug(m_device, m_productManager, this, this);

    connect(m_device, &IDevice::stateChanged, this, [this](IDeviceState::State state) {
        if (state == IDeviceState::Close) resetCurrentId();
    });
    connect(m_scanner, &IScanner::scanningStarted, this, &IMotorManager::resetCurrentId);
    // Queued, as from the scanner's thread: every listener learns of the finished scan before the
    // node is chosen. A result that finds the device closed by then is stale and changes nothing.
    connect(
        m_scanner, &IScanner::scanningFinished, this,
        [this](QList<uint> nodes) {
            if (nodes.isEmpty() || m_device->stateId() == IDeviceState::Close) return;
            setCurrentId(static_cast<int>(nodes.first()));
        },
        Qt::QueuedConnection);
    connect(m_scanner, &IScanner::scanningFailed, this, &IManager::error);
    return true;
}

int IMotorManager::currentId() const {
    return m_currentId.load();
}

void IMotorManager::setCurrentId(int id) {
    if (id == m_currentId.load()) return;
    if (m_device->stateId() == IDeviceState::Connected) m_device->setState(IDeviceState::Open);
    m_currentId.store(id);
    emit currentIdChanged(id);
}

void IMotorManager::resetCurrentId() {
    if (m_currentId.load() == -1) return;
    m_currentId.store(-1);
    emit currentIdChanged(-1);
}
