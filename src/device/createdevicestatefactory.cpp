#include "device/createdevicestatefactory.h"

#include "device/devicestateforclose.h"
#include "device/devicestateforconnected.h"
#include "device/devicestateforopen.h"

IDeviceState* CreateDeviceStateFactory::create(IDevice* device, int id, QObject* parent) {
    switch (id) {
        case IDeviceState::Close:
            return new DeviceStateForClose(device, parent);
        case IDeviceState::Open:
            return new DeviceStateForOpen(device, parent);
        case IDeviceState::Connected:
            return new DeviceStateForConnected(device, parent);
        default:
            return nullptr;
    }
}
