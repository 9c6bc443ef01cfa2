#include "device/devicestateforclose.h"

#include "manager/applog.h"
#include "veltrona/veltrona.h"

DeviceStateForClose::DeviceStateForClose(IDevice* device, QObject* parent)
    : IDeviceState(device, Close, parent) {}

bool DeviceStateForClose::open(const DeviceParams& params) {
    const int ret = veltrona_initDLL(params.deviceType, static_cast<uint8_t>(params.deviceIndex),
                                     static_cast<uint32_t>(params.baudRate), 0, 5000);
    if (ret != 0) {
        APP_LOG(4) << "failed to veltrona_initDLL";
        return false;
    }
    return true;
}

void DeviceStateForClose::close() {}

QString DeviceStateForClose::name() const {
    return tr("脱机状态");
}

bool DeviceStateForClose::allowsChangeTo(int id) const {
    return id != Connected;
}
