#include "workingmode/src/iworkingmodemanager.h"

IWorkingModeManager::IWorkingModeManager(IConfig* config, IDevice* device, IProductManager* productManager,
                                         IMotorManager* motorManager, QObject* parent)
    : IManager(parent),
      m_config(config),
      m_device(device),
      m_productManager(productManager),
      m_motorManager(motorManager) {}

bool IWorkingModeManager::init() {
    return true;
}

void IWorkingModeManager::deinit() {}
