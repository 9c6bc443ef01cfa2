/*
 * One IDeviceState subclass; while it is current, IDevice forwards its open and close calls here.
 */
#pragma once

#include "device/idevicestate.h"

class DeviceStateForConnected : public IDeviceState {
    Q_OBJECT
public:
    explicit DeviceStateForConnected(IDevice* device, QObject* parent = nullptr);

    bool open(const DeviceParams& params) override;
    void close() override;
    QString name() const override;
};
