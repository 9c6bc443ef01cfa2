/*
 * IDevice::open switches to this state once the adapter has opened. The state refuses a second
 * open, and its close calls veltrona_freeDLL for the kept device index.
 */
#include "device/devicestateforopen.h"

#include "device/idevice.h"
#include "veltrona/veltrona.h"

DeviceStateForOpen::DeviceStateForOpen(IDevice* device, QObject* parent)
    : IDeviceState(device, Open, parent) {}

bool DeviceStateForOpen::open(const DeviceParams&) {
    return false;
}

void DeviceStateForOpen::close() {
    veltrona_freeDLL(static_cast<uint8_t>(m_device->deviceParams().deviceIndex));
}

QString DeviceStateForOpen::name() const {
    return tr("待机状态");
}
