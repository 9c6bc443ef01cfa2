#pragma once
// The CiA 402 option enumerations as Qt meta types, and the text of each option value.

#include <QMap>
#include <QMetaType>
#include <QString>

#include "veltrona/veltrona.h"

Q_DECLARE_METATYPE(veltrona_QuickStopOption)
Q_DECLARE_METATYPE(veltrona_ShutdownOption)
Q_DECLARE_METATYPE(veltrona_DisableOperationOption)
Q_DECLARE_METATYPE(veltrona_HaltOption)
Q_DECLARE_METATYPE(veltrona_FaultReactionOption)
Q_DECLARE_METATYPE(veltrona_OperateMode)

namespace OptionTexts {

// Registers the six option types under their own names (idempotent).
void registerTypes();

const QMap<veltrona_QuickStopOption, QString>& quickStopOptionTexts();
const QMap<veltrona_ShutdownOption, QString>& shutdownOptionTexts();
const QMap<veltrona_DisableOperationOption, QString>& disableOperationOptionTexts();
const QMap<veltrona_HaltOption, QString>& haltOptionTexts();
const QMap<veltrona_FaultReactionOption, QString>& faultReactionOptionTexts();
const QMap<veltrona_OperateMode, QString>& operateModeTexts();

// Calls f with the text map of each option type, in this order: quick-stop, shutdown, disable-operation,
// halt, fault-reaction option and modes of operation (the option type is the map's key_type).
template <typename F>
void forEachOption(F&& f) {
    f(quickStopOptionTexts());
    f(shutdownOptionTexts());
    f(disableOperationOptionTexts());
    f(haltOptionTexts());
    f(faultReactionOptionTexts());
    f(operateModeTexts());
}

// The text of an option value held in a QVariant of one of the six types; empty for another value.
QString textOf(const QVariant& value);

}  // namespace OptionTexts
