#pragma once
// The user's callbacks of one open device: frames sent and received and PDO values stored are queued in
// bus order and delivered on the device's own event thread, with no library lock held.

#include <atomic>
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
    explicit CallbackThread(uint8_t device) : m_device(device) {}
    ~CallbackThread() { stop(); }
    CallbackThread(const CallbackThread&) = delete;
    CallbackThread& operator=(const CallbackThread&) = delete;

    void start();
    // Delivers what is queued, then ends the thread (joined unless called from a callback).
    void stop();
    bool onThread() const { return std::this_thread::get_id() == m_thread.get_id(); }

    // Queues events behind those queued before.
    void post(const std::vector<Event>& events);
    // Events delivered so far (benchmarks, tests).
    uint64_t delivered() const { return m_delivered.load(); }

private:
    void run();
    void deliver(const Event& e) const;

    const uint8_t m_device;
    std::mutex m_lock;  // guards m_events, m_stop
    std::condition_variable m_cv;
    std::deque<Event> m_events;
    bool m_stop = false;
    std::thread m_thread;
    std::atomic<uint64_t> m_delivered{0};
};

}  // namespace veltrona
