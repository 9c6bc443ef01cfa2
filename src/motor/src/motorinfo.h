#pragma once

#include <QMetaType>
#include <QString>
#include <cstdint>

// The identity of a node as read by IMotor::readInfo.
struct MotorInfo {
    int nodeId = 0;
    uint32_t vendorId = 0;
    QString deviceName;
    uint32_t productCode = 0;
    QString softwareVersion;
    QString serialNumber;  // production date (7 digits, when not 0) followed by the serial (7 digits)
    int gearRatio = 0;
    bool valid = false;  // true when the fields hold a successful read of nodeId

    // The serial-number text of a production date and serial number.
    static QString serialText(uint32_t date, uint32_t serial);
};

Q_DECLARE_METATYPE(MotorInfo)
