#pragma once

#include <QList>
#include <atomic>
#include <mutex>

#include "device/canframe.h"
#include "device/deviceparams.h"
#include "device/idevicestate.h"
#include "manager/imanager.h"
#include "veltrona/veltrona.h"

class IConfig;
class IMsgHandle;
class IHandlePDOMsg;

// The CAN adapter: opens and closes it through the drive library, keeps its parameters and state, and
// owns the process-wide plumbing of the library's callbacks (one frame handler, one PDO handler, the
// frame log queue and the SDO-abort queue).
//
// Locks (process-wide): the handler lock guards both handler pointers and which node's PDO last carried
// each object, and when; each queue has its own lock. A callback takes the handler lock, releases it, then
// takes one queue lock.
class IDevice : public IManager {
    Q_OBJECT
public:
    // A queue never holds more frames than this between two takes.
    static constexpr int MaxQueuedFrames = 20000;

    explicit IDevice(IConfig* config, QObject* parent = nullptr);
    ~IDevice() override;

    bool open(const DeviceParams& params);
    void close();
    void setState(int id);
    IDeviceState* currentState() const { return m_state; }
    // The current state's id, Close before init.
    IDeviceState::State stateId() const;

    // The kept adapter parameters (a copy; safe from any thread).
    DeviceParams deviceParams() const;
    // Whether the adapter is open (any thread). It turns false before the adapter is closed, so that
    // workers stop sending before the library refuses them.
    bool adapterOpen() const { return m_adapterOpen.load(); }

    // Milliseconds since a PDO of the node last carried the object into the local dictionary (any thread);
    // -1 when none did since start, or when a PDO of another node carried it since (the local value is
    // then that node's).
    static qint64 msSincePdo(uint8_t node, uint16_t index, uint8_t subIndex);

    static void setMsgHandler(IMsgHandle* handler);
    static void setPdoMsgHandler(IHandlePDOMsg* handler);
    // Sees every emergency frame (EMCY) received from a node, like the frame handler (same thread, handler
    // lock held). At most one is registered (the motion-control front's fault watch); removing another
    // handler than the registered one has no effect.
    static void setEmcyHandler(IMsgHandle* handler);
    static void removeEmcyHandler(IMsgHandle* handler);
    // A standard data frame from 0x81..0xFF (the emergency object of node 1..127) with at least 2 bytes.
    static bool isEmcy(const CanFrame& frame);
    static void takeLogFrames(QList<CanFrame>& out);
    static void takeErrorFrames(QList<CanFrame>& out);

    // The frame callback's work: builds the frame (data clamped to 8 bytes), hands it to the frame
    // handler and queues it. Public so that the log path can be exercised without a bus.
    static void handleCanMessage(const CanMessage* message, bool transmit);
    static CanFrame toCanFrame(const CanMessage& message, bool transmit);
    // An SDO abort: a standard data frame from the SDO ranges 0x580/0x600 + node whose first byte is 0x80.
    static bool isSdoAbort(const CanFrame& frame);
    // The node a frame comes from when it is one of a node's transmit PDOs (a standard data frame from
    // 0x180, 0x280, 0x380 or 0x480 + node), else 0.
    static uint8_t pdoNode(const CanFrame& frame);
    // Frames dropped from the full log queue and error queue since start.
    static quint64 droppedLogFrames();
    static quint64 droppedErrorFrames();

public slots:
    bool init() override;
    void deinit() override;

signals:
    void stateChanged(IDeviceState::State state);

private:
    static void onSend(int reserved, const CanMessage* message);
    static void onReceive(int reserved, const CanMessage* message);
    static void onPdo(uint16_t index, uint8_t subIndex, veltrona_DataType type, void* value);

    IConfig* m_config;
    IDeviceState* m_state = nullptr;   // GUI thread only
    mutable std::mutex m_paramsMutex;  // guards m_params (worker threads read the device index)
    DeviceParams m_params;
    std::atomic<bool> m_adapterOpen{false};
};
