#pragma once

#include "manager/imanager.h"

class IConfig;
class IDevice;
class IProductManager;
class IMotorManager;
class IWorkingModeManager;

// The motion-control front: current control mode and control state.
class IMotorControl : public IManager {
    Q_OBJECT
public:
    IMotorControl(IConfig* config, IDevice* device, IProductManager* productManager,
                  IMotorManager* motorManager, IWorkingModeManager* workingModeManager,
                  QObject* parent = nullptr);
    bool init() override;
    void deinit() override;

protected:
    IConfig* m_config;
    IDevice* m_device;
    IProductManager* m_productManager;
    IMotorManager* m_motorManager;
    IWorkingModeManager* m_workingModeManager;
};
