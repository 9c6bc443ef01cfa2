/*
 * Declares the Open adapter state, which IDevice::open sets after a successful open.
 */
#pragma once

#include "device/idevicestate.h"

class DeviceStateForOpen : public IDeviceState {
    Q_OBJECT
public:
    explicit DeviceStateForOpen(IDevice* device, QObject* parent = nullptr);

    bool open(const DeviceParams& params) override;
    void close() override;
    QString name() const override;
};
