#pragma once

#include <QVector>
#include <functional>

#include "manager/imanager.h"
#include "manager/singleton.h"

class IConfig;
class IProductManager;
class ICurveRecord;
class IDevice;
class ISDOReadWrite;
class IWorkingModeManager;
class IMotorManager;
class IMotorControl;
class IShowItemManager;

// The application core: creates, connects, initialises and finally de-initialises the managers.
// Reached through Singleton<ControlManager>::instance(); every accessor is null until init() ran.
class ControlManager : public IManager, public Singleton<ControlManager> {
    Q_OBJECT
    friend class Singleton<ControlManager>;

public:
    ~ControlManager() override;

    IConfig* config() const { return m_config; }
    IProductManager* productManager() const { return m_productManager; }
    ICurveRecord* curveRecord() const { return m_curveRecord; }
    IDevice* device() const { return m_device; }
    ISDOReadWrite* sdoReadWrite() const { return m_sdoReadWrite; }
    IWorkingModeManager* workingModeManager() const { return m_workingModeManager; }
    IMotorManager* motorManager() const { return m_motorManager; }
    IMotorControl* motorControl() const { return m_motorControl; }
    IShowItemManager* showItemManager() const { return m_showItemManager; }

    // Test seam: called before each manager's init with its position (0 = config .. 8 = show items);
    // returning false counts as that manager's init failing.
    using InitHook = std::function<bool(int position, IManager* manager)>;
    void setInitHook(InitHook hook) { m_initHook = std::move(hook); }

    // Managers whose init returned true, in init order.
    const QVector<IManager*>& initialised() const { return m_initialised; }

public slots:
    bool init() override;
    // At program end, while the application object still exists: de-initialises the managers (the
    // motion stopped first, then the usual order). From here on errors are logged, not shown.
    void deinit() override;
    // Shows err in the program's warning box. Errors arriving while a box is open are shown after it,
    // one box at a time, in arrival order. At exit the error is logged instead.
    void handleError(QString err);

private:
    ControlManager();
    // Calls deinit on the managers that were initialised, in the order the core has always used.
    void deinitManagers();

    IConfig* m_config = nullptr;
    IProductManager* m_productManager = nullptr;
    ICurveRecord* m_curveRecord = nullptr;
    IDevice* m_device = nullptr;
    ISDOReadWrite* m_sdoReadWrite = nullptr;
    IWorkingModeManager* m_workingModeManager = nullptr;
    IMotorManager* m_motorManager = nullptr;
    IMotorControl* m_motorControl = nullptr;
    IShowItemManager* m_showItemManager = nullptr;

    InitHook m_initHook;
    QVector<IManager*> m_initialised;
    QStringList m_pendingErrors;
    bool m_showingError = false;
    bool m_deinitDone = false;
    bool m_exiting = false;  // GUI thread only
};
