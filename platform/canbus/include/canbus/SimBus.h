#pragma once
// An in-process CAN bus. Participants (the master's sim backend, simulated drives, test probes) attach a
// receiver and send frames; every frame sent by one port is delivered, in send order, to every other
// attached port (a controller does not receive its own frames). Delivery runs on the bus's own
// dispatcher thread with no bus lock held, so a receiver may send or detach from inside its callback.
//
// Buses are looked up by name, so the master and the drives of one process meet on "sim" without
// passing pointers around.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "canbus/Frame.h"

namespace canbus {

class SimBus : public std::enable_shared_from_this<SimBus> {
public:
    using Receiver = std::function<void(const Frame&)>;
    using PortId = uint32_t;

    // The bus of this name in this process; created on first use, kept while anyone holds it.
    static std::shared_ptr<SimBus> get(const std::string& name = "sim");

    ~SimBus();
    SimBus(const SimBus&) = delete;
    SimBus& operator=(const SimBus&) = delete;

    // Attaches a receiver; the returned id is never 0 and never reused.
    PortId attach(const std::string& name, Receiver rx);
    // After detach returns, the receiver is not running and will not be called again (unless detach is
    // called from inside that receiver, in which case it returns at once and no further call follows).
    void detach(PortId port);

    // Queues a frame from `from` for everyone else. Returns false for an unknown port or dlc > 8.
    bool send(PortId from, const Frame& frame);

    // Blocks until every frame queued so far has been delivered (tests).
    void drain();

    // Observers see every frame (with the sending port's name) on the dispatcher thread, before delivery.
    using Tap = std::function<void(const std::string& from, const Frame&)>;
    PortId addTap(Tap tap);
    void removeTap(PortId tap);

    uint64_t framesDelivered() const { return m_delivered.load(); }

    // The bit rate the bus reports to a master that attaches, kbit/s; 0 (the default) reports none, like a
    // virtual CAN interface. Tests set it to play an interface configured for another rate.
    void setBitRateKbps(uint32_t kbps) { m_bitRateKbps.store(kbps); }
    uint32_t bitRateKbps() const { return m_bitRateKbps.load(); }

private:
    explicit SimBus(std::string name);
    void run();

    struct Port {
        PortId id = 0;
        std::string name;
        Receiver rx;
        Tap tap;
        std::atomic<bool> active{true};
        std::mutex callLock;  // guards inFlight
        std::condition_variable idle;
        int inFlight = 0;
    };
    struct Item {
        PortId from;
        Frame frame;
    };

    std::string m_name;
    std::mutex m_lock;  // guards m_ports, m_taps, m_queue, m_stop, m_busy, m_nextId
    std::condition_variable m_wake;
    std::condition_variable m_drained;
    std::vector<std::shared_ptr<Port>> m_ports;
    std::vector<std::shared_ptr<Port>> m_taps;
    std::deque<Item> m_queue;
    bool m_stop = false;
    bool m_busy = false;
    PortId m_nextId = 1;
    std::atomic<uint64_t> m_delivered{0};
    std::atomic<uint32_t> m_bitRateKbps{0};
    std::thread m_thread;
};

}  // namespace canbus
