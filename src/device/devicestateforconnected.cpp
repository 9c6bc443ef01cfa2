#include "device/devicestateforconnected.h"

#include "device/idevice.h"
#include "veltrona/veltrona.h"

DeviceStateForConnected::DeviceStateForConnected(IDevice* device, QObject* parent)
    : IDeviceState(device, Connected, parent) {}

bool DeviceStateForConnected::open(const DeviceParams&) {
    return false;
}

void DeviceStateForConnected::close() {
    veltrona_freeDLL(static_cast<uint8_t>(m_device->deviceParams().deviceIndex));
}

QString DeviceStateForConnected::name() const {
    return tr("联机状态");
}
