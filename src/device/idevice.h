#pragma once

#include "manager/imanager.h"

class IConfig;

// The CAN adapter connection and its frame log.
class IDevice : public IManager {
    Q_OBJECT
public:
    explicit IDevice(IConfig* config, QObject* parent = nullptr);
    bool init() override;
    void deinit() override;

protected:
    IConfig* m_config;
};
