#pragma once

#include "ui/debug/imodelfordebug.h"

// The CAN frame log: every sent and received frame but SDO aborts, at most MaxRows rows; received rows
// are coloured.
class ModelForLogging : public IModelForDebug {
    Q_OBJECT
public:
    explicit ModelForLogging(QObject* parent = nullptr, int capacity = MaxRows);
};
