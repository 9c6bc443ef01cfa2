#pragma once

#include <QObject>
#include <QString>

#include "device/deviceparams.h"

class IDevice;

// One state of the adapter connection; made by CreateDeviceStateFactory and replaced whole on change.
class IDeviceState : public QObject {
    Q_OBJECT
public:
    enum State { Close = 0, Open = 1, Connected = 2 };
    Q_ENUM(State)

    IDeviceState(IDevice* device, int id, QObject* parent = nullptr);

    int id() const { return m_id; }
    IDevice* device() const { return m_device; }

    virtual bool open(const DeviceParams& params) = 0;
    virtual void close() = 0;
    virtual QString name() const = 0;
    // Whether IDevice::setState may replace this state by the state id; every change is allowed unless
    // a state says otherwise.
    virtual bool allowsChangeTo(int id) const;

protected:
    IDevice* m_device;
    int m_id;
};

Q_DECLARE_METATYPE(IDeviceState::State)
