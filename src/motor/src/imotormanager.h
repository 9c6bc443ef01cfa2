#pragma once

#include "manager/imanager.h"

class IDevice;
class IProductManager;

// The node list, the scanner and the current node.
class IMotorManager : public IManager {
    Q_OBJECT
public:
    IMotorManager(IDevice* device, IProductManager* productManager, QObject* parent = nullptr);
    bool init() override;

protected:
    IDevice* m_device;
    IProductManager* m_productManager;
};
