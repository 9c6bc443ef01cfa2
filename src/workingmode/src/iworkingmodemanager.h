#pragma once

#include <QMap>
#include <QSharedPointer>
#include <atomic>
#include <mutex>

#include "device/dictindex.h"
#include "manager/imanager.h"
#include "workingmode/src/iworkingmode.h"
#include "workingmode/src/pdoconfig.h"

class IConfig;
class IDevice;
class IProductManager;
class IMotorManager;
class IMitProtocolMgr;

// Owns the current working mode and the MIT protocol manager, switches modes, applies the PDO set-up
// and carries the last steps of the connection road (identity read, PDO set-up, Connected).
//
// The current mode is handed out as a shared pointer: a thread that holds it (the sampler reading the
// PDO map) keeps it alive across a mode switch on the GUI thread.
class IWorkingModeManager : public IManager {
    Q_OBJECT
public:
    IWorkingModeManager(IConfig* config, IDevice* device, IProductManager* productManager,
                        IMotorManager* motorManager, QObject* parent = nullptr);
    ~IWorkingModeManager() override;

    // The current mode (null before init). Safe from any thread.
    QSharedPointer<IWorkingMode> currentMode() const;
    IMitProtocolMgr* mitProtocolMgr() const { return m_mitProtocolMgr.load(); }

    IConfig* config() const { return m_config; }
    IDevice* device() const { return m_device; }
    IProductManager* productManager() const { return m_productManager; }
    IMotorManager* motorManager() const { return m_motorManager; }

    // Switches to the mode of this id (nothing when it is current or the id is unknown). Does not apply
    // PDO parameters.
    void setWorkingMode(int mode);
    // Applies "PDO/SamplingPeriod" (default 5 ms) and "PDO/TrigerWay" (default 1, SYNC) to the current
    // mode; emits pdoConfigUpdated and pdoInitialized in any case and returns the mode's result.
    bool applyPdoConfig();
    bool configurePdo(const PdoConfig& config);
    bool disableTpdo(int pdoNumber);
    // The current product's temperature object as a PDO entry; without a product the QXW and VZ boards'.
    PdoMapping temperatureMapping() const;
    // Display names of the objects PDOs carry, built anew on each call.
    QMap<DictIndex, QString> monitoredObjects() const;

public slots:
    bool init() override;
    void onCurrentIdChanged(int id);

signals:
    void currentModeChanged(IWorkingMode::Mode mode);
    void pdoInitialized();
    void pdoConfigUpdated();

private:
    IConfig* m_config;
    IDevice* m_device;
    IProductManager* m_productManager;
    IMotorManager* m_motorManager;
    mutable std::mutex m_modeMutex;  // guards m_currentMode (replaced on the GUI thread, read anywhere)
    QSharedPointer<IWorkingMode> m_currentMode;
    std::atomic<IMitProtocolMgr*> m_mitProtocolMgr{nullptr};  // set once by init
};
