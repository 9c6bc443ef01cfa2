#include "workingmode/src/iworkingmode.h"

#include <mutex>

#include "device/idevice.h"
#include "device/itype.h"
#include "manager/applog.h"
#include "manager/configkeys.h"
#include "manager/iconfig.h"
#include "motor/src/imotormanager.h"
#include "veltrona/veltrona.h"
#include "workingmode/src/iworkingmodemanager.h"
#include "workingmode/src/workingmodeforcustom.h"
#include "workingmode/src/workingmodeforlisten.h"
#include "workingmode/src/workingmodeformaster.h"
#include "workingmode/src/workingmodeformit.h"

IWorkingMode::IWorkingMode(int type, IWorkingModeManager* manager, QObject* parent)
    : QObject(parent),
      m_manager(manager),
      m_type(type),
      m_trigerWay(manager->config()->value(ConfigKey::PdoTrigerWay, 1).toInt()),
      m_samplingPeriod(manager->config()->value(ConfigKey::PdoSamplingPeriod, 5).toInt()) {}

IWorkingMode* IWorkingMode::create(int type, IWorkingModeManager* manager) {
    switch (type) {
        case Master:
            return new WorkingModeforMaster(manager);
        case Custom:
            return new WorkingModeForCustom(manager);
        case Listen:
            return new WorkingModeForListen(manager);
        case Mit:
            return new WorkingModeForMit(manager);
        default:
            return nullptr;
    }
}

bool IWorkingMode::setPdoParams(int samplingPeriod, int trigerWay) {
    m_manager->config()->setValue(ConfigKey::PdoSamplingPeriod, samplingPeriod);
    m_manager->config()->setValue(ConfigKey::PdoTrigerWay, trigerWay);
    m_samplingPeriod.store(samplingPeriod);
    m_trigerWay.store(trigerWay);
    return true;
}

bool IWorkingMode::configurePdo(const QList<PdoConfig>&) {
    return false;
}

bool IWorkingMode::disableTpdo(const int& pdoNumber) {
    std::lock_guard<std::mutex> lock(m_mapMutex);
    m_pdoMap.remove(pdoNumber);
    return true;
}

void IWorkingMode::handle(const CanFrame&) {}

bool IWorkingMode::configurePdo(const PdoConfig& config) {
    return configurePdo(QList<PdoConfig>{config});
}

PdoMap IWorkingMode::pdoMap() const {
    std::lock_guard<std::mutex> lock(m_mapMutex);
    return m_pdoMap;
}

bool IWorkingMode::checkMapping(const PdoConfig& config) {
    int total = 0;
    bool typesKnown = true;
    for (const PdoMapping& m : config.entries) {
        IType* type = IType::fromDataType(m.dataType);
        if (!type) {
            typesKnown = false;
            break;
        }
        total += type->byteSize();
    }
    if (!typesKnown || total < 1 || total > 8) {
        APP_LOG(4) << "invalid map size";
        return false;
    }
    return true;
}

void IWorkingMode::setPdoMapEntries(const QList<PdoConfig>& configs) {
    std::lock_guard<std::mutex> lock(m_mapMutex);
    for (const PdoConfig& c : configs) m_pdoMap[c.pdoNumber] = c.entries;
}

void IWorkingMode::clearPdoMap() {
    std::lock_guard<std::mutex> lock(m_mapMutex);
    m_pdoMap.clear();
}

uint32_t IWorkingMode::mappingValue(const PdoMapping& mapping) {
    IType* type = IType::fromDataType(mapping.dataType);
    const uint32_t bits = type ? static_cast<uint32_t>(type->byteSize() * 8) : 0u;
    return (static_cast<uint32_t>(mapping.index) & 0xFFFFu) << 16 |
           (static_cast<uint32_t>(mapping.subIndex) & 0xFFu) << 8 | bits;
}

bool IWorkingMode::switchTpdoOff(uint8_t deviceIndex, int nodeId, int pdoNumber) {
    if (veltrona_setTPDOCobId(deviceIndex, static_cast<uint8_t>(nodeId), static_cast<uint8_t>(pdoNumber),
                              tpdoCobIdOff(pdoNumber, nodeId), 100) != 0) {
        APP_LOG(4) << "failed to veltrona_setTPDOCobId";
        return false;
    }
    return true;
}

bool IWorkingMode::disableDriveTpdo(int pdoNumber) {
    return switchTpdoOff(deviceIndex(), nodeId(), pdoNumber) && IWorkingMode::disableTpdo(pdoNumber);
}

void IWorkingMode::reportFailure(const char* function, const QString& userText) {
    APP_LOG(4) << "failed to " << function;
    if (!userText.isEmpty()) emit m_manager->error(userText);
}

uint8_t IWorkingMode::deviceIndex() const {
    return static_cast<uint8_t>(m_manager->device()->deviceParams().deviceIndex);
}

uint8_t IWorkingMode::nodeId() const {
    return static_cast<uint8_t>(m_manager->motorManager()->currentId());
}
