#pragma once

#include "workingmode/src/iworkingmode.h"

// The PC as master with the fixed default mapping: position and velocity, torque, demand position and
// statusword, voltage and error code, and the product's temperature; PDO 4 records the target objects.
// The name (lower-case "for") is kept on purpose: its callers use it.
class WorkingModeforMaster : public IWorkingMode {
    Q_OBJECT
public:
    explicit WorkingModeforMaster(IWorkingModeManager* manager, QObject* parent = nullptr);

    bool setPdoParams(int samplingPeriod, int trigerWay) override;
    bool disableTpdo(const int& pdoNumber) override;
    QString name() const override;
};
