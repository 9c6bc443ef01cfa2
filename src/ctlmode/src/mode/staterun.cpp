#include "ctlmode/src/mode/staterun.h"

#include "ctlmode/src/mode/ictlmode.h"

StateRun::StateRun(QObject* parent) : ICtlState(Run, parent) {}

bool StateRun::start(ICtlMode* mode, const QVariantMap& params) {
    Q_UNUSED(mode)
    Q_UNUSED(params)
    return false;
}

bool StateRun::update(ICtlMode* mode, const QVariantMap& params) {
    return mode && mode->update(params);
}

bool StateRun::stop(ICtlMode* mode) {
    return mode && mode->stop();
}

QString StateRun::name() {
    return tr("运行状态");
}
