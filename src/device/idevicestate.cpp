/*
 * Base of every state: keeps the device and id, and allows every change.
 */
#include "device/idevicestate.h"

IDeviceState::IDeviceState(IDevice* device, int id, QObject* parent)
    : QObject(parent), m_device(device), m_id(id) {}

bool IDeviceState::allowsChangeTo(int /*id*/) const {
    return true;
}
