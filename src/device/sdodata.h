#pragma once

#include <QMetaType>
#include <QString>
#include <cstdint>

#include "veltrona/veltrona.h"

// One SDO console command.
struct SDOData {
    enum SDOMode { Read = 0, Write = 1 };

    SDOMode mode = Write;
    uint32_t index = 0;
    uint32_t subIndex = 0;
    veltrona_DataType type = VELTRONA_UNSIGNED32;
    bool isHex = false;  // writeValue is hexadecimal
    QString writeValue;  // the value to write, as typed
    QString remark;

    SDOData() = default;
    SDOData(uint32_t idx, uint32_t sub) : index(idx), subIndex(sub) {}
};

Q_DECLARE_METATYPE(SDOData)
