#pragma once

#include <QObject>
#include <mutex>

#include "motor/src/motorinfo.h"

class IDevice;

// Reads and keeps the identity of the current node.
class IMotor : public QObject {
    Q_OBJECT
public:
    explicit IMotor(IDevice* device, QObject* parent = nullptr);

    // Reads the identity of nodeId; each item is tried up to three times. On success the kept MotorInfo
    // is replaced; on failure error receives the text of the first item that failed and the kept
    // MotorInfo becomes an empty one of nodeId (valid false), so no other node's identity stays on show.
    bool readInfo(int nodeId, QString& error);
    // Forgets the kept identity (a node change that reads none).
    void clearInfo(int nodeId = 0);
    // A copy of the kept identity.
    MotorInfo motorInfo() const;

private:
    IDevice* m_device;
    mutable std::mutex m_mutex;  // guards m_info
    MotorInfo m_info;
};
