#pragma once

#include "ctlmode/src/mode/ictlstate.h"

// After a successful update: update and stop reach the mode (ICtlState).
class StateUpdate : public ICtlState {
    Q_OBJECT
public:
    explicit StateUpdate(QObject* parent = nullptr);

    QString name() override;
};
