#pragma once
// One open device: a bus backend with the master's services on it (SDO client, NMT master, local RPDO
// decoding) and the thread that runs the user's callbacks. The device routes every frame: a frame sent
// goes to the bus and then to the callbacks; a frame received goes to the service it answers, to the local
// dictionary and then to the callbacks, in the order the bus carried them.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

#include "CallbackThread.h"
#include "NmtMaster.h"
#include "SdoClient.h"
#include "Transport.h"
#include "canbus/Frame.h"

namespace veltrona {

class Device {
public:
    Device(uint8_t index, std::unique_ptr<Transport> transport);
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // Opens the backend and starts the callback thread.
    bool open(uint32_t bitRateKbps, uint32_t timeoutMs, std::string& error);
    // Ends pending waits, stops the backend and the callback thread.
    void close();
    bool onEventThread() const { return m_callbacks.onThread(); }
    std::string describe() const { return m_transport->describe(); }
    // The bus's bit rate as the adapter reported it at open (0: not reported); fixed after open.
    uint32_t busBitRateKbps() const { return m_busBitRateKbps; }

    // Sends one frame and hands it to the send callback. While the adapter's transmit queue is full it
    // waits for room, at most kRoomWait; a queue that stayed full (no node acknowledges) is told once and
    // then refuses frames at once until it takes one again.
    int send(const canbus::Frame& frame);

    // SDO (see SdoClient).
    int upload(uint8_t node, uint16_t index, uint8_t sub, std::vector<uint8_t>& data, uint32_t timeoutMs,
               UploadLimit limit) {
        return m_sdo.upload(node, index, sub, data, timeoutMs, limit);
    }
    int download(uint8_t node, uint16_t index, uint8_t sub, const uint8_t* data, size_t size,
                 uint32_t timeoutMs) {
        return m_sdo.download(node, index, sub, data, size, timeoutMs);
    }
    uint32_t lastAbort(uint8_t node) const { return m_sdo.lastAbort(node); }

    // NMT and node guarding (see NmtMaster); node 0 = all nodes.
    int nmtCommand(uint8_t node, uint8_t command) { return m_nmt.command(node, command); }
    int requestState(uint8_t node) { return m_nmt.requestState(node); }
    uint8_t recordedState(uint8_t node) const { return m_nmt.recordedState(node); }
    int guard(uint8_t node, uint32_t timeoutMs, uint8_t& state) {
        return m_nmt.guard(node, timeoutMs, state);
    }

    // A local value the program set, told to the PDO callback like one a received PDO stored.
    void announce(const PdoValue& value) { m_callbacks.post({Event{Event::Pdo, {}, value}}); }

    // Events delivered to callbacks so far (benchmarks, tests).
    uint64_t eventsDelivered() const { return m_callbacks.delivered(); }

    static constexpr std::chrono::milliseconds kRoomWait{200};

private:
    void onFrame(const canbus::Frame& frame);  // receive thread
    // One attempt without waiting for room: the frame goes out and its event is queued, under the order
    // lock.
    int sendOnce(const canbus::Frame& frame);

    uint32_t m_busBitRateKbps = 0;  // written by open before the device is shared, read-only afterwards
    std::unique_ptr<Transport> m_transport;
    std::shared_mutex m_transportLock;  // guards the backend's life: shared to send, exclusive to close
    std::atomic<bool> m_closing{false};
    // Held by a sender for its whole send, waiting for room included: frames go out in the order of the
    // calls. The receive thread never takes it.
    std::mutex m_sendLock;
    bool m_queueStuck = false;  // guarded by m_sendLock: the transmit queue stayed full for kRoomWait
    // Held from the moment a frame goes out until its event is queued (never while waiting for room), and
    // while a received frame's events are queued, so an answer is never queued before the frame it answers.
    std::mutex m_orderLock;
    CallbackThread m_callbacks;
    SdoClient m_sdo;
    NmtMaster m_nmt;
};

}  // namespace veltrona
