#pragma once

#include <QObject>

class IDevice;
class IDeviceState;

// Makes the device state object of an id (0 Close, 1 Open, 2 Connected); none for other ids.
class CreateDeviceStateFactory : public QObject {
    Q_OBJECT
public:
    explicit CreateDeviceStateFactory(QObject* parent = nullptr) : QObject(parent) {}
    IDeviceState* create(IDevice* device, int id, QObject* parent);
};
