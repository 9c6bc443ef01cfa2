#pragma once

#include <QByteArray>
#include <QMetaType>
#include <QTime>
#include <cstdint>

// One logged CAN frame, sent by the PC (transmit) or received from the bus.
struct CanFrame {
    QTime time;             // when the frame was sent or received
    bool transmit = false;  // true: sent by the PC
    bool rtr = false;
    bool extended = false;
    uint32_t id = 0;  // the identifier as the drive library gives it
    QByteArray data;  // dlc bytes
};

Q_DECLARE_METATYPE(CanFrame)
