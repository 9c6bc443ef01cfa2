#include "workingmode/src/workingmodeforlisten.h"

#include <QThread>

#include "veltrona/veltrona.h"
#include "workingmode/src/iworkingmodemanager.h"
#include "workingmode/src/workingmodeforcustom.h"

WorkingModeForListen::WorkingModeForListen(IWorkingModeManager* manager, QObject* parent)
    : IWorkingMode(Listen, manager, parent) {}

QString WorkingModeForListen::name() const {
    return tr("监听模式");
}

bool WorkingModeForListen::setPdoParams(int samplingPeriod, int trigerWay) {
    IWorkingMode::setPdoParams(samplingPeriod, trigerWay);
    if (veltrona_setNodeState(deviceIndex(), nodeId(), VELTRONA_NMT_START) != 0) {
        reportFailure("veltrona_setNodeState", tr("监听模式初始化失败，设置节点状态失败！"));
        return false;
    }
    QThread::msleep(50);
    return true;
}

bool WorkingModeForListen::configurePdo(const QList<PdoConfig>& configs) {
    if (configs.isEmpty()) return false;
    for (const PdoConfig& c : configs) {
        if (!checkMapping(c)) return false;
    }
    const int node = nodeId();
    for (const PdoConfig& c : configs) WorkingModeForCustom::configureLocalRpdo(c, node, samplingPeriod());
    setPdoMapEntries(configs);
    return true;
}
