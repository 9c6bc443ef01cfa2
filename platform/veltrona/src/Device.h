#pragma once
// One open device: a bus backend with the master's services on it (SDO client, NMT and node guarding,
// SYNC-aware local RPDO decoding) and the event thread that runs the user's callbacks.

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

#include "LocalDictionary.h"
#include "Transport.h"
#include "canbus/Frame.h"
#include "veltrona/veltrona.h"

namespace veltrona {

// The process-wide callbacks, read by the event threads at each call.
struct Callbacks {
    std::atomic<veltrona_CanCallback> send{nullptr};
    std::atomic<veltrona_CanCallback> receive{nullptr};
    std::atomic<veltrona_PdoCallback> pdo{nullptr};
    static Callbacks& instance();
};

class Device {
public:
    Device(uint8_t index, std::unique_ptr<Transport> transport);
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    // Opens the backend and starts the event thread.
    bool open(uint32_t bitRateKbps, uint32_t timeoutMs, std::string& error);
    // Ends pending waits, stops the backend and the event thread.
    void close();
    bool onEventThread() const { return std::this_thread::get_id() == m_eventThread.get_id(); }
    std::string describe() const { return m_transport->describe(); }
    // The bus's bit rate as the adapter reported it at open (0: not reported); fixed after open.
    uint32_t busBitRateKbps() const { return m_busBitRateKbps; }

    // Sends one frame and hands it to the send callback.
    int send(const canbus::Frame& frame);

    // SDO upload: the object's bytes (at most maxBytes are accepted; longer data aborts the transfer).
    int upload(uint8_t node, uint16_t index, uint8_t sub, std::vector<uint8_t>& data, uint32_t timeoutMs,
               size_t maxBytes);
    // SDO download: expedited up to 4 bytes, segmented above.
    int download(uint8_t node, uint16_t index, uint8_t sub, const uint8_t* data, size_t size,
                 uint32_t timeoutMs);
    uint32_t lastAbort(uint8_t node) const;

    // NMT: node 0 = all nodes.
    int nmtCommand(uint8_t node, uint8_t command);
    // Clears the recorded state of node (0: all) and queues a guarding RTR (for 0: one per node).
    int requestState(uint8_t node);
    uint8_t recordedState(uint8_t node) const { return m_nmt[node].load(); }
    // requestState and a wait for the answer.
    int guard(uint8_t node, uint32_t timeoutMs, uint8_t& state);

    // Events delivered to callbacks so far (benchmarks, tests).
    uint64_t eventsDelivered() const { return m_eventsDelivered.load(); }

private:
    struct SdoChannel {
        std::mutex transfer;  // held for a whole transfer: one transfer per node at a time
        std::condition_variable cv;
        // guarded by Device::m_sdoLock:
        bool active = false;
        std::deque<std::array<uint8_t, 8>> replies;
        uint32_t lastAbort = 0;
    };
    struct Event {
        enum Kind : uint8_t { Sent, Received, Pdo } kind = Sent;
        canbus::Frame frame;
        PdoValue pdo;
    };

    void onFrame(const canbus::Frame& frame);  // receive thread
    void eventLoop();
    void post(std::vector<Event>& events);
    void postPdos(const std::vector<PdoValue>& values);

    enum class Wait { Reply, Timeout, Closed };
    int sendRequest(uint8_t node, const uint8_t* request);
    Wait waitReply(SdoChannel& ch, std::chrono::steady_clock::time_point deadline,
                   std::array<uint8_t, 8>& reply);
    // The end of a transfer that went wrong: logs, records, tells the node when it was our decision.
    int fail(uint8_t node, uint16_t index, uint8_t sub, Wait w, const char* what);
    int protocolError(uint8_t node, uint16_t index, uint8_t sub, uint32_t code, const std::string& what);
    // The node answered with an abort: keeps its code for veltrona_getLastSdoAbort and logs it.
    int abortedByNode(uint8_t node, uint16_t index, uint8_t sub, uint32_t code, const char* what);
    void sendAbort(uint8_t node, uint16_t index, uint8_t sub, uint32_t code);
    void recordAbort(uint8_t node, uint32_t code);

    const uint8_t m_index;
    uint32_t m_busBitRateKbps = 0;  // written by open before the device is shared, read-only afterwards
    std::unique_ptr<Transport> m_transport;
    std::shared_mutex m_transportLock;  // guards the backend's life: shared to send, exclusive to close
    std::atomic<bool> m_closing{false};

    mutable std::mutex m_sdoLock;  // guards active, replies and lastAbort of every channel
    std::array<SdoChannel, 128> m_sdo;

    std::array<std::atomic<uint8_t>, 128> m_nmt;  // recorded NMT state per node (15: none)
    std::mutex m_nmtLock;                         // pairs with m_nmtCv for guard() waits
    std::condition_variable m_nmtCv;

    std::mutex m_orderLock;  // held from a send until its event is queued, so answers queue after it
    std::mutex m_eventLock;  // guards m_events, m_stopEvents
    std::condition_variable m_eventCv;
    std::deque<Event> m_events;
    bool m_stopEvents = false;
    std::thread m_eventThread;
    std::atomic<uint64_t> m_eventsDelivered{0};
};

}  // namespace veltrona
