#pragma once

#include <QVariantMap>

#include "ctlmode/src/mode/drivefaultwatch.h"
#include "ctlmode/src/mode/ictlstate.h"
#include "manager/imanager.h"

class IConfig;
class IDevice;
class IProductManager;
class IMotorManager;
class IWorkingModeManager;
class ICtlMode;

// The motion-control front: exactly one control mode (ICtlMode, chosen by id) and one control state
// (Run, Update, Stop). Used on the GUI thread; the state decides which request reaches the mode.
class IMotorControl : public IManager {
    Q_OBJECT
public:
    IMotorControl(IConfig* config, IDevice* device, IProductManager* productManager,
                  IMotorManager* motorManager, IWorkingModeManager* workingModeManager,
                  QObject* parent = nullptr);
    ~IMotorControl() override;

    ICtlMode* ctlMode() const { return m_ctlMode; }
    ICtlState* ctlState() const { return m_ctlState; }

    // Chooses the control mode by id (ICtlMode::Type). The same id keeps the mode (and its workers).
    // Another id while a mode runs (state Run or Update) stops the running mode first; when that stop
    // fails the old mode stays and false is returned. An id outside 0..10 is refused (false).
    bool setMode(int type);
    // Saves the map, then passes it to the state: only Stop lets a start through. Run on success, and
    // also after a failed start that may have left the drive enabled (its stop failed too). From a start
    // on, a fault of the node ends the run (see onDriveFault).
    bool start(const QVariantMap& params);
    // Saves the map, then passes it to the state: Run and Update let it through. Update on success; Stop
    // when the update failed and ended with the mode's stop.
    bool update(const QVariantMap& params);
    // Run and Update let it through to the mode's stop; Stop on success.
    bool stop();
    // The stop button: the state's stop, and when the state refuses it or the mode's stop fails, the
    // stop controlword (7) to the current node all the same. True when the drive got it.
    bool stopDrive();
    // Replaces the state object (no effect for the current id) and emits motorCtlStateChanged. Stop ends
    // the watch for a drive fault.
    void setState(int state);

    // The last run ended because the drive reported a fault (until the next start), and the fault's
    // error code (0 when the drive did not tell one).
    bool runEndedOnDriveFault() const { return m_endedOnFault; }
    uint16_t driveFaultCode() const { return m_faultCode; }
    // The last run ended because the node did not answer when the watch read its statusword (until the
    // next start); whether it is in fault is not known.
    bool runEndedOnNoAnswer() const { return m_endedOnNoAnswer; }
    // "运行因驱动器故障结束" and "运行因驱动器无应答结束": what the log and the status bar say of such runs.
    static QString driveFaultText();
    static QString noAnswerText();
    DriveFaultWatch* faultWatch() const { return m_faultWatch; }

    IConfig* config() const { return m_config; }
    IDevice* device() const { return m_device; }
    IProductManager* productManager() const { return m_productManager; }
    IMotorManager* motorManager() const { return m_motorManager; }
    IWorkingModeManager* workingModeManager() const { return m_workingModeManager; }

    // Device index of the adapter and the current node id, as every mode operation reads them.
    int deviceIndex() const;
    int nodeId() const;

public slots:
    bool init() override;
    // At exit: stops a running mode (controlword 7) so the adapter is freed with the drive switched on.
    void deinit() override;

signals:
    void motorCtlStateChanged(ICtlState::State state);

private slots:
    // A fault of the node during a run (GUI thread, from the watch): the run ends as the stop button
    // ends it (workers first, then the stop controlword); the state becomes Stop even when the drive
    // does not take the controlword, as the faulted drive is not driving the motor and no worker runs.
    void onDriveFault(quint16 code, DriveFaultWatch::Source source);
    // The node did not answer the watch's statusword read (GUI thread, from the watch): the run ends the
    // same way, told as the node not answering.
    void onNoAnswer(DriveFaultWatch::Source source, int error);

protected:
    IConfig* m_config;
    IDevice* m_device;
    IProductManager* m_productManager;
    IMotorManager* m_motorManager;
    IWorkingModeManager* m_workingModeManager;

private:
    // The end of a run the watch saw: the stop button's stop, then the state Stop whatever it gave.
    void endRunByWatch(const QString& why);

    ICtlMode* m_ctlMode = nullptr;    // owned
    ICtlState* m_ctlState = nullptr;  // owned
    DriveFaultWatch* m_faultWatch;    // child
    bool m_endedOnFault = false;
    bool m_endedOnNoAnswer = false;
    uint16_t m_faultCode = 0;
};
