#include "device/idevice.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <unordered_map>

#include "device/canframequeue.h"
#include "device/createdevicestatefactory.h"
#include "device/devicestateforclose.h"
#include "device/ihandlepdomsg.h"
#include "device/imsghandle.h"
#include "manager/applog.h"
#include "manager/configkeys.h"
#include "manager/iconfig.h"

namespace {

// Which node's PDO last carried an object, and when.
struct PdoCarrier {
    uint8_t node = 0;  // 0: not known (a value a SYNC applied)
    std::chrono::steady_clock::time_point time;
};

// Process-wide state of the callbacks; function-local statics so they exist before the first callback.
struct CallbackState {
    std::mutex handlerMutex;  // guards frameHandler, emcyHandler, pdoHandler, lastPdo
    IMsgHandle* frameHandler = nullptr;
    IMsgHandle* emcyHandler = nullptr;
    IHandlePDOMsg* pdoHandler = nullptr;
    // Keyed index << 8 | subindex.
    std::unordered_map<uint32_t, PdoCarrier> lastPdo;
    CanFrameQueue logQueue{IDevice::MaxQueuedFrames};
    CanFrameQueue errorQueue{IDevice::MaxQueuedFrames};
};

CallbackState& callbackState() {
    static CallbackState state;
    return state;
}

// The node of the frame the drive library told this thread about last (0 when it was no node's PDO). The
// library tells each received frame, then each value that frame stored in the local dictionary, in that
// order on the device's event thread: a value's node is the node of the frame told just before it. (A
// set-point the program stores locally is told after whatever frame came last; no node sends those.)
thread_local uint8_t t_frameNode = 0;

// Created before main runs, as the drive library may call back as soon as a device is open.
const bool g_callbackStateReady = (callbackState(), true);

// The SocketCAN interface the drive library uses for the device (the bus VELTRONA_BUS names, else
// can<index>), for the operator's hint on setting its bit rate.
QString socketCanInterface(int deviceIndex) {
    const QString bus = QString::fromLocal8Bit(qgetenv("VELTRONA_BUS"));
    const QString prefix = "socketcan:";
    return bus.startsWith(prefix) ? bus.mid(prefix.size()) : QString("can%1").arg(deviceIndex);
}

}  // namespace

IDevice::IDevice(IConfig* config, QObject* parent) : IManager(parent), m_config(config) {
    qRegisterMetaType<IDeviceState::State>("IDeviceState::State");
    qRegisterMetaType<CanFrame>("CanFrame");
    (void)g_callbackStateReady;
}

IDevice::~IDevice() {
    delete m_state;
}

bool IDevice::init() {
    veltrona_setSendDataCallBack(&IDevice::onSend);
    veltrona_setReceiveDataCallBack(&IDevice::onReceive);
    _veltrona_setReceivePDOCallback(&IDevice::onPdo);
    delete m_state;
    m_state = new DeviceStateForClose(this, this);
    std::lock_guard<std::mutex> lock(m_paramsMutex);
    m_params.deviceType = m_config->value(ConfigKey::ConnectDeviceType, 11).toInt();
    m_params.baudRate = m_config->value(ConfigKey::ConnectBaundRate, 1000).toInt();
    return true;
}

void IDevice::deinit() {
    {
        CallbackState& cs = callbackState();
        std::lock_guard<std::mutex> lock(cs.handlerMutex);
        cs.frameHandler = nullptr;
        cs.pdoHandler = nullptr;
    }
    if (m_state) m_state->close();
}

bool IDevice::open(const DeviceParams& params) {
    if (!m_state || !m_state->open(params)) return false;
    m_config->setValue(ConfigKey::ConnectDeviceType, params.deviceType);
    m_config->setValue(ConfigKey::ConnectBaundRate, params.baudRate);
    {
        std::lock_guard<std::mutex> lock(m_paramsMutex);
        m_params = params;
    }
    m_adapterOpen.store(true);
    setState(IDeviceState::Open);
    // An interface configured outside the program (SocketCAN) may run at another rate than the chosen one:
    // the operator hears of it and how to set it (the open adapter carries on once the link is up again),
    // the adapter stays open.
    uint32_t busKbps = 0;
    if (_veltrona_getBusBitRate(static_cast<uint8_t>(params.deviceIndex), &busKbps) == VELTRONA_OK &&
        busKbps != 0 && busKbps != static_cast<uint32_t>(params.baudRate))
        emit error(tr("CAN口实际波特率为%1 kbit/s，与所选的%2 kbit/s不一致，通信可能失败！"
                      "请依次执行(需root权限): ip link set %3 down; ip link set %3 type can bitrate %4; "
                      "ip link set %3 up")
                       .arg(busKbps)
                       .arg(params.baudRate)
                       .arg(socketCanInterface(params.deviceIndex))
                       .arg(params.baudRate * 1000));
    return true;
}

void IDevice::close() {
    if (!m_state) return;
    m_adapterOpen.store(false);
    m_state->close();
    if (m_state->id() != IDeviceState::Close) {
        delete m_state;
        m_state = new DeviceStateForClose(this, this);
        emit stateChanged(IDeviceState::Close);
    }
}

void IDevice::setState(int id) {
    if (m_state && m_state->id() == id) return;
    if (m_state && !m_state->allowsChangeTo(id)) {
        APP_LOG(4) << "Device state change refused: " << m_state->id() << " -> " << id;
        return;
    }
    CreateDeviceStateFactory factory;
    IDeviceState* next = factory.create(this, id, this);
    if (!next) return;
    delete m_state;
    m_state = next;
    emit stateChanged(static_cast<IDeviceState::State>(id));
}

IDeviceState::State IDevice::stateId() const {
    return m_state ? static_cast<IDeviceState::State>(m_state->id()) : IDeviceState::Close;
}

DeviceParams IDevice::deviceParams() const {
    std::lock_guard<std::mutex> lock(m_paramsMutex);
    return m_params;
}

void IDevice::setMsgHandler(IMsgHandle* handler) {
    CallbackState& cs = callbackState();
    std::lock_guard<std::mutex> lock(cs.handlerMutex);
    cs.frameHandler = handler;
}

void IDevice::setEmcyHandler(IMsgHandle* handler) {
    CallbackState& cs = callbackState();
    std::lock_guard<std::mutex> lock(cs.handlerMutex);
    cs.emcyHandler = handler;
}

void IDevice::removeEmcyHandler(IMsgHandle* handler) {
    CallbackState& cs = callbackState();
    std::lock_guard<std::mutex> lock(cs.handlerMutex);
    if (cs.emcyHandler == handler) cs.emcyHandler = nullptr;
}

bool IDevice::isEmcy(const CanFrame& frame) {
    return !frame.extended && !frame.rtr && frame.id > 0x80 && frame.id <= 0xFF && frame.data.size() >= 2;
}

void IDevice::setPdoMsgHandler(IHandlePDOMsg* handler) {
    CallbackState& cs = callbackState();
    std::lock_guard<std::mutex> lock(cs.handlerMutex);
    cs.pdoHandler = handler;
}

void IDevice::takeLogFrames(QList<CanFrame>& out) {
    callbackState().logQueue.takeAll(out);
}

void IDevice::takeErrorFrames(QList<CanFrame>& out) {
    callbackState().errorQueue.takeAll(out);
}

quint64 IDevice::droppedLogFrames() {
    return callbackState().logQueue.dropped();
}

quint64 IDevice::droppedErrorFrames() {
    return callbackState().errorQueue.dropped();
}

CanFrame IDevice::toCanFrame(const CanMessage& message, bool transmit) {
    CanFrame frame;
    frame.time = QTime::currentTime();
    frame.transmit = transmit;
    frame.rtr = message.rtr != 0;
    frame.extended = message.extended != 0;
    frame.id = message.id;
    const int length = std::min<int>(message.dlc, 8);
    frame.data = QByteArray(reinterpret_cast<const char*>(message.data), length);
    return frame;
}

bool IDevice::isSdoAbort(const CanFrame& frame) {
    if (frame.extended || frame.rtr) return false;
    const uint32_t functionCode = (frame.id >> 7) & 0x1FF;
    return (functionCode == 11 || functionCode == 12) && !frame.data.isEmpty() &&
           static_cast<uint8_t>(frame.data.at(0)) == 0x80;
}

uint8_t IDevice::pdoNode(const CanFrame& frame) {
    if (frame.extended || frame.rtr || frame.id > 0x7FF) return 0;
    const uint32_t functionCode = frame.id >> 7;
    const bool transmitPdo = functionCode == 3 || functionCode == 5 || functionCode == 7 || functionCode == 9;
    return transmitPdo ? static_cast<uint8_t>(frame.id & 0x7F) : 0;
}

void IDevice::handleCanMessage(const CanMessage* message, bool transmit) {
    if (!message) return;
    const CanFrame frame = toCanFrame(*message, transmit);
    t_frameNode = transmit ? 0 : pdoNode(frame);
    CallbackState& cs = callbackState();
    {
        std::lock_guard<std::mutex> lock(cs.handlerMutex);
        if (cs.frameHandler) cs.frameHandler->handle(frame);
        if (!transmit && cs.emcyHandler && isEmcy(frame)) cs.emcyHandler->handle(frame);
    }
    if (isSdoAbort(frame))
        cs.errorQueue.append(frame);
    else
        cs.logQueue.append(frame);
}

void IDevice::onSend(int, const CanMessage* message) {
    handleCanMessage(message, true);
}

void IDevice::onReceive(int, const CanMessage* message) {
    handleCanMessage(message, false);
}

void IDevice::onPdo(uint16_t index, uint8_t subIndex, veltrona_DataType type, void*) {
    CallbackState& cs = callbackState();
    std::lock_guard<std::mutex> lock(cs.handlerMutex);
    cs.lastPdo[uint32_t(index) << 8 | subIndex] = PdoCarrier{t_frameNode, std::chrono::steady_clock::now()};
    if (cs.pdoHandler) cs.pdoHandler->handlePDOMsg(index, subIndex, type);
}

qint64 IDevice::msSincePdo(uint8_t node, uint16_t index, uint8_t subIndex) {
    CallbackState& cs = callbackState();
    std::chrono::steady_clock::time_point last;
    {
        std::lock_guard<std::mutex> lock(cs.handlerMutex);
        const auto it = cs.lastPdo.find(uint32_t(index) << 8 | subIndex);
        if (it == cs.lastPdo.end() || node == 0 || it->second.node != node) return -1;
        last = it->second.time;
    }
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - last)
        .count();
}
