#pragma once
// Keys of the settings file, spelled as the file has always spelled them (the misspelt words are part of
// the format), and the data-type tables shared by every page that shows or chooses a data type.

#include <QList>
#include <QMap>
#include <QString>

namespace ConfigKey {

// General keys.
inline const QString ConnectDeviceType = QStringLiteral("Connect/DeviceType");
// "BaundRate" is kept on purpose: stored settings files use this spelling.
inline const QString ConnectBaundRate = QStringLiteral("Connect/BaundRate");
inline const QString PdoSamplingPeriod = QStringLiteral("PDO/SamplingPeriod");
// "TrigerWay" is kept on purpose: stored settings files use this spelling.
inline const QString PdoTrigerWay = QStringLiteral("PDO/TrigerWay");
inline const QString PlotCursor = QStringLiteral("Plot/Cursor");
inline const QString PlotFlushInterval = QStringLiteral("Plot/FlushInterval");
inline const QString PlotRetentionTime = QStringLiteral("Plot/RetentionTime");
inline const QString SdoParasIsReadDict = QStringLiteral("SDOParas/IsReadDict");
inline const QString MitProtocol = QStringLiteral("Mit/Protocol");
inline const QString ConfigLastOpenParamsCheckPath = QStringLiteral("Config/LastOpenParamsCheckPath");
// The product variant chosen at start-up: 0 QX, 1 QXW, 2 VZ (missing or anything else: 2).
inline const QString ProductId = QStringLiteral("Product/Id");
// The administrator password as a salted key-derivation record (never the password itself).
inline const QString AdminPassword = QStringLiteral("Admin/Password");
// The factory record server that registers production date and serial-number codes.
inline const QString RecordHost = QStringLiteral("Record/Host");
inline const QString RecordPort = QStringLiteral("Record/Port");
// "PLOT/%1_%2": filled with the plot's index and subindex by the plot page.
inline const QString PlotItemPattern = QStringLiteral("PLOT/%1_%2");

// Loop switches of the control page ("MIT?isLoop" belongs to no group: a question mark, not a slash).
inline const QString PpIsLoop = QStringLiteral("PP/IsLoop");
inline const QString PvIsLoop = QStringLiteral("PV/isLoop");
inline const QString MitIsLoop = QStringLiteral("MIT?isLoop");

// Profile position.
inline const QString PpTargetPos = QStringLiteral("PP/TargetPos");
inline const QString PpVel = QStringLiteral("PP/Vel");
inline const QString PpAcc = QStringLiteral("PP/Acc");
inline const QString PpDec = QStringLiteral("PP/Dec");
inline const QString PpIsRelative = QStringLiteral("PP/IsRelative");
// "IdImediately" is kept on purpose: stored settings files use this spelling.
inline const QString PpIdImediately = QStringLiteral("PP/IdImediately");

// Position loop.
inline const QString LppTargetPos = QStringLiteral("LPP/TargetPos");
inline const QString LppTargetPos2 = QStringLiteral("LPP/TargetPos2");
inline const QString LppVel = QStringLiteral("LPP/Vel");
inline const QString LppVel2 = QStringLiteral("LPP/Vel2");
inline const QString LppAcc = QStringLiteral("LPP/Acc");
inline const QString LppAcc2 = QStringLiteral("LPP/Acc2");
inline const QString LppDec = QStringLiteral("LPP/Dec");
inline const QString LppDec2 = QStringLiteral("LPP/Dec2");
inline const QString LppIsRelative = QStringLiteral("LPP/IsRelative");
// "IdImediately" is kept on purpose: stored settings files use this spelling.
inline const QString LppIdImediately = QStringLiteral("LPP/IdImediately");
inline const QString LppLoopCnt = QStringLiteral("LPP/LoopCnt");

// Profile velocity.
inline const QString PvTargetVel = QStringLiteral("PV/TargetVel");
inline const QString PvAcc = QStringLiteral("PV/Acc");
inline const QString PvDec = QStringLiteral("PV/Dec");

// Velocity loop.
inline const QString LpvTargetVel = QStringLiteral("LPV/TargetVel");
inline const QString LpvTargetVel2 = QStringLiteral("LPV/TargetVel2");
inline const QString LpvAcc = QStringLiteral("LPV/Acc");
inline const QString LpvAcc2 = QStringLiteral("LPV/Acc2");
inline const QString LpvDec = QStringLiteral("LPV/Dec");
inline const QString LpvDec2 = QStringLiteral("LPV/Dec2");
inline const QString LpvDelay = QStringLiteral("LPV/Delay");

// Profile torque.
inline const QString PtTargetTor = QStringLiteral("PT/TargetTor");
inline const QString PtSlope = QStringLiteral("PT/Slope");

// Interpolated position.
inline const QString IpTargetPos = QStringLiteral("IP/TargetPos");
inline const QString IpVel = QStringLiteral("IP/Vel");
inline const QString IpAcc = QStringLiteral("IP/Acc");
inline const QString IpDec = QStringLiteral("IP/Dec");
inline const QString IpItpv = QStringLiteral("IP/Itpv");
inline const QString IpIsSync = QStringLiteral("IP/IsSync");
// "Stragety" is kept on purpose: stored settings files use this spelling.
inline const QString IpStragety = QStringLiteral("IP/Stragety");
inline const QString IpFZ = QStringLiteral("IP/FZ");
inline const QString IpHZ = QStringLiteral("IP/HZ");

// Cyclic synchronous position.
inline const QString CspTargetPos = QStringLiteral("CSP/TargetPos");
inline const QString CspVel = QStringLiteral("CSP/Vel");
inline const QString CspAcc = QStringLiteral("CSP/Acc");
inline const QString CspDec = QStringLiteral("CSP/Dec");
inline const QString CspItpv = QStringLiteral("CSP/Itpv");
inline const QString CspIsSync = QStringLiteral("CSP/IsSync");
// "Stragety" is kept on purpose: stored settings files use this spelling.
inline const QString CspStragety = QStringLiteral("CSP/Stragety");
inline const QString CspFZ = QStringLiteral("CSP/FZ");
inline const QString CspHZ = QStringLiteral("CSP/HZ");

// Cyclic synchronous velocity.
inline const QString CsvTargetVel = QStringLiteral("CSV/TargetVel");
inline const QString CsvAcc = QStringLiteral("CSV/Acc");
inline const QString CsvDec = QStringLiteral("CSV/Dec");
inline const QString CsvItpv = QStringLiteral("CSV/Itpv");
inline const QString CsvIsSync = QStringLiteral("CSV/IsSync");

// Cyclic synchronous torque.
inline const QString CstTargetTor = QStringLiteral("CST/TargetTor");
inline const QString CstSlope = QStringLiteral("CST/Slope");
inline const QString CstItpv = QStringLiteral("CST/Itpv");
inline const QString CstIsSync = QStringLiteral("CST/IsSync");

// MIT.
inline const QString MitTargetPos = QStringLiteral("MIT/TargetPos");
inline const QString MitVel = QStringLiteral("MIT/Vel");
inline const QString MitTor = QStringLiteral("MIT/Tor");
inline const QString MitKP = QStringLiteral("MIT/KP");
inline const QString MitKD = QStringLiteral("MIT/KD");
inline const QString MitAcc = QStringLiteral("MIT/Acc");
inline const QString MitDec = QStringLiteral("MIT/Dec");
inline const QString MitItpv = QStringLiteral("MIT/Itpv");
// "Stragety" is kept on purpose: stored settings files use this spelling.
inline const QString MitStragety = QStringLiteral("MIT/Stragety");

// MIT loop.
inline const QString LmitTargetPos = QStringLiteral("LMIT/TargetPos");
inline const QString LmitTargetPos2 = QStringLiteral("LMIT/TargetPos2");
inline const QString LmitVel = QStringLiteral("LMIT/Vel");
inline const QString LmitVel2 = QStringLiteral("LMIT/Vel2");
inline const QString LmitTor = QStringLiteral("LMIT/Tor");
inline const QString LmitTor2 = QStringLiteral("LMIT/Tor2");
inline const QString LmitKP = QStringLiteral("LMIT/KP");
inline const QString LmitKP2 = QStringLiteral("LMIT/KP2");
inline const QString LmitKD = QStringLiteral("LMIT/KD");
inline const QString LmitKD2 = QStringLiteral("LMIT/KD2");
inline const QString LmitAcc = QStringLiteral("LMIT/Acc");
inline const QString LmitAcc2 = QStringLiteral("LMIT/Acc2");
inline const QString LmitDec = QStringLiteral("LMIT/Dec");
inline const QString LmitDec2 = QStringLiteral("LMIT/Dec2");
inline const QString LmitDelay = QStringLiteral("LMIT/Delay");
inline const QString LmitItpv = QStringLiteral("LMIT/Itpv");
// "Stragety" is kept on purpose: stored settings files use this spelling.
inline const QString LmitStragety = QStringLiteral("LMIT/Stragety");

}  // namespace ConfigKey

namespace DataTypes {

// The data-type codes the program offers, in this order (INTEGER8 .. REAL32).
inline const QList<int> Codes = {2, 3, 4, 5, 6, 7, 8};

// Display name of each offered code.
inline const QMap<int, QString> Names = {
    {2, QStringLiteral("int8")},   {3, QStringLiteral("int16")},  {4, QStringLiteral("int32")},
    {5, QStringLiteral("uint8")},  {6, QStringLiteral("uint16")}, {7, QStringLiteral("uint32")},
    {8, QStringLiteral("real32")},
};

}  // namespace DataTypes
