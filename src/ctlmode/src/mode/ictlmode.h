#pragma once

#include <QObject>
#include <QVariantMap>
#include <atomic>
#include <cstdint>

class IMotorControl;

// One control mode of the motion-control front, made by create() from its id and owned by IMotorControl.
// start and update read the mode's parameters from the map (keyed by the settings keys of its group);
// stop ends the mode's workers and switches the drive to "switched on" (controlword 7).
class ICtlMode : public QObject {
    Q_OBJECT
public:
    enum Type {
        PP = 0,
        LoopPP = 1,
        PV = 2,
        LoopPV = 3,
        PT = 4,
        IP = 5,
        CSP = 6,
        CSV = 7,
        CST = 8,
        MIT = 9,
        LoopMIT = 10,
    };
    Q_ENUM(Type)

    ICtlMode(IMotorControl* control, int type, QObject* parent = nullptr);
    ~ICtlMode() override;

    // The mode of this type owned by `control`, with no Qt parent; none for a type outside 0..10.
    static ICtlMode* create(IMotorControl* control, int type);

    Type type() const { return m_type; }
    IMotorControl* control() const { return m_control; }

    // Stores every entry of the map in the settings file, in the map's key order.
    void saveParams(const QVariantMap& params);

    // True from the mode's first enabling controlword (or a start that found the drive already enabled)
    // until its stop has written the stop controlword. While it holds, a failing step of a start or an
    // update ends with the mode's stop before the failure is reported.
    // A reciprocating mode answers for its inner mode.
    virtual bool driveMayBeEnabled() const { return m_driveMayBeEnabled.load(); }

public slots:
    virtual bool start(const QVariantMap& params) = 0;
    virtual bool update(const QVariantMap& params) = 0;
    // Base: controlword 7; "控制停止!" through info on success. A failed write is logged and reported
    // and gives false, so the front keeps its state.
    virtual bool stop();
    virtual QString name() = 0;

protected:
    // Device index and current node id, read afresh by each operation.
    int deviceIndex() const;
    int nodeId() const;

    // Logs `logText` (tag "app", level 4, the caller's file and line), runs the mode's stop when the drive
    // may be enabled, then reports `text` to the operator through the owner's error signal (safe from any
    // thread). Returns false for `return fail(...)`.
    bool failAt(const char* file, int line, const char* logText, const QString& text);
    // Called before a controlword that enables operation is written (it may take effect even when its
    // confirmation is lost).
    void markDriveEnabled() { m_driveMayBeEnabled = true; }
    // Reports through the owner's error or info signal (queued to the GUI thread from a worker).
    void reportError(const QString& text) const;
    void reportInfo(const QString& text) const;

    // The switch-on preparation: reads the statusword and, unless the drive is in "operation enabled",
    // switches it to "ready to switch on" and "switched on". Reports and returns false on failure.
    bool prepareSwitchOn(int d, int n);
    // Writes an enabling controlword (0x0F and the words built on it) and waits for "operation enabled";
    // reports and returns false on failure. The drive counts as possibly enabled from the write on.
    bool enableOperation(int d, int n, int controlword);

    // Map readers: the entry converted to the type, 0 or false when missing or not convertible.
    static float paramFloat(const QVariantMap& params, const QString& key);
    // For the values that reach the drive as 32-bit integers (positions, velocities, accelerations):
    // every whole number of their range is a double exactly, where a float rounds above 2^24.
    static double paramDouble(const QVariantMap& params, const QString& key);
    static int paramInt(const QVariantMap& params, const QString& key);
    static bool paramBool(const QVariantMap& params, const QString& key);
    static uint32_t paramUInt(const QVariantMap& params, const QString& key);

    // Checks used before anything is sent; each reports "执行失败(...)" naming the value and gives false.
    bool checkPeriod(int itpvMs) const;
    bool checkPositive(double value, const QString& what) const;
    // Within the 32-bit signed range once truncated toward zero.
    bool checkInt32(double value, const QString& what) const;
    bool checkInt16(float value, const QString& what) const;
    // For a value that reaches the drive as a whole number (counts, per mille, a profile value): a
    // fraction is refused, never truncated.
    bool checkWhole(double value, const QString& what) const;

    // Conversions at the drive-library calls (callers have checked the ranges).
    static int32_t toInt32(double v);
    static int16_t toInt16(float v);
    static uint32_t toUInt32(double v);

private:
    // switchDriveState with the usual 1000 ms time-out and 10 ms poll; reports "执行失败(状态字切换失败)" on
    // failure. An enabling controlword (bit 3) marks the drive as possibly enabled first.
    bool switchTo(int d, int n, int controlword, int target);

    IMotorControl* const m_control;
    const Type m_type;
    // Written by the thread that runs the mode's operations (the GUI thread, or a loop thread for an
    // inner mode); read by the front.
    std::atomic<bool> m_driveMayBeEnabled{false};
    bool m_stoppingAfterFailure = false;  // the mode's stop runs from failAt: its own failure only reports
};

// Logs and reports a failed step from inside a mode: return CTL_FAIL("failed to veltrona_x", tr("执行失败"));
#define CTL_FAIL(logText, text) failAt(__FILE__, __LINE__, (logText), (text))
// Runs one drive-library call; a non-zero result logs "failed to <function>", reports `text` and returns
// false from the calling mode operation.
#define CTL_CALL(call, function, text)                                                     \
    do {                                                                                   \
        if ((call) != 0) return failAt(__FILE__, __LINE__, "failed to " function, (text)); \
    } while (0)
