#include "SocketCanTransport.h"

#include <errno.h>
#include <linux/can.h>
#include <linux/can/error.h>
#include <linux/can/netlink.h>
#include <linux/can/raw.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstring>

#include "Log.h"
#include "veltrona/veltrona.h"

namespace veltrona {

namespace {

// The interface's configured bit rate in bit/s through rtnetlink, 0 when it does not report one (vcan,
// missing permissions, old kernels).
uint32_t readBitrate(int ifindex) {
    int nl = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (nl < 0) return 0;
    struct {
        nlmsghdr nh;
        ifinfomsg ifi;
    } req;
    std::memset(&req, 0, sizeof req);
    req.nh.nlmsg_len = NLMSG_LENGTH(sizeof(ifinfomsg));
    req.nh.nlmsg_type = RTM_GETLINK;
    req.nh.nlmsg_flags = NLM_F_REQUEST;
    req.ifi.ifi_family = AF_UNSPEC;
    req.ifi.ifi_index = ifindex;
    uint32_t bitrate = 0;
    timeval tv{0, 200000};
    ::setsockopt(nl, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    if (::send(nl, &req, req.nh.nlmsg_len, 0) >= 0) {
        alignas(nlmsghdr) char buf[16384];
        ssize_t n = ::recv(nl, buf, sizeof buf, 0);
        for (auto* nh = reinterpret_cast<nlmsghdr*>(buf); n > 0 && NLMSG_OK(nh, static_cast<uint32_t>(n));
             nh = NLMSG_NEXT(nh, n)) {
            if (nh->nlmsg_type != RTM_NEWLINK) continue;
            auto* ifi = static_cast<ifinfomsg*>(NLMSG_DATA(nh));
            int len = static_cast<int>(IFLA_PAYLOAD(nh));
            for (auto* a = IFLA_RTA(ifi); RTA_OK(a, len); a = RTA_NEXT(a, len)) {
                if (a->rta_type != IFLA_LINKINFO) continue;
                int l2 = static_cast<int>(RTA_PAYLOAD(a));
                for (auto* b = static_cast<rtattr*>(RTA_DATA(a)); RTA_OK(b, l2); b = RTA_NEXT(b, l2)) {
                    if (b->rta_type != IFLA_INFO_DATA) continue;
                    int l3 = static_cast<int>(RTA_PAYLOAD(b));
                    for (auto* c = static_cast<rtattr*>(RTA_DATA(b)); RTA_OK(c, l3); c = RTA_NEXT(c, l3)) {
                        if (c->rta_type == IFLA_CAN_BITTIMING && RTA_PAYLOAD(c) >= sizeof(can_bittiming)) {
                            can_bittiming bt;
                            std::memcpy(&bt, RTA_DATA(c), sizeof bt);
                            bitrate = bt.bitrate;
                        }
                    }
                }
            }
        }
    }
    ::close(nl);
    return bitrate;
}

}  // namespace

SocketCanTransport::SocketCanTransport(std::string interfaceName) : m_ifname(std::move(interfaceName)) {}

SocketCanTransport::~SocketCanTransport() {
    close();
}

bool SocketCanTransport::open(Receiver rx, uint32_t bitRateKbps, uint32_t, std::string& error) {
    if (m_ifname.empty() || m_ifname.size() >= IFNAMSIZ) {
        error = "invalid interface name '" + m_ifname + "'";
        return false;
    }
    int s = ::socket(PF_CAN, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, CAN_RAW);
    if (s < 0) {
        error = std::string("cannot create a CAN socket: ") + std::strerror(errno);
        return false;
    }
    ifreq ifr;
    std::memset(&ifr, 0, sizeof ifr);
    std::strncpy(ifr.ifr_name, m_ifname.c_str(), IFNAMSIZ - 1);
    if (::ioctl(s, SIOCGIFINDEX, &ifr) < 0) {
        error = "no CAN interface '" + m_ifname + "': " + std::strerror(errno);
        ::close(s);
        return false;
    }
    const int ifindex = ifr.ifr_ifindex;
    if (::ioctl(s, SIOCGIFFLAGS, &ifr) == 0 && !(ifr.ifr_flags & IFF_UP)) {
        error = "CAN interface '" + m_ifname + "' is down (ip link set " + m_ifname + " up)";
        ::close(s);
        return false;
    }
    can_err_mask_t errMask = CAN_ERR_MASK;
    ::setsockopt(s, SOL_CAN_RAW, CAN_RAW_ERR_FILTER, &errMask, sizeof errMask);
    sockaddr_can addr;
    std::memset(&addr, 0, sizeof addr);
    addr.can_family = AF_CAN;
    addr.can_ifindex = ifindex;
    if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0) {
        error = "cannot bind to '" + m_ifname + "': " + std::strerror(errno);
        ::close(s);
        return false;
    }
    const uint32_t actual = readBitrate(ifindex);
    m_busBitRateKbps = actual / 1000u;
    if (actual != 0 && actual != bitRateKbps * 1000u) {
        VLOG(4) << describe() << ": interface runs at " << actual / 1000u << " kbit/s, " << bitRateKbps
                << " kbit/s requested (set it with ip link set " << m_ifname << " type can bitrate "
                << bitRateKbps * 1000u << ")";
    }
    m_stopFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_stopFd < 0) {
        error = std::string("eventfd: ") + std::strerror(errno);
        ::close(s);
        return false;
    }
    m_socket = s;
    m_rx = std::move(rx);
    m_failed = false;
    m_thread = std::thread([this] { run(); });
    return true;
}

void SocketCanTransport::close() {
    if (m_thread.joinable()) {
        uint64_t one = 1;
        if (::write(m_stopFd, &one, sizeof one) < 0) { /* the thread also ends on m_failed */
        }
        m_thread.join();
    }
    if (m_socket >= 0) ::close(m_socket);
    if (m_stopFd >= 0) ::close(m_stopFd);
    m_socket = -1;
    m_stopFd = -1;
}

void SocketCanTransport::run() {
    uint64_t errorFrames = 0;
    for (;;) {
        pollfd fds[2] = {{m_socket, POLLIN, 0}, {m_stopFd, POLLIN, 0}};
        int r = ::poll(fds, 2, -1);
        if (r < 0) {
            if (errno == EINTR) continue;
            VLOG(4) << describe() << ": poll failed: " << std::strerror(errno);
            m_failed = true;
            return;
        }
        if (fds[1].revents) return;
        if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) {
            int err = 0;
            socklen_t len = sizeof err;
            ::getsockopt(m_socket, SOL_SOCKET, SO_ERROR, &err, &len);
            if (err == ENETDOWN || err == ENODEV || (fds[0].revents & (POLLHUP | POLLNVAL))) {
                VLOG(4) << describe() << ": the adapter went away (" << std::strerror(err) << ")";
                m_failed = true;
                return;
            }
        }
        for (;;) {
            can_frame cf;
            ssize_t n = ::read(m_socket, &cf, sizeof cf);
            if (n < 0) {
                if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) break;
                if (errno == ENETDOWN || errno == ENODEV || errno == ENXIO) {
                    VLOG(4) << describe() << ": the adapter went away (" << std::strerror(errno) << ")";
                    m_failed = true;
                    return;
                }
                VLOG(3) << describe() << ": read failed: " << std::strerror(errno);
                break;
            }
            if (n != static_cast<ssize_t>(sizeof cf)) continue;
            if (cf.can_id & CAN_ERR_FLAG) {
                // Bus errors: logged (the first ones and then every 1000th), never passed on as data.
                if (errorFrames++ % 1000 == 0)
                    VLOG(3) << describe() << ": CAN error frame, class 0x" << std::hex
                            << (cf.can_id & CAN_ERR_MASK) << " data " << std::hex << int(cf.data[1]) << " "
                            << int(cf.data[2]) << " (" << std::dec << errorFrames << " so far)";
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
}

int SocketCanTransport::send(const canbus::Frame& frame) {
    if (m_socket < 0 || m_failed) {
        VLOG(4) << describe() << ": the adapter is not usable, frame " << canbus::toString(frame)
                << " not sent";
        return VELTRONA_ERR_BUS;
    }
    can_frame cf;
    std::memset(&cf, 0, sizeof cf);
    cf.can_id = frame.id & (frame.extended ? CAN_EFF_MASK : CAN_SFF_MASK);
    if (frame.extended) cf.can_id |= CAN_EFF_FLAG;
    if (frame.rtr) cf.can_id |= CAN_RTR_FLAG;
    cf.can_dlc = frame.dlc > 8 ? 8 : frame.dlc;
    std::memcpy(cf.data, frame.data, cf.can_dlc);
    // The interface queue may be full for a moment (a burst of frames): wait for room, at most 200 ms.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
    std::lock_guard<std::mutex> g(m_writeLock);
    for (;;) {
        ssize_t n = ::write(m_socket, &cf, sizeof cf);
        if (n == static_cast<ssize_t>(sizeof cf)) return VELTRONA_OK;
        const int err = n < 0 ? errno : EIO;
        if (err == EINTR) continue;
        if ((err == ENOBUFS || err == EAGAIN) && std::chrono::steady_clock::now() < deadline) {
            pollfd p{m_socket, POLLOUT, 0};
            if (::poll(&p, 1, 2) < 0 && errno != EINTR) break;
            if (err == ENOBUFS) ::usleep(200);  // ENOBUFS does not wake poll
            continue;
        }
        if (err == ENETDOWN || err == ENODEV || err == ENXIO) m_failed = true;
        VLOG(4) << describe() << ": frame " << canbus::toString(frame) << " not sent: " << std::strerror(err);
        return VELTRONA_ERR_BUS;
    }
    VLOG(4) << describe() << ": frame " << canbus::toString(frame) << " not sent: poll failed";
    return VELTRONA_ERR_BUS;
}

}  // namespace veltrona
