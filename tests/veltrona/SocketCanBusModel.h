#pragma once
// A model of the kernel under the master's SocketCAN backend, for machines without PF_CAN: the CAN socket
// is one end of a socket pair (the other end is the bus, where the model writes the frames and error
// frames other nodes "send"), the route netlink socket another pair on which the model answers RTM_GETLINK
// and announces link changes. The interface has a transmit queue of `txCapacity` frames (ENOBUFS when
// full) that the bus empties at once while frames are acknowledged, every `drainPeriod` when one is set,
// or never (no node acknowledges: a drive without power).

#include <errno.h>
#include <linux/can.h>
#include <linux/can/error.h>
#include <linux/can/netlink.h>
#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "SocketCanSystem.h"

#ifndef IFF_LOWER_UP
#define IFF_LOWER_UP 0x10000
#endif

namespace vt {

class SocketCanBusModel : public veltrona::SocketCanSystem {
public:
    static constexpr int kIfindex = 7;
    static constexpr uint32_t kRunning = IFF_UP | IFF_RUNNING | IFF_LOWER_UP;

    // The interface as the next open finds it.
    struct Link {
        bool exists = true;
        uint32_t flags = kRunning;
        int canState = CAN_STATE_ERROR_ACTIVE;
        uint32_t bitrate = 1000000;
    };

    explicit SocketCanBusModel(size_t txCapacity = 20) : m_capacity(txCapacity) {}
    ~SocketCanBusModel() override {
        drainEvery(std::chrono::microseconds(0));
        for (int fd : {m_canPeer, m_linkPeer})
            if (fd >= 0) ::close(fd);
    }

    // ---- the system calls
    int openCan(const std::string& ifname, int& ifindex, std::string& error) override {
        std::lock_guard<std::mutex> g(m_lock);
        if (!m_link.exists) {
            error = "no CAN interface '" + ifname + "' (model)";
            return -1;
        }
        int sv[2];
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, sv) < 0) return -1;
        if (m_canPeer >= 0) ::close(m_canPeer);  // of an earlier open
        m_can = sv[0];
        m_canPeer = sv[1];
        ifindex = kIfindex;
        return m_can;
    }
    int openLink(std::string&) override {
        int sv[2];
        if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, sv) < 0) return -1;
        std::lock_guard<std::mutex> g(m_lock);
        if (m_linkPeer >= 0) ::close(m_linkPeer);
        m_linkFd = sv[0];
        m_linkPeer = sv[1];
        return m_linkFd;
    }
    ssize_t read(int fd, void* buf, size_t size) override {
        const ssize_t n = ::read(fd, buf, size);
        if (n == 1 && fd == m_can) {  // a marker: the socket error the model put there
            errno = m_socketError;
            return -1;
        }
        return n;
    }
    ssize_t write(int fd, const void* buf, size_t size) override {
        std::unique_lock<std::mutex> g(m_lock);
        if (fd == m_linkFd) {
            if (m_answerLink) sendLink(static_cast<const nlmsghdr*>(buf)->nlmsg_seq);
            return static_cast<ssize_t>(size);
        }
        if (fd != m_can || size != sizeof(can_frame)) return ::write(fd, buf, size);
        if (!(m_link.flags & IFF_UP)) {
            errno = ENETDOWN;
            return -1;
        }
        can_frame cf;
        std::memcpy(&cf, buf, sizeof cf);
        if (m_link.canState == CAN_STATE_BUS_OFF || !(m_link.flags & IFF_RUNNING)) {
            ++m_dropped;  // what the kernel does with frames for a controller off the bus
            return static_cast<ssize_t>(size);
        }
        if (m_queue.size() >= m_capacity) {
            ++m_fullAnswers;
            errno = ENOBUFS;
            return -1;
        }
        m_queue.push_back(cf);
        if (m_acknowledged) moveToBus(m_queue.size());
        return static_cast<ssize_t>(size);
    }
    int takeError(int) override { return 0; }
    void close(int fd) override { ::close(fd); }

    // ---- the test's side
    void setLink(const Link& link) {
        std::lock_guard<std::mutex> g(m_lock);
        m_link = link;
    }
    // No answer to RTM_GETLINK (the backend then takes the link as up).
    void answerLink(bool on) {
        std::lock_guard<std::mutex> g(m_lock);
        m_answerLink = on;
    }
    // A frame another node sends.
    void receive(uint32_t id, const std::vector<uint8_t>& data = {}) {
        can_frame cf;
        std::memset(&cf, 0, sizeof cf);
        cf.can_id = id;
        cf.can_dlc = static_cast<uint8_t>(data.size());
        std::memcpy(cf.data, data.data(), data.size());
        put(cf);
    }
    // An error frame of the controller: classes (CAN_ERR_*), data[1] (controller problems), counters.
    void errorFrame(uint32_t classes, uint8_t crtl = 0, uint8_t txErrors = 0, uint8_t rxErrors = 0) {
        can_frame cf;
        std::memset(&cf, 0, sizeof cf);
        cf.can_id = CAN_ERR_FLAG | classes;
        cf.can_dlc = CAN_ERR_DLC;
        cf.data[1] = crtl;
        cf.data[6] = txErrors;
        cf.data[7] = rxErrors;
        put(cf);
    }
    // The link changes; announced on netlink unless `announce` is false (a lost notification).
    void changeLink(uint32_t flags, int canState, uint32_t bitrate = 0, bool announce = true) {
        std::lock_guard<std::mutex> g(m_lock);
        m_link.flags = flags;
        m_link.canState = canState;
        if (bitrate) m_link.bitrate = bitrate;
        if (announce) sendLink(0);
    }
    // ip link set can0 down: the socket reports ENETDOWN, the link message follows; the queue is flushed.
    void linkDown() {
        socketError(ENETDOWN);
        changeLink(0, CAN_STATE_STOPPED);
    }
    // The error the CAN socket reports next, in order with the frames (ENETDOWN: the queue is flushed).
    void socketError(int err) {
        {
            std::lock_guard<std::mutex> g(m_lock);
            if (err == ENETDOWN) m_queue.clear();
            m_socketError = err;
        }
        const char marker = 0;
        writeTo(m_canPeer, &marker, 1);
    }
    // ip link set can0 type can bitrate N; ip link set can0 up.
    void linkUp(uint32_t bitrate, bool announce = true) {
        changeLink(kRunning, CAN_STATE_ERROR_ACTIVE, bitrate, announce);
    }
    // Whether a node acknowledges: the queued frames go on the bus at once when switched on.
    void acknowledge(bool on) {
        std::lock_guard<std::mutex> g(m_lock);
        m_acknowledged = on;
        if (on) moveToBus(m_queue.size());
    }
    // The bus takes one queued frame every `period` (0: stop doing so).
    void drainEvery(std::chrono::microseconds period) {
        if (m_drainer.joinable()) {
            {
                std::lock_guard<std::mutex> g(m_lock);
                m_drainStop = true;
            }
            m_drainCv.notify_all();
            m_drainer.join();
        }
        if (period.count() == 0) return;
        m_drainStop = false;
        m_drainer = std::thread([this, period] {
            auto next = std::chrono::steady_clock::now();
            std::unique_lock<std::mutex> g(m_lock);
            while (!m_drainStop) {
                next += period;
                m_drainCv.wait_until(g, next, [this] { return m_drainStop; });
                moveToBus(1);
            }
        });
    }

    std::vector<can_frame> onBus() const {
        std::lock_guard<std::mutex> g(m_lock);
        return m_bus;
    }
    size_t busCount() const {
        std::lock_guard<std::mutex> g(m_lock);
        return m_bus.size();
    }
    uint64_t fullAnswers() const {
        std::lock_guard<std::mutex> g(m_lock);
        return m_fullAnswers;
    }
    uint64_t dropped() const {
        std::lock_guard<std::mutex> g(m_lock);
        return m_dropped;
    }

private:
    void put(const can_frame& cf) { writeTo(m_canPeer, &cf, sizeof cf); }
    // The model's own writes to its ends of the pairs: a flood waits for the backend to make room (for
    // five seconds at most).
    static void writeTo(int fd, const void* data, size_t size) {
        for (int waits = 0; ::write(fd, data, size) < 0 && errno == EAGAIN && waits < 5000; ++waits) {
            pollfd p{fd, POLLOUT, 0};
            ::poll(&p, 1, 1);
        }
    }

    void moveToBus(size_t count) {  // m_lock held
        for (; count > 0 && !m_queue.empty(); --count) {
            m_bus.push_back(m_queue.front());
            m_queue.pop_front();
        }
    }

    static void addAttr(std::vector<uint8_t>& msg, uint16_t type, const void* data, size_t size) {
        rtattr a;
        a.rta_type = type;
        a.rta_len = static_cast<uint16_t>(RTA_LENGTH(size));
        const auto* p = reinterpret_cast<const uint8_t*>(&a);
        msg.insert(msg.end(), p, p + sizeof a);
        const auto* d = static_cast<const uint8_t*>(data);
        msg.insert(msg.end(), d, d + size);
        msg.resize(msg.size() + (RTA_ALIGN(a.rta_len) - a.rta_len), 0);
    }
    // Closes the attribute opened at `start` around what was added since.
    static void closeNest(std::vector<uint8_t>& msg, size_t start) {
        const auto len = static_cast<uint16_t>(msg.size() - start);
        std::memcpy(msg.data() + start + offsetof(rtattr, rta_len), &len, sizeof len);
    }
    static size_t openNest(std::vector<uint8_t>& msg, uint16_t type) {
        const size_t start = msg.size();
        addAttr(msg, type, nullptr, 0);
        return start;
    }

    // RTM_NEWLINK for the interface as it is now (m_lock held).
    void sendLink(uint32_t seq) {
        std::vector<uint8_t> msg(NLMSG_LENGTH(sizeof(ifinfomsg)), 0);
        auto* ifi = reinterpret_cast<ifinfomsg*>(msg.data() + NLMSG_HDRLEN);
        ifi->ifi_family = AF_UNSPEC;
        ifi->ifi_index = kIfindex;
        ifi->ifi_flags = m_link.flags;
        const size_t info = openNest(msg, IFLA_LINKINFO);
        addAttr(msg, IFLA_INFO_KIND, "can", 4);
        const size_t data = openNest(msg, IFLA_INFO_DATA);
        can_bittiming bt;
        std::memset(&bt, 0, sizeof bt);
        bt.bitrate = m_link.bitrate;
        addAttr(msg, IFLA_CAN_BITTIMING, &bt, sizeof bt);
        const uint32_t state = static_cast<uint32_t>(m_link.canState);
        addAttr(msg, IFLA_CAN_STATE, &state, sizeof state);
        closeNest(msg, data);
        closeNest(msg, info);
        auto* nh = reinterpret_cast<nlmsghdr*>(msg.data());
        nh->nlmsg_len = static_cast<uint32_t>(msg.size());
        nh->nlmsg_type = RTM_NEWLINK;
        nh->nlmsg_seq = seq;
        writeTo(m_linkPeer, msg.data(), msg.size());
    }

    const size_t m_capacity;
    mutable std::mutex m_lock;  // guards the members below up to m_drainStop
    Link m_link;
    bool m_answerLink = true;
    bool m_acknowledged = true;
    std::atomic<int> m_socketError{0};
    std::deque<can_frame> m_queue;
    std::vector<can_frame> m_bus;
    uint64_t m_fullAnswers = 0;
    uint64_t m_dropped = 0;
    bool m_drainStop = false;
    std::condition_variable m_drainCv;
    std::thread m_drainer;
    // Set by the opening, before the backend's threads use them.
    int m_can = -1, m_canPeer = -1, m_linkFd = -1, m_linkPeer = -1;
};

}  // namespace vt
