#pragma once
// The user's callbacks of one open device: frames sent and received and PDO values stored are queued in
// bus order and delivered on the device's own event thread, with no library lock held. The queue is
// bounded: while the callbacks lag that far behind the bus, new events are dropped, counted and the count
// logged.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "LocalDictionary.h"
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

// One thing to tell the callbacks about.
struct Event {
    enum Kind : uint8_t { Sent, Received, Pdo } kind = Sent;
    canbus::Frame frame;
    PdoValue pdo;

    // The frame's event followed by one for each PDO value it stored.
    static std::vector<Event> frameAndValues(Kind kind, const canbus::Frame& frame,
                                             const std::vector<PdoValue>& values);
};

class CallbackThread {
public:
    // Events queued at most (a few megabytes; seconds of a full bus).
    static constexpr size_t kMaxQueued = 65536;

    explicit CallbackThread(uint8_t device, size_t maxQueued = kMaxQueued)
        : m_device(device), m_maxQueued(maxQueued) {}
    ~CallbackThread() { stop(); }
    CallbackThread(const CallbackThread&) = delete;
    CallbackThread& operator=(const CallbackThread&) = delete;

    void start();
    // Delivers what is queued, then ends the thread (joined unless called from a callback).
    void stop();
    bool onThread() const { return std::this_thread::get_id() == m_thread.get_id(); }

    // Queues events behind those queued before; when they do not all fit, none of them is queued (a frame
    // and the PDO values it stored stay together) and they are counted as dropped.
    void post(const std::vector<Event>& events);
    // Events delivered and dropped so far (benchmarks, tests).
    uint64_t delivered() const { return m_delivered.load(); }
    uint64_t dropped() const { return m_dropped.load(); }

private:
    void run();
    void deliver(const Event& e) const;
    // Logs the events dropped since the last line, at most one line a second unless `now`.
    void logDropped(bool now);

    const uint8_t m_device;
    const size_t m_maxQueued;
    std::mutex m_lock;  // guards m_events, m_stop, m_unlogged
    std::condition_variable m_cv;
    std::deque<Event> m_events;
    bool m_stop = false;
    uint64_t m_unlogged = 0;                          // dropped, not yet logged
    std::chrono::steady_clock::time_point m_lastLog;  // event thread only
    std::thread m_thread;
    std::atomic<uint64_t> m_delivered{0};
    std::atomic<uint64_t> m_dropped{0};
};

}  // namespace veltrona
