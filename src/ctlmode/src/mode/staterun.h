#pragma once

#include "ctlmode/src/mode/ictlstate.h"

// After a successful start: update and stop reach the mode (ICtlState).
class StateRun : public ICtlState {
    Q_OBJECT
public:
    explicit StateRun(QObject* parent = nullptr);

    QString name() override;
};
