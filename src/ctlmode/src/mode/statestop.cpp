/*
 * Gives the stop state its displayed name through tr().
 */
#include "ctlmode/src/mode/statestop.h"

StateStop::StateStop(QObject* parent) : ICtlState(Stop, parent) {}

QString StateStop::name() {
    return tr("停止状态");
}
