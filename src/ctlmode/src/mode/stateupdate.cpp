#include "ctlmode/src/mode/stateupdate.h"

#include "ctlmode/src/mode/ictlmode.h"

StateUpdate::StateUpdate(QObject* parent) : ICtlState(Update, parent) {}

bool StateUpdate::start(ICtlMode* mode, const QVariantMap& params) {
    Q_UNUSED(mode)
    Q_UNUSED(params)
    return false;
}

bool StateUpdate::update(ICtlMode* mode, const QVariantMap& params) {
    return mode && mode->update(params);
}

bool StateUpdate::stop(ICtlMode* mode) {
    return mode && mode->stop();
}

QString StateUpdate::name() {
    return tr("更新状态");
}
