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
    // Sets up these TPDOs on the drive, with the matching local RPDOs, through a Custom mode made for this
    // call on mode's manager (it reads the stored PDO settings); then records them and pcSide, an entry
    // the drive is not told of, in mode's PDO map. A failure is logged as "failed to config pdo", failText
    // is reported through the manager and the map stays as it was.
    static bool configureFor(IWorkingMode* mode, const QList<PdoConfig>& configs, const PdoConfig& pcSide,
                             const QString& failText);
};
