#include "ctlmode/src/mode/statestop.h"

#include "ctlmode/src/mode/ictlmode.h"

StateStop::StateStop(QObject* parent) : ICtlState(Stop, parent) {}

bool StateStop::start(ICtlMode* mode, const QVariantMap& params) {
    return mode && mode->start(params);
}

bool StateStop::update(ICtlMode* mode, const QVariantMap& params) {
    Q_UNUSED(mode)
    Q_UNUSED(params)
    return false;
}

bool StateStop::stop(ICtlMode* mode) {
    Q_UNUSED(mode)
    return false;
}

QString StateStop::name() {
    return tr("停止状态");
}
