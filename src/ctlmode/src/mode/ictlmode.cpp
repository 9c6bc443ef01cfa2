/*
 * Shared base of the control modes: create() picks the concrete mode by id, and the helpers here
 * hold the drive-library calls, parameter readers, range checks and conversions that a mode's
 * start, update and stop are built from. prepareSwitchOn brings the drive to "switched on", and
 * enableOperation then waits for "operation enabled". Every failed step goes through failAt, which
 * reads m_driveMayBeEnabled: after an enabling controlword, the mode's stop runs before the error
 * is reported. A successful stop clears the flag, and IMotorControl reads that change to tell
 * whether the mode stopped.
 */
#include "ctlmode/src/mode/ictlmode.h"

#include <QMetaObject>
#include <cmath>
#include <limits>

#include "ctlmode/src/mode/imotorcontrol.h"
#include "ctlmode/src/mode/modeforcsp.h"
#include "ctlmode/src/mode/modeforcst.h"
#include "ctlmode/src/mode/modeforcsv.h"
#include "ctlmode/src/mode/modeforip.h"
#include "ctlmode/src/mode/modeforloopmit.h"
#include "ctlmode/src/mode/modeforlooppp.h"
#include "ctlmode/src/mode/modeforlooppv.h"
#include "ctlmode/src/mode/modeformit.h"
#include "ctlmode/src/mode/modeforpp.h"
#include "ctlmode/src/mode/modeforpt.h"
#include "ctlmode/src/mode/modeforpv.h"
#include "device/drivestate.h"
#include "manager/applog.h"
#include "manager/iconfig.h"
#include "veltrona/veltrona.h"

ICtlMode::ICtlMode(IMotorControl* control, int type, QObject* parent)
    : QObject(parent), m_control(control), m_type(Type(type)) {}

ICtlMode::~ICtlMode() = default;

ICtlMode* ICtlMode::create(IMotorControl* control, int type) {
    switch (type) {
        case PP:
            return new ModeForPP(control);
        case LoopPP:
            return new ModeForLoopPP(control);
        case PV:
            return new ModeForPV(control);
        case LoopPV:
            return new ModeForLoopPV(control);
        case PT:
            return new ModeForPT(control);
        case IP:
            return new ModeForIP(control);
        case CSP:
            return new ModeForCSP(control);
        case CSV:
            return new ModeForCSV(control);
        case CST:
            return new ModeForCST(control);
        case MIT:
            return new ModeForMIT(control);
        case LoopMIT:
            return new ModeForLoopMIT(control);
        // The caller receives null, and setMode refuses such ids before it gets here.
        default:
            return nullptr;
    }
}

void ICtlMode::saveParams(const QVariantMap& params) {
    IConfig* config = m_control ? m_control->config() : nullptr;
    // Without an owner or a config, nothing is stored and nothing is reported.
    if (!config) return;
    for (auto it = params.cbegin(); it != params.cend(); ++it) config->setValue(it.key(), it.value());
}

bool ICtlMode::stop() {
    const int d = deviceIndex();
    const int n = nodeId();
    if (veltrona_setControlword(uint8_t(d), uint8_t(n), 7, 100) != 0) {
        // Reported without failAt: a failed stop is not followed by another stop.
        LOG_Helper("app", 4, __FILE__, unsigned(__LINE__)).getSS() << "failed to veltrona_setControlword";
        reportError(tr("执行失败(停止失败，控制字未写入)"));
        return false;
    }
    // Cleared only after a confirmed write. A failed stop leaves the flag set, so the front stays
    // in Run and offers stop again.
    m_driveMayBeEnabled = false;
    reportInfo(tr("控制停止!"));
    return true;
}

int ICtlMode::deviceIndex() const {
    return m_control ? m_control->deviceIndex() : 0;
}

int ICtlMode::nodeId() const {
    return m_control ? m_control->nodeId() : -1;
}

bool ICtlMode::failAt(const char* file, int line, const char* logText, const QString& text) {
    LOG_Helper("app", 4, file, unsigned(line)).getSS() << logText;
    // The guard keeps a failing stop, reached through CTL_FAIL inside a derived stop, from calling
    // stop again.
    if (m_driveMayBeEnabled && !m_stoppingAfterFailure) {
        // The drive may be enabled or turning: it is stopped before the operator hears of the failure.
        m_stoppingAfterFailure = true;
        APP_LOG(4) << "stopping the drive after a failed step";
        stop();
        m_stoppingAfterFailure = false;
    }
    reportError(text);
    return false;
}

void ICtlMode::reportError(const QString& text) const {
    // Without an owner, the report is dropped.
    if (m_control) emit m_control->error(text);
}

void ICtlMode::reportInfo(const QString& text) const {
    if (m_control) emit m_control->info(text);
}

bool ICtlMode::prepareSwitchOn(int d, int n) {
    uint16_t statusword = 0;
    if (veltrona_getStatusWord(uint8_t(d), uint8_t(n), &statusword, 100) != 0)
        return CTL_FAIL("failed to veltrona_getStatusWord", tr("执行失败(获取状态字失败)"));
    // An already enabled drive skips the 6 and 7 transitions, which would take it down from
    // "operation enabled" to "ready to switch on".
    if (decodeDriveState(statusword) == DriveStateOperationEnabled) {
        markDriveEnabled();
        return true;
    }
    return switchTo(d, n, 6, DriveStateReadyToSwitchOn) && switchTo(d, n, 7, DriveStateSwitchedOn);
}

bool ICtlMode::enableOperation(int d, int n, int controlword) {
    return switchTo(d, n, controlword, DriveStateOperationEnabled);
}

bool ICtlMode::switchTo(int d, int n, int controlword, int target) {
    // Bit 3 decides the marking: 0x0F marks the drive as possibly enabled, while 6 and 7 from
    // prepareSwitchOn do not.
    if (controlword & 0x08) markDriveEnabled();
    if (switchDriveState(d, n, controlword, target, 1000, 10)) return true;
    return CTL_FAIL("failed to switch Controlword", tr("执行失败(状态字切换失败)"));
}

float ICtlMode::paramFloat(const QVariantMap& params, const QString& key) {
    const QVariant v = params.value(key);
    // A double is narrowed directly. Any other type goes through toFloat, so the text "abc" yields
    // 0.
    if (v.type() == QVariant::Double) return float(v.toDouble());
    bool ok = false;
    const float f = v.toFloat(&ok);
    return ok ? f : 0.0f;
}

double ICtlMode::paramDouble(const QVariantMap& params, const QString& key) {
    const QVariant v = params.value(key);
    bool ok = false;
    const double d = v.toDouble(&ok);  // float, int and text ("1e+06" too) alike
    return ok ? d : 0.0;
}

int ICtlMode::paramInt(const QVariantMap& params, const QString& key) {
    const QVariant v = params.value(key);
    if (v.type() == QVariant::Int) return v.toInt();
    bool ok = false;
    // A double 2.7 converts through toInt, while unconvertible text yields 0 rather than a partial
    // value.
    const int i = v.toInt(&ok);
    return ok ? i : 0;
}

bool ICtlMode::paramBool(const QVariantMap& params, const QString& key) {
    const QVariant v = params.value(key);
    if (v.type() == QVariant::Bool) return v.toBool();
    // An invalid (missing) entry gives false. Other types follow QVariant::toBool.
    return v.isValid() && v.toBool();
}

uint32_t ICtlMode::paramUInt(const QVariantMap& params, const QString& key) {
    const QVariant v = params.value(key);
    if (v.type() == QVariant::UInt) return v.toUInt();
    bool ok = false;
    const uint u = v.toUInt(&ok);
    // A negative or unconvertible entry fails the conversion and reads as 0.
    return ok ? u : 0u;
}

bool ICtlMode::checkPeriod(int itpvMs) const {
    // The period goes to the drive in milliseconds within 1..255, so 0 and 256 are both refused.
    if (itpvMs >= 1 && itpvMs <= 255) return true;
    APP_LOG(4) << "refused: interpolation period " << itpvMs << " ms outside 1..255";
    reportError(tr("执行失败(插补周期须在1到255毫秒之间)"));
    return false;
}

bool ICtlMode::checkPositive(double value, const QString& what) const {
    // Zero, negative numbers, NaN and infinities are refused.
    if (std::isfinite(value) && value > 0.0) return true;
    APP_LOG(4) << "refused: " << what.toStdString() << " = " << value << " is not above zero";
    reportError(tr("执行失败(%1必须大于0)").arg(what));
    return false;
}

bool ICtlMode::checkInt32(double value, const QString& what) const {
    // Exclusive bounds accept anything that truncates into range. For example, -2147483648.9
    // truncates to INT32_MIN and passes, while -2147483649.0 is refused.
    if (std::isfinite(value) && value > -2147483649.0 && value < 2147483648.0) return true;
    APP_LOG(4) << "refused: " << what.toStdString() << " = " << value << " outside the 32-bit range";
    reportError(tr("执行失败(%1超出32位范围)").arg(what));
    return false;
}

bool ICtlMode::checkInt16(float value, const QString& what) const {
    // Same rule at 16 bits: 32767.9 passes because it truncates to 32767, and 32768.0 is refused.
    if (std::isfinite(value) && value > -32769.0f && value < 32768.0f) return true;
    APP_LOG(4) << "refused: " << what.toStdString() << " = " << value << " outside the 16-bit range";
    reportError(tr("执行失败(%1超出16位范围-32768~32767)").arg(what));
    return false;
}

bool ICtlMode::checkWhole(double value, const QString& what) const {
    // 3.0 passes and 2.5 is refused. An infinity is refused because isfinite is checked first.
    if (std::isfinite(value) && std::trunc(value) == value) return true;
    APP_LOG(4) << "refused: " << what.toStdString() << " = " << value << " is not a whole number";
    reportError(tr("执行失败(%1必须为整数)").arg(what));
    return false;
}

int32_t ICtlMode::toInt32(double v) {
    // NaN and infinities become 0. Out-of-range values saturate, so 3e9 becomes INT32_MAX, and the
    // rest truncate toward zero, so -1.7 becomes -1.
    if (!std::isfinite(v)) return 0;
    if (v >= 2147483647.0) return std::numeric_limits<int32_t>::max();
    if (v <= -2147483648.0) return std::numeric_limits<int32_t>::min();
    return int32_t(v);
}

// For example, -5.5 becomes -5, which is 0xFFFB and reads back as -5. A checked value within
// -32768..32767 keeps its value.
int16_t ICtlMode::toInt16(float v) {
    // The low 16 bits of the value truncated toward zero.
    return int16_t(uint16_t(uint32_t(toInt32(v)) & 0xFFFFu));
}

uint32_t ICtlMode::toUInt32(double v) {
    // Negative values, -0.5 and NaN all give 0. 5e9 saturates to UINT32_MAX.
    if (!std::isfinite(v) || v <= 0.0) return 0;
    if (v >= 4294967295.0) return std::numeric_limits<uint32_t>::max();
    return uint32_t(v);
}
