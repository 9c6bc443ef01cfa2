#pragma once

#include "ui/debug/imodelfordebug.h"

// The CAN frame log: every sent and received frame but SDO aborts, at most MaxRows rows.
class ModelForLogging : public IModelForDebug {
    Q_OBJECT
public:
    static constexpr int MaxRows = 20000;

    explicit ModelForLogging(QObject* parent = nullptr);
    void clearData() override;
    // One poll of the device's log queue (what the timer does).
    void poll();

protected:
    void timerEvent(QTimerEvent* event) override;
};
