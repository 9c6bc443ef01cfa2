#include "workingmode/src/iworkingmodemanager.h"

#include <mutex>

#include "device/idevice.h"
#include "manager/applog.h"
#include "manager/configkeys.h"
#include "manager/iconfig.h"
#include "motor/src/imotor.h"
#include "motor/src/imotormanager.h"
#include "product/src/iproduct.h"
#include "product/src/iproductmanager.h"
#include "workingmode/src/mit/imitprotocolmgr.h"

IWorkingModeManager::IWorkingModeManager(IConfig* config, IDevice* device, IProductManager* productManager,
                                         IMotorManager* motorManager, QObject* parent)
    : IManager(parent),
      m_config(config),
      m_device(device),
      m_productManager(productManager),
      m_motorManager(motorManager) {
    qRegisterMetaType<DictIndex>("DictIndex");
    qRegisterMetaType<IWorkingMode::Mode>("IWorkingMode::Mode");
    qRegisterMetaType<PdoConfig>("PdoConfig");
}

IWorkingModeManager::~IWorkingModeManager() {
    IDevice::setMsgHandler(nullptr);
    delete m_mitProtocolMgr.exchange(nullptr);
    std::lock_guard<std::mutex> lock(m_modeMutex);
    m_currentMode.reset();
}

bool IWorkingModeManager::init() {
    {
        std::lock_guard<std::mutex> lock(m_modeMutex);
        m_currentMode = QSharedPointer<IWorkingMode>(IWorkingMode::create(IWorkingMode::Master, this));
    }
    if (!m_mitProtocolMgr.load()) m_mitProtocolMgr.store(new IMitProtocolMgr(this, this));
    connect(m_motorManager, &IMotorManager::currentIdChanged, this, &IWorkingModeManager::onCurrentIdChanged,
            Qt::UniqueConnection);
    return true;
}

QSharedPointer<IWorkingMode> IWorkingModeManager::currentMode() const {
    std::lock_guard<std::mutex> lock(m_modeMutex);
    return m_currentMode;
}

void IWorkingModeManager::setWorkingMode(int mode) {
    const QSharedPointer<IWorkingMode> current = currentMode();
    if (current && current->type() == mode) return;
    QSharedPointer<IWorkingMode> next(IWorkingMode::create(mode, this));
    if (!next) {
        // Every caller reads the current mode: an unknown id leaves it in place.
        APP_LOG(4) << "unknown working mode " << mode;
        return;
    }
    // No drive-library thread may call into the old mode once it is released.
    IDevice::setMsgHandler(nullptr);
    {
        std::lock_guard<std::mutex> lock(m_modeMutex);
        m_currentMode = next;
    }
    IDevice::setMsgHandler(next.data());
    emit currentModeChanged(static_cast<IWorkingMode::Mode>(mode));
}

bool IWorkingModeManager::applyPdoConfig() {
    const int samplingPeriod = m_config->value(ConfigKey::PdoSamplingPeriod, 5).toInt();
    const int trigerWay = m_config->value(ConfigKey::PdoTrigerWay, 1).toInt();
    const QSharedPointer<IWorkingMode> mode = currentMode();
    const bool ok = mode && mode->setPdoParams(samplingPeriod, trigerWay);
    emit pdoConfigUpdated();
    emit pdoInitialized();
    return ok;
}

bool IWorkingModeManager::configurePdo(const PdoConfig& config) {
    const QSharedPointer<IWorkingMode> mode = currentMode();
    if (!mode || !mode->configurePdo(config)) return false;
    emit pdoConfigUpdated();
    return true;
}

bool IWorkingModeManager::disableTpdo(int pdoNumber) {
    const QSharedPointer<IWorkingMode> mode = currentMode();
    if (!mode || !mode->disableTpdo(pdoNumber)) return false;
    emit pdoConfigUpdated();
    return true;
}

PdoMapping IWorkingModeManager::temperatureMapping() const {
    int index = 0, subIndex = 0, dataType = 0;
    IProduct::boardTemperatureObject(index, subIndex, dataType);
    if (IProduct* product = m_productManager->product())
        product->temperatureObject(index, subIndex, dataType);
    return PdoMapping(index, subIndex, dataType);
}

QMap<DictIndex, QString> IWorkingModeManager::monitoredObjects() const {
    QMap<DictIndex, QString> names;
    names.insert(DictIndex(0x202A, 0), tr("编码器一"));
    names.insert(DictIndex(0x202B, 0), tr("编码器二"));
    names.insert(DictIndex(0x5008, 1), tr("MIT实际位置"));
    names.insert(DictIndex(0x5009, 1), tr("MIT实际速度"));
    names.insert(DictIndex(0x500A, 1), tr("MIT实际力矩"));
    names.insert(DictIndex(0x500B, 1), tr("MIT目标位置"));
    names.insert(DictIndex(0x500C, 1), tr("MIT目标速度"));
    names.insert(DictIndex(0x500D, 1), tr("MIT目标力矩"));
    names.insert(DictIndex(0x603F, 0), tr("错误码"));
    names.insert(DictIndex(0x6041, 0), tr("状态字"));
    names.insert(DictIndex(0x6062, 0), tr("期望位置"));
    names.insert(DictIndex(0x6064, 0), tr("实际位置"));
    names.insert(DictIndex(0x606C, 0), tr("实际速度"));
    names.insert(DictIndex(0x6071, 0), tr("目标扭矩"));
    names.insert(DictIndex(0x6077, 0), tr("实际扭矩"));
    names.insert(DictIndex(0x6079, 0), tr("电压"));
    names.insert(DictIndex(0x607A, 0), tr("目标位置"));
    names.insert(DictIndex(0x60FF, 0), tr("目标速度"));
    if (IProduct* product = m_productManager->product()) {
        int index = 0, subIndex = 0, dataType = 0;
        product->temperatureObject(index, subIndex, dataType);
        names.insert(DictIndex(static_cast<uint32_t>(index), static_cast<uint32_t>(subIndex)),
                     tr("电机温度"));
    }
    return names;
}

void IWorkingModeManager::onCurrentIdChanged(int id) {
    IMotor* motor = m_motorManager->motor();
    if (id == -1) {
        if (motor) motor->clearInfo();
        return;
    }
    const QSharedPointer<IWorkingMode> mode = currentMode();
    if (mode && mode->type() == IWorkingMode::Listen) {
        // No identity is read in listen mode; the previous node's must not stay on show.
        if (motor) motor->clearInfo(id);
    } else if (motor) {
        QString errorText;
        if (!motor->readInfo(id, errorText)) emit error(errorText);
    }
    if (applyPdoConfig() && id > 0) m_device->setState(IDeviceState::Connected);
}
