#include "device/isdoreadwrite.h"

ISDOReadWrite::ISDOReadWrite(IDevice* device, IMotorManager* motorManager, QObject* parent)
    : IManager(parent), m_device(device), m_motorManager(motorManager) {}

bool ISDOReadWrite::init() {
    return true;
}

void ISDOReadWrite::deinit() {}
