#include "workingmode/src/workingmodeforcustom.h"

#include <QThread>

#include "manager/applog.h"
#include "veltrona/veltrona.h"
#include "workingmode/src/iworkingmodemanager.h"

WorkingModeForCustom::WorkingModeForCustom(IWorkingModeManager* manager, QObject* parent)
    : IWorkingMode(Custom, manager, parent) {}

QString WorkingModeForCustom::name() const {
    return tr("自定义主站模式");
}

bool WorkingModeForCustom::setPdoParams(int samplingPeriod, int trigerWay) {
    IWorkingMode::setPdoParams(samplingPeriod, trigerWay);
    clearPdoMap();
    // A node that was not started sends no PDO: the set-up has failed and the device is not Connected.
    if (veltrona_setNodeState(deviceIndex(), nodeId(), VELTRONA_NMT_START) != 0) {
        reportFailure("veltrona_setNodeState", tr("自定义主站模式初始化失败，设置节点状态失败！"));
        return false;
    }
    return true;
}

void WorkingModeForCustom::configureLocalRpdo(const PdoConfig& config, int nodeId, int samplingPeriod) {
    const uint8_t n = static_cast<uint8_t>(config.pdoNumber);
    veltrona_setLocalRPDOCobId(n, tpdoCobIdOff(config.pdoNumber, nodeId));
    veltrona_setLocalRPDOMaxMappedCount(n, 0);
    veltrona_setLocalRPDOTransmitType(n, 255);
    veltrona_setLocalRPDOInhibitTime(n, 0);
    veltrona_setLocalRPDOEventTimer(n, static_cast<uint16_t>(samplingPeriod));
    veltrona_setLocalRPDOSYNCStartValue(n, 0);
    // Each local entry takes the mapped object's own type (REAL32, signed...), so that reads and the PDO
    // callback see the value as what it is.
    for (int j = 0; j < config.entries.size(); ++j) {
        const PdoMapping& entry = config.entries.at(j);
        _veltrona_setLocalRPDOMapped(n, static_cast<uint8_t>(j), mappingValue(entry), entry.dataType);
    }
    veltrona_setLocalRPDOMaxMappedCount(n, static_cast<uint8_t>(config.entries.size()));
    veltrona_setLocalRPDOCobId(n, tpdoCobId(config.pdoNumber, nodeId));
}

bool WorkingModeForCustom::configurePdo(const QList<PdoConfig>& configs) {
    if (configs.isEmpty()) return false;
    for (const PdoConfig& c : configs) {
        if (!checkMapping(c)) return false;
    }
    const uint8_t d = deviceIndex();
    const uint8_t node = nodeId();
    const int period = samplingPeriod();
    const uint8_t tt = trigerWay() == 0 ? 255 : 1;

    for (const PdoConfig& c : configs) {
        const uint8_t n = static_cast<uint8_t>(c.pdoNumber);
        if (veltrona_setTPDOCobId(d, node, n, tpdoCobIdOff(c.pdoNumber, node), 100) != 0) {
            reportFailure("veltrona_setTPDOCobId", tr("主控模式初始化失败，设置TPDO Cobid失败！"));
            return false;
        }
        if (veltrona_setTPDOMaxMappedCount(d, node, n, 0, 100) != 0) {
            reportFailure("veltrona_setTPDOMaxMappedCount", tr("主控模式初始化失败，设置TPDO映射数量失败！"));
            return false;
        }
        if (veltrona_setTPDOTransmitType(d, node, n, tt, 100) != 0) {
            reportFailure("veltrona_setTPDOTransmitType", tr("主控模式初始化失败，设置TPDO传输类型失败！"));
            return false;
        }
        if (veltrona_setTPDOInhibitTime(d, node, n, 0, 100) != 0) {
            reportFailure("veltrona_setTPDOInhibitTime", tr("主控模式初始化失败，设置InhibitTime失败！"));
            return false;
        }
        if (veltrona_setTPDOEventTimer(d, node, n, static_cast<uint16_t>(period), 100) != 0) {
            reportFailure("veltrona_setTPDOEventTimer", tr("主控模式初始化失败，设置TPDO定时周期失败！"));
            return false;
        }
        if (veltrona_setTPDOSYNCStartValue(d, node, n, 0, 100) != 0) {
            reportFailure("veltrona_setTPDOSYNCStartValue",
                          tr("主控模式初始化失败，设置TPDO同步帧起始值失败！"));
            return false;
        }
    }

    for (const PdoConfig& c : configs) {
        configureLocalRpdo(c, node, period);
        const uint8_t n = static_cast<uint8_t>(c.pdoNumber);
        for (int j = 0; j < c.entries.size(); ++j) {
            if (veltrona_setTPDOMapped(d, node, n, static_cast<uint8_t>(j), mappingValue(c.entries.at(j)),
                                       100) != 0) {
                reportFailure("veltrona_setTPDOMapped", tr("主控模式初始化失败，设置TPDO映射地址！"));
                return false;
            }
        }
        if (veltrona_setTPDOMaxMappedCount(d, node, n, static_cast<uint8_t>(c.entries.size()), 100) != 0) {
            reportFailure("veltrona_setTPDOMaxMappedCount", tr("主控模式初始化失败，设置TPDO映射数量失败！"));
            return false;
        }
        if (veltrona_setTPDOCobId(d, node, n, tpdoCobId(c.pdoNumber, node), 100) != 0) {
            reportFailure("veltrona_setTPDOCobId", tr("主控模式初始化失败，设置TPDO Cobid失败！"));
            return false;
        }
    }

    if (veltrona_setNodeState(d, node, VELTRONA_NMT_RESET_NODE) != 0) {
        reportFailure("veltrona_setNodeState", tr("主控模式初始化失败，重置节点状态失败！"));
        return false;
    }
    QThread::msleep(50);
    if (veltrona_setNodeState(d, node, VELTRONA_NMT_START) != 0) {
        reportFailure("veltrona_setNodeState", tr("主控模式初始化失败，设置节点状态失败！"));
        return false;
    }
    QThread::msleep(50);
    setPdoMapEntries(configs);
    return true;
}

bool WorkingModeForCustom::disableTpdo(const int& pdoNumber) {
    return disableDriveTpdo(pdoNumber);
}

bool WorkingModeForCustom::configureFor(IWorkingMode* mode, const QList<PdoConfig>& configs,
                                        const PdoConfig& pcSide, const QString& failText) {
    bool ok = false;
    {
        WorkingModeForCustom custom(mode->manager());
        ok = custom.configurePdo(configs);
    }
    if (!ok) {
        APP_LOG(4) << "failed to config pdo";
        emit mode->manager()->error(failText);
        return false;
    }
    mode->setPdoMapEntries(QList<PdoConfig>(configs) << pcSide);
    return true;
}
