#include "workingmode/src/workingmodeformaster.h"

#include "manager/applog.h"
#include "product/src/iproduct.h"
#include "product/src/iproductmanager.h"
#include "veltrona/veltrona.h"
#include "workingmode/src/iworkingmodemanager.h"
#include "workingmode/src/workingmodeforcustom.h"

WorkingModeforMaster::WorkingModeforMaster(IWorkingModeManager* manager, QObject* parent)
    : IWorkingMode(Master, manager, parent) {}

QString WorkingModeforMaster::name() const {
    return tr("主站模式");
}

bool WorkingModeforMaster::configurePdo(const QList<PdoConfig>&) {
    return false;
}

bool WorkingModeforMaster::disableTpdo(const int& pdoNumber) {
    if (veltrona_setTPDOCobId(deviceIndex(), nodeId(), static_cast<uint8_t>(pdoNumber),
                              tpdoCobIdOff(pdoNumber, nodeId()), 100) != 0) {
        reportFailure("veltrona_setTPDOCobId", QString());
        return false;
    }
    return IWorkingMode::disableTpdo(pdoNumber);
}

bool WorkingModeforMaster::setPdoParams(int samplingPeriod, int trigerWay) {
    IWorkingMode::setPdoParams(samplingPeriod, trigerWay);
    for (int n = 0; n < 4; ++n) disableTpdo(n);

    int tIndex = 0x277A, tSub = 0, tType = VELTRONA_INTEGER32;
    if (IProduct* product = m_manager->productManager()->product())
        product->temperatureObject(tIndex, tSub, tType);
    const QList<PdoConfig> configs = {
        PdoConfig(0, {PdoMapping(0x6064, 0, VELTRONA_INTEGER32), PdoMapping(0x606C, 0, VELTRONA_INTEGER32)}),
        PdoConfig(1, {PdoMapping(0x6077, 0, VELTRONA_INTEGER16), PdoMapping(0x6062, 0, VELTRONA_INTEGER32),
                      PdoMapping(0x6041, 0, VELTRONA_UNSIGNED16)}),
        PdoConfig(2,
                  {PdoMapping(0x6079, 0, VELTRONA_UNSIGNED32), PdoMapping(0x603F, 0, VELTRONA_UNSIGNED16)}),
        PdoConfig(3, {PdoMapping(tIndex, tSub, tType)}),
    };
    bool ok = false;
    {
        WorkingModeForCustom custom(m_manager);
        ok = custom.configurePdo(configs);
    }
    if (!ok) {
        APP_LOG(4) << "failed to config pdo";
        emit m_manager->error(tr("主站模式初始化失败，配置pdo失败!"));
        return false;
    }
    QList<PdoConfig> all = configs;
    all.append(
        PdoConfig(4, {PdoMapping(0x607A, 0, VELTRONA_INTEGER32), PdoMapping(0x60FF, 0, VELTRONA_INTEGER32),
                      PdoMapping(0x6071, 0, VELTRONA_INTEGER16)}));
    setPdoMapEntries(all);
    return true;
}
