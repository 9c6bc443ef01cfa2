#pragma once

#include "manager/imanager.h"

class IDevice;
class IMotorManager;

// Typed object-dictionary access on the current node and on the local dictionary.
class ISDOReadWrite : public IManager {
    Q_OBJECT
public:
    ISDOReadWrite(IDevice* device, IMotorManager* motorManager, QObject* parent = nullptr);
    bool init() override;
    void deinit() override;

protected:
    IDevice* m_device;
    IMotorManager* m_motorManager;
};
