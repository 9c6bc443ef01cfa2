#pragma once

#include "ui/debug/imodelfordebug.h"

// The SDO abort frames taken from the device's error queue, at most MaxRows rows (a drive that aborts in
// a loop cannot exhaust memory).
class ModelForError : public IModelForDebug {
    Q_OBJECT
public:
    explicit ModelForError(QObject* parent = nullptr, int capacity = MaxRows);
};
