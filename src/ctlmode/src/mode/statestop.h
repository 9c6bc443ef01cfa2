#pragma once

#include "ctlmode/src/mode/ictlstate.h"

// Before the first start and after a stop: only a start reaches the mode (ICtlState).
class StateStop : public ICtlState {
    Q_OBJECT
public:
    explicit StateStop(QObject* parent = nullptr);

    QString name() override;
};
