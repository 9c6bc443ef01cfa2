#include "device/ishowitemmanager.h"

IShowItemManager::IShowItemManager(IDevice* device, QObject* parent) : IManager(parent), m_device(device) {}

bool IShowItemManager::init() {
    return true;
}

void IShowItemManager::deinit() {}
