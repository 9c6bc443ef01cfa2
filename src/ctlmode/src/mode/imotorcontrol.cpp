#include "ctlmode/src/mode/imotorcontrol.h"

IMotorControl::IMotorControl(IConfig* config, IDevice* device, IProductManager* productManager,
                             IMotorManager* motorManager, IWorkingModeManager* workingModeManager,
                             QObject* parent)
    : IManager(parent),
      m_config(config),
      m_device(device),
      m_productManager(productManager),
      m_motorManager(motorManager),
      m_workingModeManager(workingModeManager) {}

bool IMotorControl::init() {
    return true;
}

void IMotorControl::deinit() {}
