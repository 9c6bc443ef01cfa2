#pragma once

#include "device/idevicestate.h"

class DeviceStateForClose : public IDeviceState {
    Q_OBJECT
public:
    explicit DeviceStateForClose(IDevice* device, QObject* parent = nullptr);

    bool open(const DeviceParams& params) override;
    void close() override;
    QString name() const override;
};
