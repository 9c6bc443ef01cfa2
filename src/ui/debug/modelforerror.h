#pragma once

#include "ui/debug/imodelfordebug.h"

// The SDO abort frames taken from the device's error queue (not capped).
class ModelForError : public IModelForDebug {
    Q_OBJECT
public:
    explicit ModelForError(QObject* parent = nullptr);
    void clearData() override;
    // One poll of the device's error queue (what the timer does).
    void poll();

protected:
    void timerEvent(QTimerEvent* event) override;
};
