#pragma once

#include "ctlmode/src/mode/ictlstate.h"

class StateStop : public ICtlState {
    Q_OBJECT
public:
    explicit StateStop(QObject* parent = nullptr);

    bool start(ICtlMode* mode, const QVariantMap& params) override;
    bool update(ICtlMode* mode, const QVariantMap& params) override;
    bool stop(ICtlMode* mode) override;
    QString name() override;
};
