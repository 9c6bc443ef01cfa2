#pragma once

#include "manager/imanager.h"

class IDevice;

// Keeps the registered live-value items and refreshes them.
class IShowItemManager : public IManager {
    Q_OBJECT
public:
    explicit IShowItemManager(IDevice* device, QObject* parent = nullptr);
    bool init() override;
    void deinit() override;

protected:
    IDevice* m_device;
};
