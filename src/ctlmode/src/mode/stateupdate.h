#pragma once

#include "ctlmode/src/mode/ictlstate.h"

class StateUpdate : public ICtlState {
    Q_OBJECT
public:
    explicit StateUpdate(QObject* parent = nullptr);

    bool start(ICtlMode* mode, const QVariantMap& params) override;
    bool update(ICtlMode* mode, const QVariantMap& params) override;
    bool stop(ICtlMode* mode) override;
    QString name() override;
};
