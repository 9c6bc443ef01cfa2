#include "ui/ui_parasallwidget/optiontexts.h"

#include <QVariant>
#include <type_traits>

namespace OptionTexts {

void registerTypes() {
    // Each type registers under the name Q_DECLARE_METATYPE gives it, such as "veltrona_HaltOption".
    static const bool done = [] {
        forEachOption(
            [](const auto& texts) { qRegisterMetaType<typename std::decay_t<decltype(texts)>::key_type>(); });
        return true;
    }();
    Q_UNUSED(done);
}

namespace {

const QString kDisableDrive = QStringLiteral("Disable Drive");
const QString kSlowDownRamp = QStringLiteral("Slow Down On Slow Down Ramp");
const QString kQuickStopRamp = QStringLiteral("Slow Down On Quick Stop Ramp");
const QString kCurrentLimit = QStringLiteral("Slow Down On the Current Limit");
const QString kVoltageLimit = QStringLiteral("Slow Down On the Voltag Limit");

template <typename T>
QMap<T, QString> twoRows() {
    return {
        {static_cast<T>(0), QStringLiteral("Disable Drive Function(switch-of the drive power stage)")},
        {static_cast<T>(1), QStringLiteral("Slow Down With Slow Down Ramp; Disable Of The Drive Function")}};
}

}  // namespace

const QMap<veltrona_QuickStopOption, QString>& quickStopOptionTexts() {
    static const QMap<veltrona_QuickStopOption, QString> texts = {
        {VELTRONA_QUICKSTOP_DISABLE_DRIVE, kDisableDrive},
        {VELTRONA_QUICKSTOP_SLOW_DOWN_RAMP, kSlowDownRamp},
        {VELTRONA_QUICKSTOP_QUICK_STOP_RAMP, kQuickStopRamp},
        {VELTRONA_QUICKSTOP_CURRENT_LIMIT, kCurrentLimit},
        {VELTRONA_QUICKSTOP_VOLTAGE_LIMIT, kVoltageLimit},
        {VELTRONA_QUICKSTOP_QUICK_STOP_RAMP_STAY,
         QStringLiteral("Slow Down On Quick Stop Ramp And Stay In Quick Stop")},
        {VELTRONA_QUICKSTOP_SLOW_DOWN_RAMP_STAY,
         QStringLiteral("Slow Down On Slow Down Ramp And Stay In Quick Stop")},
        {VELTRONA_QUICKSTOP_CURRENT_LIMIT_STAY,
         QStringLiteral("Slow Down On the Current Limit And Stay In Quick Stop")},
        {VELTRONA_QUICKSTOP_VOLTAGE_LIMIT_STAY,
         QStringLiteral("Slow Down On the Voltag Limit And Stay In Quick Stop")},
    };
    return texts;
}

const QMap<veltrona_ShutdownOption, QString>& shutdownOptionTexts() {
    static const QMap<veltrona_ShutdownOption, QString> texts = twoRows<veltrona_ShutdownOption>();
    return texts;
}

const QMap<veltrona_DisableOperationOption, QString>& disableOperationOptionTexts() {
    static const QMap<veltrona_DisableOperationOption, QString> texts =
        twoRows<veltrona_DisableOperationOption>();
    return texts;
}

const QMap<veltrona_HaltOption, QString>& haltOptionTexts() {
    static const QMap<veltrona_HaltOption, QString> texts = {
        {VELTRONA_HALT_DISABLE_DRIVE, kDisableDrive},    {VELTRONA_HALT_SLOW_DOWN_RAMP, kSlowDownRamp},
        {VELTRONA_HALT_QUICK_STOP_RAMP, kQuickStopRamp}, {VELTRONA_HALT_CURRENT_LIMIT, kCurrentLimit},
        {VELTRONA_HALT_VOLTAGE_LIMIT, kVoltageLimit},
    };
    return texts;
}

const QMap<veltrona_FaultReactionOption, QString>& faultReactionOptionTexts() {
    static const QMap<veltrona_FaultReactionOption, QString> texts = {
        {VELTRONA_FAULT_REACTION_DISABLE_DRIVE, QStringLiteral("Disable drive function")},
        {VELTRONA_FAULT_REACTION_SLOW_DOWN_RAMP, kSlowDownRamp},
        {VELTRONA_FAULT_REACTION_QUICK_STOP_RAMP, kQuickStopRamp},
        {VELTRONA_FAULT_REACTION_CURRENT_LIMIT, QStringLiteral("Slow Down On Current Limit")},
        {VELTRONA_FAULT_REACTION_VOLTAGE_LIMIT, QStringLiteral("Slow Down On Voltage Limit")},
    };
    return texts;
}

const QMap<veltrona_OperateMode, QString>& operateModeTexts() {
    static const QMap<veltrona_OperateMode, QString> texts = {
        {VELTRONA_MODE_AUTO_TUNING, QStringLiteral("Auto Tuning")},
        {VELTRONA_MODE_INL_CALIBRATION, QStringLiteral("INL Calibration")},
        {VELTRONA_MODE_ROTOR_ALIGNING, QStringLiteral("Rotor Aligning")},
        {VELTRONA_MODE_RESERVE, QStringLiteral("Reserve")},
        {VELTRONA_MODE_PROFILE_POSITION, QStringLiteral("Profile Position")},
        {VELTRONA_MODE_VELOCITY, QStringLiteral("Velocity")},
        {VELTRONA_MODE_PROFILE_VELOCITY, QStringLiteral("Profile Velocity")},
        {VELTRONA_MODE_PROFILE_TORQUE, QStringLiteral("Profile Torque")},
        {VELTRONA_MODE_HOMING, QStringLiteral("Homing")},
        {VELTRONA_MODE_INTERPOLATED_POSITION, QStringLiteral("Interpolated Position")},
        {VELTRONA_MODE_CYCLIC_SYNC_POSITION, QStringLiteral("Cyclic Sync Position")},
        {VELTRONA_MODE_CYCLIC_SYNC_VELOCITY, QStringLiteral("Cyclic Sync Velocity")},
        {VELTRONA_MODE_CYCLIC_SYNC_TORQUE, QStringLiteral("Cyclic Sync Torque")},
    };
    return texts;
}

QString textOf(const QVariant& value) {
    QString text;
    forEachOption([&](const auto& texts) {
        using Option = typename std::decay_t<decltype(texts)>::key_type;
        if (value.userType() == qMetaTypeId<Option>()) text = texts.value(value.value<Option>());
    });
    return text;
}

}  // namespace OptionTexts
