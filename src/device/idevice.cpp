#include "device/idevice.h"

IDevice::IDevice(IConfig* config, QObject* parent) : IManager(parent), m_config(config) {}

bool IDevice::init() {
    return true;
}

void IDevice::deinit() {}
