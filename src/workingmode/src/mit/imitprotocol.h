#pragma once

#include <QObject>
#include <cstdint>

#include "device/canframe.h"
#include "workingmode/src/mit/mitcommand.h"
#include "workingmode/src/pdoconfig.h"

class IWorkingModeManager;
class IWorkingMode;

// One wire variant of the MIT exchange (0 CANopen, 1 extended). Owned by IMitProtocolMgr and handed out
// as a shared pointer, so a switch never frees a protocol that the MIT thread or the frame handler is
// using.
//
// Threads: init and disableTpdo on the GUI thread; handleFrame on the drive library's thread; send on
// the MIT worker threads. The protocols keep no state of their own besides the manager and type.
class IMitProtocol : public QObject {
    Q_OBJECT
public:
    enum Type { Canopen = 0, Extended = 1 };

    IMitProtocol(int type, IWorkingModeManager* manager);

    // A new protocol for id 0 or 1; none for any other id.
    static IMitProtocol* create(int id, IWorkingModeManager* manager);

    int type() const { return m_type; }
    IWorkingModeManager* manager() const { return m_manager; }

    virtual bool init(IWorkingMode* mode) = 0;
    virtual bool disableTpdo(const int& pdoNumber);
    virtual void handleFrame(const CanFrame& frame) = 0;
    // Sends one command; false (nothing sent) when a range of the command is unusable (min >= max).
    // Set-points outside their range are clamped into it.
    virtual bool send(const MitCommand& command) = 0;

protected:
    uint8_t deviceIndex() const;
    int nodeId() const;
    // Steps shared by both variants' init: TPDOs 0..3 off through the mode, the six local MIT values 0.
    void resetNode(IWorkingMode* mode);
    // The five set-points scaled into their fields: position into 16 bits, the others into fields of k
    // (MitScaling::K16 or K12). False when a range is unusable (the fields are then not all set).
    struct PackedCommand {
        uint32_t pos = 0, vel = 0, tor = 0, kp = 0, kd = 0;
    };
    static bool packCommand(const MitCommand& command, uint32_t k, PackedCommand& fields);
    // The local set-points of motor 0.
    static void setLocalSetPoints(const MitCommand& command);
    // The local actual values of motor 0 from an answer's fields, scaled back with the range table:
    // position from 16 bits, velocity and torque from fields of k.
    static void setLocalActuals(uint32_t pos, uint32_t vel, uint32_t tor, uint32_t k);
    // The PDO 3 entry both variants record: the six local MIT values.
    static QList<PdoMapping> localValueEntries();

    IWorkingModeManager* m_manager;
    const int m_type;
};
