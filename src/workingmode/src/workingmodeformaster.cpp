#include "workingmode/src/workingmodeformaster.h"

#include "veltrona/veltrona.h"
#include "workingmode/src/iworkingmodemanager.h"
#include "workingmode/src/workingmodeforcustom.h"

WorkingModeforMaster::WorkingModeforMaster(IWorkingModeManager* manager, QObject* parent)
    : IWorkingMode(Master, manager, parent) {}

QString WorkingModeforMaster::name() const {
    return tr("主站模式");
}

bool WorkingModeforMaster::disableTpdo(const int& pdoNumber) {
    return disableDriveTpdo(pdoNumber);
}

bool WorkingModeforMaster::setPdoParams(int samplingPeriod, int trigerWay) {
    IWorkingMode::setPdoParams(samplingPeriod, trigerWay);
    for (int n = 0; n < 4; ++n) disableTpdo(n);

    const QList<PdoConfig> configs = {
        PdoConfig(0, {PdoMapping(0x6064, 0, VELTRONA_INTEGER32), PdoMapping(0x606C, 0, VELTRONA_INTEGER32)}),
        PdoConfig(1, {PdoMapping(0x6077, 0, VELTRONA_INTEGER16), PdoMapping(0x6062, 0, VELTRONA_INTEGER32),
                      PdoMapping(0x6041, 0, VELTRONA_UNSIGNED16)}),
        PdoConfig(2,
                  {PdoMapping(0x6079, 0, VELTRONA_UNSIGNED32), PdoMapping(0x603F, 0, VELTRONA_UNSIGNED16)}),
        PdoConfig(3, {m_manager->temperatureMapping()}),
    };
    const PdoConfig targets(
        4, {PdoMapping(0x607A, 0, VELTRONA_INTEGER32), PdoMapping(0x60FF, 0, VELTRONA_INTEGER32),
            PdoMapping(0x6071, 0, VELTRONA_INTEGER16)});
    return WorkingModeForCustom::configureFor(this, configs, targets, tr("主站模式初始化失败，配置pdo失败!"));
}
