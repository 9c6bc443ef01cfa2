#pragma once

#include "device/idevicestate.h"

class DeviceStateForClose : public IDeviceState {
    Q_OBJECT
public:
    explicit DeviceStateForClose(IDevice* device, QObject* parent = nullptr);

    bool open(const DeviceParams& params) override;
    void close() override;
    QString name() const override;
    // A closed adapter is never Connected: only IDevice::open leads out of Close (to Open).
    bool allowsChangeTo(int id) const override;
};
