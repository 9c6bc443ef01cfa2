#include "motor/src/imotormanager.h"

IMotorManager::IMotorManager(IDevice* device, IProductManager* productManager, QObject* parent)
    : IManager(parent), m_device(device), m_productManager(productManager) {}

bool IMotorManager::init() {
    return true;
}
