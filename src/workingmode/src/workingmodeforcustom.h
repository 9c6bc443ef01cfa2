#pragma once

#include "workingmode/src/iworkingmode.h"

// The PC as master with mappings chosen by the operator: configures the drive's TPDOs and the PC's
// matching local RPDOs.
class WorkingModeForCustom : public IWorkingMode {
    Q_OBJECT
public:
    explicit WorkingModeForCustom(IWorkingModeManager* manager, QObject* parent = nullptr);

    using IWorkingMode::configurePdo;
    bool setPdoParams(int samplingPeriod, int trigerWay) override;
    bool configurePdo(const QList<PdoConfig>& configs) override;
    bool disableTpdo(const int& pdoNumber) override;
    QString name() const override;

    // The PC's local RPDO n set up to decode TPDO n of node N with these entries (results not checked).
    static void configureLocalRpdo(const PdoConfig& config, int nodeId, int samplingPeriod);
};
