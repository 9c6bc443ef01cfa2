#pragma once

#include "workingmode/src/iworkingmode.h"

// MIT impedance control: the PDO set-up, TPDO disabling and every frame go to the current MIT protocol.
class WorkingModeForMit : public IWorkingMode {
    Q_OBJECT
public:
    explicit WorkingModeForMit(IWorkingModeManager* manager, QObject* parent = nullptr);

    bool setPdoParams(int samplingPeriod, int trigerWay) override;
    bool disableTpdo(const int& pdoNumber) override;
    QString name() const override;
    void handle(const CanFrame& frame) override;
};
