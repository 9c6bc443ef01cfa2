#pragma once

#include "manager/imanager.h"

// Records sampled values into SQLite files.
class ICurveRecord : public IManager {
    Q_OBJECT
public:
    explicit ICurveRecord(QObject* parent = nullptr);
    bool init() override;
    void deinit() override;
};
