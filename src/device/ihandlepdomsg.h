#pragma once

#include <cstdint>

#include "veltrona/veltrona.h"

// Told that a received PDO carried an object; the value itself is read from the local dictionary.
// At most one is registered with IDevice (the plot page). Runs on the drive library's thread with the
// device's handler lock held.
class IHandlePDOMsg {
public:
    virtual ~IHandlePDOMsg() = default;
    virtual void handlePDOMsg(uint16_t index, uint8_t subIndex, veltrona_DataType type) = 0;
};
