#include "Device.h"

#include <algorithm>
#include <cstring>

#include "Log.h"

namespace veltrona {

namespace {

constexpr uint32_t kAbortTimeout = 0x05040000u;
constexpr uint32_t kAbortCommand = 0x05040001u;
constexpr uint32_t kAbortToggle = 0x05030000u;
constexpr uint32_t kAbortMemory = 0x05040005u;

uint32_t le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool matches(const std::array<uint8_t, 8>& r, uint16_t index, uint8_t sub) {
    return (uint16_t(r[1]) | uint16_t(r[2]) << 8) == index && r[3] == sub;
}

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

// Marks a channel busy for the length of one transfer.
class ActiveTransfer {
public:
    ActiveTransfer(std::mutex& lock, bool& active, std::deque<std::array<uint8_t, 8>>& replies)
        : m_lock(lock), m_active(active), m_replies(replies) {
        std::lock_guard<std::mutex> g(m_lock);
        m_active = true;
        m_replies.clear();
    }
    ~ActiveTransfer() {
        std::lock_guard<std::mutex> g(m_lock);
        m_active = false;
        m_replies.clear();
    }

private:
    std::mutex& m_lock;
    bool& m_active;
    std::deque<std::array<uint8_t, 8>>& m_replies;
};

}  // namespace

Callbacks& Callbacks::instance() {
    // Never destroyed: event threads of devices still open while the process exits may use it.
    static Callbacks* c = new Callbacks;
    return *c;
}

Device::Device(uint8_t index, std::unique_ptr<Transport> transport)
    : m_index(index), m_transport(std::move(transport)) {
    for (auto& s : m_nmt) s.store(VELTRONA_NODE_UNKNOWN);
}

Device::~Device() {
    close();
}

bool Device::open(uint32_t bitRateKbps, uint32_t timeoutMs, std::string& error) {
    m_eventThread = std::thread([this] { eventLoop(); });
    if (!m_transport->open([this](const canbus::Frame& f) { onFrame(f); }, bitRateKbps, timeoutMs, error)) {
        close();
        return false;
    }
    m_busBitRateKbps = m_transport->busBitRateKbps();
    return true;
}

void Device::close() {
    m_closing = true;
    {
        std::lock_guard<std::mutex> g(m_sdoLock);
        for (auto& ch : m_sdo) ch.cv.notify_all();
    }
    {
        std::lock_guard<std::mutex> g(m_nmtLock);
        m_nmtCv.notify_all();
    }
    {
        std::unique_lock<std::shared_mutex> g(m_transportLock);
        m_transport->close();
    }
    {
        std::lock_guard<std::mutex> g(m_eventLock);
        m_stopEvents = true;
    }
    m_eventCv.notify_all();
    if (m_eventThread.joinable() && !onEventThread()) m_eventThread.join();
}

// ---- frames ----

int Device::send(const canbus::Frame& frame) {
    std::shared_lock<std::shared_mutex> g(m_transportLock);
    if (m_closing) return VELTRONA_ERR_NOT_INITIALISED;
    std::lock_guard<std::mutex> order(m_orderLock);
    const int r = m_transport->send(frame);
    if (r != VELTRONA_OK) return r;
    std::vector<Event> ev(1);
    ev[0].kind = Event::Sent;
    ev[0].frame = frame;
    if (!frame.extended && !frame.rtr && frame.id == 0x080) {
        std::vector<PdoValue> stored;
        LocalDictionary::instance().onSync(stored);
        for (auto& v : stored) {
            Event e;
            e.kind = Event::Pdo;
            e.pdo = v;
            ev.push_back(e);
        }
    }
    post(ev);
    return VELTRONA_OK;
}

void Device::onFrame(const canbus::Frame& in) {
    canbus::Frame frame = in;
    if (frame.dlc > 8) frame.dlc = 8;
    std::vector<PdoValue> stored;
    if (!frame.extended && !frame.rtr) {
        if (frame.id >= 0x581 && frame.id <= 0x5FF && frame.dlc >= 1) {
            const uint8_t node = static_cast<uint8_t>(frame.id - 0x580);
            std::array<uint8_t, 8> r{};
            std::memcpy(r.data(), frame.data, frame.dlc);
            std::lock_guard<std::mutex> g(m_sdoLock);
            SdoChannel& ch = m_sdo[node];
            if (ch.active && ch.replies.size() < 64) {
                ch.replies.push_back(r);
                ch.cv.notify_one();
            }
        } else if (frame.id >= 0x701 && frame.id <= 0x77F && frame.dlc >= 1) {
            // Guarding answer (toggle bit 7), heartbeat or boot-up.
            m_nmt[frame.id - 0x700].store(frame.data[0] & 0x7F);
            std::lock_guard<std::mutex> g(m_nmtLock);
            m_nmtCv.notify_all();
        } else if (frame.id == 0x080) {
            LocalDictionary::instance().onSync(stored);
        }
    }
    LocalDictionary::instance().onFrame(frame, stored);
    std::vector<Event> ev(1);
    ev[0].kind = Event::Received;
    ev[0].frame = frame;
    for (auto& v : stored) {
        Event e;
        e.kind = Event::Pdo;
        e.pdo = v;
        ev.push_back(e);
    }
    std::lock_guard<std::mutex> order(m_orderLock);
    post(ev);
}

void Device::post(std::vector<Event>& events) {
    {
        std::lock_guard<std::mutex> g(m_eventLock);
        for (auto& e : events) m_events.push_back(e);
    }
    m_eventCv.notify_one();
}

void Device::eventLoop() {
    std::deque<Event> batch;
    for (;;) {
        {
            std::unique_lock<std::mutex> g(m_eventLock);
            m_eventCv.wait(g, [&] { return !m_events.empty() || m_stopEvents; });
            if (m_events.empty()) return;  // stopped and drained
            batch.swap(m_events);
        }
        auto& cbs = Callbacks::instance();
        for (auto& e : batch) {
            if (e.kind == Event::Pdo) {
                if (auto cb = cbs.pdo.load())
                    cb(e.pdo.index, e.pdo.subIndex, static_cast<veltrona_DataType>(e.pdo.type), e.pdo.bytes);
            } else {
                auto cb = e.kind == Event::Sent ? cbs.send.load() : cbs.receive.load();
                if (cb) {
                    const CanMessage m = toMessage(e.frame);
                    cb(m_index, &m);
                }
            }
            m_eventsDelivered.fetch_add(1, std::memory_order_relaxed);
        }
        batch.clear();
    }
}

// ---- SDO ----

int Device::sendRequest(uint8_t node, const uint8_t* request) {
    return send(canbus::Frame::make(0x600u + node, request, 8));
}

Device::Wait Device::waitReply(SdoChannel& ch, std::chrono::steady_clock::time_point deadline,
                               std::array<uint8_t, 8>& reply) {
    std::unique_lock<std::mutex> g(m_sdoLock);
    if (!ch.cv.wait_until(g, deadline, [&] { return !ch.replies.empty() || m_closing; }))
        return Wait::Timeout;
    if (ch.replies.empty()) return Wait::Closed;
    reply = ch.replies.front();
    ch.replies.pop_front();
    return Wait::Reply;
}

void Device::sendAbort(uint8_t node, uint16_t index, uint8_t sub, uint32_t code) {
    const uint8_t req[8] = {0x80,
                            static_cast<uint8_t>(index),
                            static_cast<uint8_t>(index >> 8),
                            sub,
                            static_cast<uint8_t>(code),
                            static_cast<uint8_t>(code >> 8),
                            static_cast<uint8_t>(code >> 16),
                            static_cast<uint8_t>(code >> 24)};
    sendRequest(node, req);
}

void Device::recordAbort(uint8_t node, uint32_t code) {
    std::lock_guard<std::mutex> g(m_sdoLock);
    m_sdo[node].lastAbort = code;
}

uint32_t Device::lastAbort(uint8_t node) const {
    std::lock_guard<std::mutex> g(m_sdoLock);
    return m_sdo[node].lastAbort;
}

int Device::fail(uint8_t node, uint16_t index, uint8_t sub, Wait w, const char* what) {
    if (w == Wait::Closed) {
        VLOG(4) << describe() << ": SDO " << what << " of " << hexObject(index, sub) << " on node "
                << int(node) << " ended: the device was closed";
        return VELTRONA_ERR_NOT_INITIALISED;
    }
    sendAbort(node, index, sub, kAbortTimeout);
    recordAbort(node, kAbortTimeout);
    VLOG(4) << describe() << ": SDO " << what << " of " << hexObject(index, sub) << " on node " << int(node)
            << ": no answer (time-out)";
    return VELTRONA_ERR_TIMEOUT;
}

int Device::abortedByNode(uint8_t node, uint16_t index, uint8_t sub, uint32_t code, const char* what) {
    recordAbort(node, code);
    VLOG(4) << describe() << ": SDO " << what << " of " << hexObject(index, sub) << " on node " << int(node)
            << " aborted by the node with " << hex32(code);
    return VELTRONA_ERR_SDO_ABORT;
}

int Device::protocolError(uint8_t node, uint16_t index, uint8_t sub, uint32_t code, const std::string& what) {
    sendAbort(node, index, sub, code);
    recordAbort(node, code);
    VLOG(4) << describe() << ": SDO transfer of " << hexObject(index, sub) << " on node " << int(node)
            << " aborted with " << hex32(code) << ": " << what;
    return VELTRONA_ERR_PROTOCOL;
}

int Device::upload(uint8_t node, uint16_t index, uint8_t sub, std::vector<uint8_t>& data, uint32_t timeoutMs,
                   size_t maxBytes) {
    if (m_closing) return VELTRONA_ERR_NOT_INITIALISED;
    SdoChannel& ch = m_sdo[node];
    std::lock_guard<std::mutex> turn(ch.transfer);
    ActiveTransfer active(m_sdoLock, ch.active, ch.replies);
    const auto timeout = std::chrono::milliseconds(timeoutMs);
    std::array<uint8_t, 8> r{};

    const uint8_t init[8] = {
        0x40, static_cast<uint8_t>(index), static_cast<uint8_t>(index >> 8), sub, 0, 0, 0, 0};
    int rc = sendRequest(node, init);
    if (rc != VELTRONA_OK) return rc;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const Wait w = waitReply(ch, deadline, r);
        if (w != Wait::Reply) return fail(node, index, sub, w, "read");
        if (matches(r, index, sub)) break;  // anything else is a late answer to an earlier transfer
    }
    if (r[0] == 0x80) return abortedByNode(node, index, sub, le32(&r[4]), "read");
    if ((r[0] & 0xE0) != 0x40) return protocolError(node, index, sub, kAbortCommand, "unexpected answer");
    std::vector<uint8_t> result;
    if (r[0] & 0x02) {  // expedited
        const size_t n = (r[0] & 0x01) ? 4u - ((r[0] >> 2) & 3u) : 4u;
        result.assign(r.begin() + 4, r.begin() + 4 + static_cast<long>(n));
        data.swap(result);
        return VELTRONA_OK;
    }
    const bool sized = (r[0] & 0x01) != 0;
    const uint32_t announced = le32(&r[4]);
    if (sized && announced > maxBytes)
        return protocolError(node, index, sub, kAbortMemory,
                             "the object holds " + std::to_string(announced) + " bytes, too many");
    uint8_t toggle = 0;
    for (;;) {
        const uint8_t seg[8] = {static_cast<uint8_t>(0x60 | toggle << 4), 0, 0, 0, 0, 0, 0, 0};
        rc = sendRequest(node, seg);
        if (rc != VELTRONA_OK) return rc;
        deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const Wait w = waitReply(ch, deadline, r);
            if (w != Wait::Reply) return fail(node, index, sub, w, "read");
            if ((r[0] & 0xE0) == 0x40 || (r[0] & 0xE0) == 0x60) continue;  // stale initiate answers
            break;
        }
        if (r[0] == 0x80) return abortedByNode(node, index, sub, le32(&r[4]), "read");
        if ((r[0] & 0xE0) != 0x00)
            return protocolError(node, index, sub, kAbortCommand, "unexpected segment");
        if (((r[0] >> 4) & 1) != toggle)
            return protocolError(node, index, sub, kAbortToggle, "toggle bit wrong");
        const size_t n = 7u - ((r[0] >> 1) & 7u);
        result.insert(result.end(), r.begin() + 1, r.begin() + 1 + static_cast<long>(n));
        if (result.size() > maxBytes)
            return protocolError(node, index, sub, kAbortMemory, "the object is longer than accepted");
        if (r[0] & 0x01) break;
        toggle ^= 1;
    }
    if (sized && announced != result.size())
        VLOG(3) << describe() << ": SDO read of " << hexObject(index, sub) << " on node " << int(node)
                << " announced " << announced << " bytes and sent " << result.size();
    data.swap(result);
    return VELTRONA_OK;
}

int Device::download(uint8_t node, uint16_t index, uint8_t sub, const uint8_t* data, size_t size,
                     uint32_t timeoutMs) {
    if (m_closing) return VELTRONA_ERR_NOT_INITIALISED;
    SdoChannel& ch = m_sdo[node];
    std::lock_guard<std::mutex> turn(ch.transfer);
    ActiveTransfer active(m_sdoLock, ch.active, ch.replies);
    const auto timeout = std::chrono::milliseconds(timeoutMs);
    std::array<uint8_t, 8> r{};

    uint8_t init[8] = {0, static_cast<uint8_t>(index), static_cast<uint8_t>(index >> 8), sub, 0, 0, 0, 0};
    const bool expedited = size >= 1 && size <= 4;
    if (expedited) {
        init[0] = static_cast<uint8_t>(0x23 | (4 - size) << 2);
        std::memcpy(init + 4, data, size);
    } else {
        init[0] = 0x21;
        const uint32_t n = static_cast<uint32_t>(size);
        init[4] = static_cast<uint8_t>(n);
        init[5] = static_cast<uint8_t>(n >> 8);
        init[6] = static_cast<uint8_t>(n >> 16);
        init[7] = static_cast<uint8_t>(n >> 24);
    }
    int rc = sendRequest(node, init);
    if (rc != VELTRONA_OK) return rc;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const Wait w = waitReply(ch, deadline, r);
        if (w != Wait::Reply) return fail(node, index, sub, w, "write");
        if (matches(r, index, sub)) break;
    }
    if (r[0] == 0x80) return abortedByNode(node, index, sub, le32(&r[4]), "write");
    if (r[0] != 0x60) return protocolError(node, index, sub, kAbortCommand, "unexpected answer");
    if (expedited) return VELTRONA_OK;

    size_t offset = 0;
    uint8_t toggle = 0;
    for (;;) {
        const size_t len = std::min<size_t>(7, size - offset);
        const bool last = offset + len == size;
        uint8_t seg[8] = {
            static_cast<uint8_t>(toggle << 4 | (7 - len) << 1 | (last ? 1 : 0)), 0, 0, 0, 0, 0, 0, 0};
        std::memcpy(seg + 1, data + offset, len);
        rc = sendRequest(node, seg);
        if (rc != VELTRONA_OK) return rc;
        deadline = std::chrono::steady_clock::now() + timeout;
        for (;;) {
            const Wait w = waitReply(ch, deadline, r);
            if (w != Wait::Reply) return fail(node, index, sub, w, "write");
            if ((r[0] & 0xE0) == 0x40 || r[0] == 0x60) continue;  // stale initiate answers
            break;
        }
        if (r[0] == 0x80) return abortedByNode(node, index, sub, le32(&r[4]), "write");
        if ((r[0] & 0xE0) != 0x20)
            return protocolError(node, index, sub, kAbortCommand, "unexpected segment");
        if (((r[0] >> 4) & 1) != toggle)
            return protocolError(node, index, sub, kAbortToggle, "toggle bit wrong");
        offset += len;
        if (last) return VELTRONA_OK;
        toggle ^= 1;
    }
}

// ---- NMT ----

int Device::nmtCommand(uint8_t node, uint8_t command) {
    // A reset makes the recorded state unknown until the boot-up arrives; cleared before sending so that a
    // quick boot-up is not lost.
    if (command == VELTRONA_NMT_RESET_NODE || command == VELTRONA_NMT_RESET_COMMUNICATION) {
        if (node == 0)
            for (auto& s : m_nmt) s.store(VELTRONA_NODE_UNKNOWN);
        else
            m_nmt[node].store(VELTRONA_NODE_UNKNOWN);
    }
    const uint8_t d[2] = {command, node};
    return send(canbus::Frame::make(0x000, d, 2));
}

int Device::requestState(uint8_t node) {
    const uint8_t first = node == 0 ? 1 : node, last = node == 0 ? 127 : node;
    for (uint16_t n = first; n <= last; ++n) {
        m_nmt[n].store(VELTRONA_NODE_UNKNOWN);
        const int rc = send(canbus::Frame::remote(0x700u + n, 1));
        if (rc != VELTRONA_OK) return rc;
    }
    return VELTRONA_OK;
}

int Device::guard(uint8_t node, uint32_t timeoutMs, uint8_t& state) {
    const int rc = requestState(node);
    if (rc != VELTRONA_OK) return rc;
    // A boot-up (0) that crosses the request says the node is starting; its answer to the RTR follows and
    // tells the state it is in, so the wait goes on for that. A boot-up alone still counts as an answer.
    std::unique_lock<std::mutex> g(m_nmtLock);
    m_nmtCv.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] {
        const uint8_t s = m_nmt[node].load();
        return (s != VELTRONA_NODE_UNKNOWN && s != VELTRONA_NODE_INITIALISING) || m_closing;
    });
    if (m_closing) return VELTRONA_ERR_NOT_INITIALISED;
    const uint8_t s = m_nmt[node].load();
    if (s == VELTRONA_NODE_UNKNOWN) return VELTRONA_ERR_TIMEOUT;
    state = s;
    return VELTRONA_OK;
}

}  // namespace veltrona
