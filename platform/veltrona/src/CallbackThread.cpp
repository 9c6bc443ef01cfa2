#include "CallbackThread.h"

#include <cstring>

#include "Log.h"

namespace veltrona {

namespace {

CanMessage toMessage(const canbus::Frame& f) {
    CanMessage m;
    std::memset(&m, 0, sizeof m);
    m.id = f.id;
    m.rtr = f.rtr ? 1 : 0;
    m.extended = f.extended ? 1 : 0;
    m.dlc = f.dlc > 8 ? 8 : f.dlc;
    std::memcpy(m.data, f.data, m.dlc);
    return m;
}

}  // namespace

Callbacks& Callbacks::instance() {
    // Never destroyed: event threads of devices still open while the process exits may use it.
    static Callbacks* c = new Callbacks;
    return *c;
}

std::vector<Event> Event::frameAndValues(Kind kind, const canbus::Frame& frame,
                                         const std::vector<PdoValue>& values) {
    std::vector<Event> events(1);
    events[0].kind = kind;
    events[0].frame = frame;
    for (const auto& v : values) {
        Event e;
        e.kind = Event::Pdo;
        e.pdo = v;
        events.push_back(e);
    }
    return events;
}

void CallbackThread::start() {
    m_thread = std::thread([this] { run(); });
}

void CallbackThread::stop() {
    {
        std::lock_guard<std::mutex> g(m_lock);
        m_stop = true;
    }
    m_cv.notify_all();
    if (m_thread.joinable() && !onThread()) m_thread.join();
}

void CallbackThread::post(const std::vector<Event>& events) {
    {
        std::lock_guard<std::mutex> g(m_lock);
        if (m_events.size() + events.size() > m_maxQueued) {
            m_unlogged += events.size();
            m_dropped.fetch_add(events.size(), std::memory_order_relaxed);
            return;
        }
        m_events.insert(m_events.end(), events.begin(), events.end());
    }
    m_cv.notify_one();
}

void CallbackThread::run() {
    std::deque<Event> batch;
    for (;;) {
        {
            // Woken at least once a second, so that a count of dropped events is logged even when the
            // bus fell silent after a flood.
            std::unique_lock<std::mutex> g(m_lock);
            m_cv.wait_for(g, std::chrono::seconds(1), [&] { return !m_events.empty() || m_stop; });
            if (m_events.empty() && m_stop) break;  // stopped and drained
            batch.swap(m_events);
        }
        logDropped(false);
        for (const auto& e : batch) {
            deliver(e);
            m_delivered.fetch_add(1, std::memory_order_relaxed);
        }
        batch.clear();
    }
    logDropped(true);
}

void CallbackThread::logDropped(bool now) {
    const auto t = std::chrono::steady_clock::now();
    if (!now && t - m_lastLog < std::chrono::seconds(1)) return;
    uint64_t dropped = 0;
    {
        std::lock_guard<std::mutex> g(m_lock);
        std::swap(dropped, m_unlogged);
    }
    if (dropped == 0) return;
    m_lastLog = t;
    VLOG(3) << "device " << int(m_device) << ": " << dropped
            << " callback events dropped, the callbacks did not keep up with the bus";
}

void CallbackThread::deliver(const Event& e) const {
    auto& cbs = Callbacks::instance();
    if (e.kind == Event::Pdo) {
        PdoValue v = e.pdo;  // the callback gets a copy it may change
        if (auto cb = cbs.pdo.load())
            cb(v.index, v.subIndex, static_cast<veltrona_DataType>(v.type), v.bytes);
        return;
    }
    auto cb = e.kind == Event::Sent ? cbs.send.load() : cbs.receive.load();
    if (cb) {
        const CanMessage m = toMessage(e.frame);
        cb(m_device, &m);
    }
}

}  // namespace veltrona
