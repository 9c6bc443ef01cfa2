/*
 * Gives the run state its displayed name through tr().
 */
#include "ctlmode/src/mode/staterun.h"

StateRun::StateRun(QObject* parent) : ICtlState(Run, parent) {}

QString StateRun::name() {
    return tr("运行状态");
}
