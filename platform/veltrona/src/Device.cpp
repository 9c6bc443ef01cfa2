#include "Device.h"

#include "Log.h"

namespace veltrona {

namespace {

bool isSync(const canbus::Frame& f) {
    return !f.extended && !f.rtr && f.id == 0x080;
}

}  // namespace

Device::Device(uint8_t index, std::unique_ptr<Transport> transport)
    : m_transport(std::move(transport)),
      m_callbacks(index),
      m_sdo(m_transport->describe(), [this](const canbus::Frame& f) { return send(f); }),
      m_nmt([this](const canbus::Frame& f) { return send(f); }) {}

Device::~Device() {
    close();
}

bool Device::open(uint32_t bitRateKbps, uint32_t timeoutMs, std::string& error) {
    m_callbacks.start();
    if (!m_transport->open([this](const canbus::Frame& f) { onFrame(f); }, bitRateKbps, timeoutMs, error)) {
        close();
        return false;
    }
    m_busBitRateKbps = m_transport->busBitRateKbps();
    return true;
}

void Device::close() {
    m_closing = true;
    m_sdo.close();
    m_nmt.close();
    {
        std::unique_lock<std::shared_mutex> g(m_transportLock);
        m_transport->close();
    }
    m_callbacks.stop();
}

int Device::send(const canbus::Frame& frame) {
    std::shared_lock<std::shared_mutex> g(m_transportLock);
    if (m_closing) return VELTRONA_ERR_NOT_INITIALISED;
    std::lock_guard<std::mutex> sending(m_sendLock);
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = m_queueStuck ? start : start + kRoomWait;
    for (;;) {
        const int r = sendOnce(frame);
        if (r != Transport::kQueueFull) {
            if (r == VELTRONA_OK && m_queueStuck) {
                m_queueStuck = false;
                VLOG(3) << describe() << ": the transmit queue takes frames again";
            }
            return r;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) break;
        m_transport->waitForRoom(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now));
    }
    if (!m_queueStuck) {
        m_queueStuck = true;
        VLOG(4) << describe() << ": the adapter's transmit queue stayed full for " << kRoomWait.count()
                << " ms: no node acknowledges the frames (drive not powered, bus not terminated, another "
                   "bit rate?); frames are refused at once until the queue takes one again";
    }
    return VELTRONA_ERR_BUS;
}

int Device::sendOnce(const canbus::Frame& frame) {
    std::lock_guard<std::mutex> order(m_orderLock);
    const int r = m_transport->send(frame);
    if (r != VELTRONA_OK) return r;
    std::vector<PdoValue> stored;
    if (isSync(frame)) LocalDictionary::instance().onSync(stored);
    m_callbacks.post(Event::frameAndValues(Event::Sent, frame, stored));
    return VELTRONA_OK;
}

void Device::onFrame(const canbus::Frame& in) {
    canbus::Frame frame = in;
    if (frame.dlc > 8) frame.dlc = 8;
    std::vector<PdoValue> stored;
    if (!frame.extended && !frame.rtr) {
        if (frame.id >= 0x581 && frame.id <= 0x5FF && frame.dlc >= 1)
            m_sdo.onAnswer(static_cast<uint8_t>(frame.id - 0x580), frame);
        else if (frame.id >= 0x701 && frame.id <= 0x77F && frame.dlc >= 1)
            m_nmt.onStateFrame(static_cast<uint8_t>(frame.id - 0x700), frame.data[0]);
        else if (isSync(frame))
            LocalDictionary::instance().onSync(stored);
    }
    LocalDictionary::instance().onFrame(frame, stored);
    const auto events = Event::frameAndValues(Event::Received, frame, stored);
    std::lock_guard<std::mutex> order(m_orderLock);
    m_callbacks.post(events);
}

}  // namespace veltrona
