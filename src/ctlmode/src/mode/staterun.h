#pragma once

#include "ctlmode/src/mode/ictlstate.h"

class StateRun : public ICtlState {
    Q_OBJECT
public:
    explicit StateRun(QObject* parent = nullptr);

    bool start(ICtlMode* mode, const QVariantMap& params) override;
    bool update(ICtlMode* mode, const QVariantMap& params) override;
    bool stop(ICtlMode* mode) override;
    QString name() override;
};
