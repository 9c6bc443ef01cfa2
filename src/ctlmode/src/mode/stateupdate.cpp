/*
 * Gives the update state its displayed name through tr().
 */
#include "ctlmode/src/mode/stateupdate.h"

StateUpdate::StateUpdate(QObject* parent) : ICtlState(Update, parent) {}

QString StateUpdate::name() {
    return tr("更新状态");
}
