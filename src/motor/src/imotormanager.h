#pragma once

#include <atomic>

#include "manager/imanager.h"

class IDevice;
class IProductManager;
class IScanner;
class IMotor;
class IMotorDebug;

// The current node (-1 for none), the node scanner, the identity reader and the service actions.
class IMotorManager : public IManager {
    Q_OBJECT
public:
    IMotorManager(IDevice* device, IProductManager* productManager, QObject* parent = nullptr);
    ~IMotorManager() override;

    IScanner* scanner() const { return m_scanner; }
    IMotor* motor() const { return m_motor; }
    IMotorDebug* motorDebug() const { return m_motorDebug; }
    IDevice* device() const { return m_device; }
    IProductManager* productManager() const { return m_productManager; }

public slots:
    bool init() override;
    // Safe from any thread; changes only on the GUI thread.
    virtual int currentId() const;
    // Makes id current; from Connected the device first drops to Open. Nothing for the present id.
    virtual void setCurrentId(int id);

signals:
    void currentIdChanged(int id);

private:
    void resetCurrentId();

    IDevice* m_device;
    IProductManager* m_productManager;
    std::atomic<int> m_currentId{-1};  // written on the GUI thread, read by worker threads
    IScanner* m_scanner = nullptr;
    IMotor* m_motor = nullptr;
    IMotorDebug* m_motorDebug = nullptr;
};

Q_DECLARE_METATYPE(IMotorManager*)
