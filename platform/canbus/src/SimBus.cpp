/*
 * Simulates CAN buses in-process: get shares a bus by name, attached ports send frames into its
 * queue, and one delivery thread per bus hands each frame to every tap and then to every port but
 * the sender, outside the bus lock. An in-flight count per port lets detach wait for that port's
 * running callback; drain waits until the queue is empty and no frame is being delivered.
 */
#include "canbus/SimBus.h"

#include <map>

namespace canbus {

namespace {
std::mutex g_registryLock;  // guards g_registry
// Weak references: a bus lives only as long as some caller holds it, and an expired entry is
// replaced by the next get of that name.
std::map<std::string, std::weak_ptr<SimBus>> g_registry;
}  // namespace

std::shared_ptr<SimBus> SimBus::get(const std::string& name) {
    std::lock_guard<std::mutex> g(g_registryLock);
    auto it = g_registry.find(name);
    if (it != g_registry.end()) {
        if (auto bus = it->second.lock()) return bus;
    }
    std::shared_ptr<SimBus> bus(new SimBus(name));
    g_registry[name] = bus;
    return bus;
}

SimBus::SimBus(std::string name) : m_name(std::move(name)) { m_thread = std::thread([this] { run(); }); }

SimBus::~SimBus() {
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_stop = true;
    }
    m_wake.notify_all();
    if (m_thread.joinable()) {
        // The last reference may be dropped inside a callback on the bus thread itself; joining
        // there would wait on itself, so the thread is detached.
        if (m_thread.get_id() == std::this_thread::get_id())
            m_thread.detach();
        else
            m_thread.join();
    }
}

SimBus::PortId SimBus::attach(const std::string& name, Receiver rx) {
    auto p = std::make_shared<Port>();
    p->name = name;
    p->rx = std::move(rx);
    std::lock_guard<std::mutex> g(m_lock);
    p->id = m_nextId++;
    m_ports.push_back(p);
    return p->id;
}


void SimBus::detach(PortId port) {
    std::shared_ptr<Port> p;
    {
        std::lock_guard<std::mutex> g(m_lock);
        for (auto it = m_ports.begin(); it != m_ports.end(); ++it) {
            if ((*it)->id == port) {
                p = *it;
                m_ports.erase(it);
                break;
            }
        }
        if (!p) {
            for (auto it = m_taps.begin(); it != m_taps.end(); ++it) {
                if ((*it)->id == port) {
                    p = *it;
                    m_taps.erase(it);
                    break;
                }
            }
        }
    }
    if (!p) return;
    p->active = false;
    // On the bus thread the callback that called detach may be the one in flight, so waiting could
    // never end; only the active flag is cleared.
    if (std::this_thread::get_id() == m_thread.get_id()) return;  // from inside a callback
    std::unique_lock<std::mutex> cl(p->callLock);
    // After this returns, no callback of this port is running and none starts, since call checks
    // active under the same lock.
    p->idle.wait(cl, [&] { return p->inFlight == 0; });
}

bool SimBus::send(PortId from, const Frame& frame) {
    if (frame.dlc > 8) return false;
    {
        std::lock_guard<std::mutex> g(m_lock);
        bool known = false;
        // Only attached ports may send; taps are kept in m_taps and are refused.
        for (auto& p : m_ports) known = known || p->id == from;
        if (!known || m_stop) return false;
        m_queue.push_back(Item{from, frame});
    }
    m_wake.notify_one();
    return true;
}

void SimBus::drain() {
    std::unique_lock<std::mutex> g(m_lock);
    m_drained.wait(g, [&] { return m_queue.empty() && !m_busy; });
}

SimBus::PortId SimBus::addTap(Tap tap) {
    auto p = std::make_shared<Port>();
    p->tap = std::move(tap);
    std::lock_guard<std::mutex> g(m_lock);
    p->id = m_nextId++;
    m_taps.push_back(p);
    return p->id;
}

void SimBus::removeTap(PortId tap) { detach(tap); }

void SimBus::run() {
    std::unique_lock<std::mutex> g(m_lock);
    for (;;) {
        m_wake.wait(g, [&] { return m_stop || !m_queue.empty(); });
        if (m_stop) break;
        Item item = m_queue.front();
        m_queue.pop_front();
        m_busy = true;
        // Snapshots taken under the lock let callbacks attach, detach or send while this frame is
        // delivered.
        auto ports = m_ports;
        auto taps = m_taps;
        std::string fromName;
        for (auto& p : ports)
            if (p->id == item.from) fromName = p->name;
        g.unlock();

        auto call = [](const std::shared_ptr<Port>& p, const std::function<void(Port&)>& fn) {
            {
                std::lock_guard<std::mutex> cl(p->callLock);
                if (!p->active) return;
                ++p->inFlight;
            }
            fn(*p);
            {
                std::lock_guard<std::mutex> cl(p->callLock);
                --p->inFlight;
            }
            p->idle.notify_all();
        };
        for (auto& t : taps) call(t, [&](Port& p) { p.tap(fromName, item.frame); });
        for (auto& p : ports) {
            if (p->id == item.from) continue;
            call(p, [&](Port& port) { port.rx(item.frame); });
        }
        m_delivered.fetch_add(1);

        g.lock();
        m_busy = false;
        if (m_queue.empty()) m_drained.notify_all();
    }
    m_busy = false;
    m_drained.notify_all();
}

}  // namespace canbus
