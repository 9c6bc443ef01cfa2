#include "SocketCanTransport.h"

#include <errno.h>
#include <linux/can.h>
#include <net/if.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "Log.h"
#include "SocketCanLink.h"
#include "SocketCanStatus.h"
#include "SocketCanSystem.h"
#include "veltrona/veltrona.h"

namespace veltrona {

namespace {

// The longest wait for the kernel's answer about the link while opening.
constexpr int kLinkAnswerMs = 500;
// While the bus refuses frames the link is asked again this often, in case a notification was lost.
constexpr auto kLinkRecheck = std::chrono::seconds(1);

std::string ipLinkSequence(const std::string& ifname, const std::string& settings) {
    return "ip link set " + ifname + " down; ip link set " + ifname + " type can " + settings +
           "; ip link set " + ifname + " up";
}

}  // namespace

SocketCanTransport::SocketCanTransport(std::string interfaceName)
    : m_ifname(std::move(interfaceName)), m_sys(SocketCanSystem::current()) {}

SocketCanTransport::~SocketCanTransport() {
    close();
}

bool SocketCanTransport::open(Receiver rx, uint32_t bitRateKbps, uint32_t, std::string& error) {
    if (m_ifname.empty() || m_ifname.size() >= IFNAMSIZ) {
        error = "invalid interface name '" + m_ifname + "'";
        return false;
    }
    m_status = std::make_unique<SocketCanStatus>(describe(), m_ifname);
    m_socket = m_sys->openCan(m_ifname, m_ifindex, error);
    if (m_socket < 0) return false;
    m_linkFd = m_sys->openLink(error);
    if (m_linkFd < 0) {
        closeSockets();
        return false;
    }
    const std::string bitrate = "bitrate " + std::to_string(bitRateKbps * 1000u);
    LinkState link;
    if (!queryLink(link)) {
        VLOG(3) << describe() << ": the kernel did not tell the link state; taken as up";
    } else {
        if (!link.up())
            error = "CAN interface '" + m_ifname + "' is down (ip link set " + m_ifname + " up)";
        else if (link.busOff())
            error = "CAN interface '" + m_ifname +
                    "' is bus-off (wrong bit rate or missing termination?); restart it, best with automatic "
                    "restart: " +
                    ipLinkSequence(m_ifname, bitrate + " restart-ms 100");
        else if (!link.carrier())
            error = "CAN interface '" + m_ifname +
                    "' has no carrier (the controller is stopped or bus-off): " +
                    ipLinkSequence(m_ifname, bitrate + " restart-ms 100");
        if (!error.empty()) {
            closeSockets();
            return false;
        }
        m_status->onLink(link);
        m_busBitRateKbps = link.bitrate / 1000u;
        if (link.bitrate != 0 && link.bitrate != bitRateKbps * 1000u)
            VLOG(4) << describe() << ": interface runs at " << link.bitrate / 1000u << " kbit/s, "
                    << bitRateKbps << " kbit/s requested (" << ipLinkSequence(m_ifname, bitrate)
                    << "; the open adapter carries on once the link is up again)";
    }
    m_stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_stopFd < 0) {
        error = std::string("eventfd: ") + std::strerror(errno);
        closeSockets();
        return false;
    }
    m_rx = std::move(rx);
    m_thread = std::thread([this] { run(); });
    return true;
}

void SocketCanTransport::close() {
    if (m_thread.joinable()) {
        uint64_t one = 1;
        if (::write(m_stopFd, &one, sizeof one) < 0) { /* the thread also ends when the adapter went away */
        }
        m_thread.join();
    }
    if (m_status) m_status->flush();
    closeSockets();
}

void SocketCanTransport::closeSockets() {
    if (m_socket >= 0) m_sys->close(m_socket);
    if (m_linkFd >= 0) m_sys->close(m_linkFd);
    if (m_stopFd >= 0) ::close(m_stopFd);
    m_socket = -1;
    m_linkFd = -1;
    m_stopFd = -1;
}

void SocketCanTransport::requestLink() {
    if (m_linkFd < 0) return;
    const auto req = linkRequest(m_ifindex, ++m_linkSeq);
    if (m_sys->write(m_linkFd, req.data(), req.size()) < 0)
        VLOG(3) << describe() << ": cannot ask for the link state: " << std::strerror(errno);
}

bool SocketCanTransport::queryLink(LinkState& link) {
    requestLink();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLinkAnswerMs);
    alignas(4) char buf[16384];
    bool known = false;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return known;
        pollfd p{m_linkFd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        const ssize_t n = m_sys->read(m_linkFd, buf, sizeof buf);
        if (n <= 0) continue;
        const LinkNews news = readLinkMessages(buf, static_cast<size_t>(n), m_ifindex, m_linkSeq, link);
        known = known || news.changed;
        if (news.answered) return known;
    }
}

void SocketCanTransport::run() {
    // While the bus refuses frames: when the link is asked next, whatever else comes in meanwhile (other
    // nodes' frames keep coming once the link is up again, even when its notification was lost).
    std::chrono::steady_clock::time_point recheck{};
    for (;;) {
        m_status->tick();
        int timeoutMs = -1;
        if (m_status->refusal()) {
            const auto now = std::chrono::steady_clock::now();
            if (recheck == std::chrono::steady_clock::time_point{}) recheck = now + kLinkRecheck;
            if (now >= recheck) {
                requestLink();
                recheck = now + kLinkRecheck;
            }
            timeoutMs = static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(recheck - now).count());
        } else {
            recheck = {};
        }
        // The line of what the status counted is written when due, also when nothing comes in.
        const auto due = m_status->summaryDue();
        if (due != SocketCanStatus::Clock::time_point::max()) {
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(due - SocketCanStatus::Clock::now());
            const int ms = static_cast<int>(std::max<int64_t>(left.count(), 0));
            timeoutMs = timeoutMs < 0 ? ms : std::min(timeoutMs, ms);
        }
        pollfd fds[3] = {{m_socket, POLLIN, 0}, {m_stopFd, POLLIN, 0}, {m_linkFd, POLLIN, 0}};
        const int r = ::poll(fds, 3, timeoutMs);
        if (r < 0) {
            if (errno == EINTR) continue;
            m_status->onGone(std::string("poll failed: ") + std::strerror(errno));
            return;
        }
        if (fds[1].revents) return;
        if (r == 0) continue;  // the link is asked and the counts told at the top
        if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
            const int err = m_sys->takeError(m_socket);
            if (err == ENETDOWN) {
                linkWentDown();
            } else if (err == ENODEV || err == ENXIO || (fds[0].revents & (POLLHUP | POLLNVAL))) {
                m_status->onGone(std::strerror(err));
                return;
            }
        }
        if ((fds[0].revents & (POLLIN | POLLERR)) && !readFrames()) return;
        if (fds[2].revents && !readLink()) return;
    }
}

void SocketCanTransport::linkWentDown() {
    m_status->onDown();
    // The socket's error may be older than link messages already read (down and up again): the answer to
    // this request tells the link as it is now.
    requestLink();
}

bool SocketCanTransport::readLink() {
    alignas(4) char buf[16384];
    for (;;) {
        const ssize_t n = m_sys->read(m_linkFd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
            if (errno == EINTR) continue;
            if (errno == ENOBUFS) {  // notifications were lost: ask for the state as it is now
                requestLink();
                continue;
            }
        }
        if (n <= 0) {
            VLOG(3) << describe() << ": link notifications ended ("
                    << (n < 0 ? std::strerror(errno) : "closed") << ")";
            m_sys->close(m_linkFd);
            m_linkFd = -1;
            return true;
        }
        LinkState link;
        const LinkNews news = readLinkMessages(buf, static_cast<size_t>(n), m_ifindex, 0, link);
        if (news.removed) {
            m_status->onGone("the interface was removed");
            return false;
        }
        if (news.changed) m_status->onLink(link);
    }
}

bool SocketCanTransport::readFrames() {
    for (;;) {
        can_frame cf;
        const ssize_t n = m_sys->read(m_socket, &cf, sizeof cf);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
            if (errno == EINTR) continue;
            if (errno == ENETDOWN) {
                linkWentDown();
                return true;
            }
            if (errno == ENODEV || errno == ENXIO) {
                m_status->onGone(std::strerror(errno));
                return false;
            }
            VLOG(3) << describe() << ": read failed: " << std::strerror(errno);
            return true;
        }
        if (n == 0) {
            m_status->onGone("the socket was closed");
            return false;
        }
        if (n != static_cast<ssize_t>(sizeof cf)) continue;
        if (cf.can_id & CAN_ERR_FLAG) {
            // Bus and controller errors: logged, never passed on as data.
            m_status->onErrorFrame(cf.can_id, cf.data);
            continue;
        }
        canbus::Frame f;
        f.extended = (cf.can_id & CAN_EFF_FLAG) != 0;
        f.rtr = (cf.can_id & CAN_RTR_FLAG) != 0;
        f.id = cf.can_id & (f.extended ? CAN_EFF_MASK : CAN_SFF_MASK);
        f.dlc = cf.can_dlc > 8 ? 8 : cf.can_dlc;
        if (!f.rtr) std::memcpy(f.data, cf.data, f.dlc);
        m_rx(f);
    }
}

int SocketCanTransport::send(const canbus::Frame& frame) {
    if (m_socket < 0) {
        VLOG(4) << describe() << ": not open, frame " << canbus::toString(frame) << " not sent";
        return VELTRONA_ERR_BUS;
    }
    // The kernel takes frames for a bus-off controller or a link without carrier and drops them: refused
    // here, told for the first frame of each time.
    if (const char* why = m_status->refusal()) {
        if (m_status->refused())
            VLOG(4) << describe() << ": frame " << canbus::toString(frame) << " not sent: " << why
                    << "; every frame is refused until the bus takes frames again";
        return VELTRONA_ERR_BUS;
    }
    can_frame cf;
    std::memset(&cf, 0, sizeof cf);
    cf.can_id = frame.id & (frame.extended ? CAN_EFF_MASK : CAN_SFF_MASK);
    if (frame.extended) cf.can_id |= CAN_EFF_FLAG;
    if (frame.rtr) cf.can_id |= CAN_RTR_FLAG;
    cf.can_dlc = frame.dlc > 8 ? 8 : frame.dlc;
    std::memcpy(cf.data, frame.data, cf.can_dlc);
    std::lock_guard<std::mutex> g(m_writeLock);
    for (;;) {
        const ssize_t n = m_sys->write(m_socket, &cf, sizeof cf);
        if (n == static_cast<ssize_t>(sizeof cf)) return VELTRONA_OK;
        const int err = n < 0 ? errno : EIO;
        if (err == EINTR) continue;
        if (err == ENOBUFS || err == EAGAIN) return kQueueFull;
        VLOG(4) << describe() << ": frame " << canbus::toString(frame) << " not sent: " << std::strerror(err);
        return VELTRONA_ERR_BUS;
    }
}

void SocketCanTransport::waitForRoom(std::chrono::milliseconds wait) {
    // A full socket buffer (EAGAIN) wakes poll; a full interface queue (ENOBUFS) does not, hence the nap.
    pollfd p{m_socket, POLLOUT, 0};
    ::poll(&p, 1, static_cast<int>(std::min<int64_t>(wait.count(), 2)));
    ::usleep(200);
}

}  // namespace veltrona
