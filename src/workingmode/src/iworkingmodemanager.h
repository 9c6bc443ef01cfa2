#pragma once

#include "manager/imanager.h"

class IConfig;
class IDevice;
class IProductManager;
class IMotorManager;

// How the PC drives the bus: the working mode and its PDO set-up.
class IWorkingModeManager : public IManager {
    Q_OBJECT
public:
    IWorkingModeManager(IConfig* config, IDevice* device, IProductManager* productManager,
                        IMotorManager* motorManager, QObject* parent = nullptr);
    bool init() override;
    void deinit() override;

protected:
    IConfig* m_config;
    IDevice* m_device;
    IProductManager* m_productManager;
    IMotorManager* m_motorManager;
};
