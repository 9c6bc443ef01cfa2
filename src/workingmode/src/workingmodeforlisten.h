#pragma once

#include "workingmode/src/iworkingmode.h"

// Listen-only: the PC decodes the drive's TPDOs with its local RPDOs and writes nothing to the drive's
// PDO set-up.
class WorkingModeForListen : public IWorkingMode {
    Q_OBJECT
public:
    explicit WorkingModeForListen(IWorkingModeManager* manager, QObject* parent = nullptr);

    using IWorkingMode::configurePdo;
    bool setPdoParams(int samplingPeriod, int trigerWay) override;
    bool configurePdo(const QList<PdoConfig>& configs) override;
    QString name() const override;
};
