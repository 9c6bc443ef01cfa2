#pragma once

#include "device/canframe.h"

// Sees every frame sent and received. At most one is registered with IDevice at a time (the current
// working mode); it runs on the drive library's thread with the device's handler lock held, so it must
// not call IDevice::setMsgHandler or IDevice::setPdoMsgHandler.
class IMsgHandle {
public:
    virtual ~IMsgHandle() = default;
    virtual void handle(const CanFrame& frame) = 0;
};
