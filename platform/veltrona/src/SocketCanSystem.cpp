#include "SocketCanSystem.h"

#include <errno.h>
#include <linux/can.h>
#include <linux/can/raw.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <mutex>

namespace veltrona {

namespace {

// The kernel's calls.
class KernelSocketCan : public SocketCanSystem {
public:
    int openCan(const std::string& ifname, int& ifindex, std::string& error) override {
        int s = ::socket(PF_CAN, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, CAN_RAW);
        if (s < 0) {
            error = std::string("cannot create a CAN socket: ") + std::strerror(errno);
            return -1;
        }
        ifreq ifr;
        std::memset(&ifr, 0, sizeof ifr);
        std::strncpy(ifr.ifr_name, ifname.c_str(), IFNAMSIZ - 1);
        if (::ioctl(s, SIOCGIFINDEX, &ifr) < 0) {
            error = "no CAN interface '" + ifname + "': " + std::strerror(errno);
            ::close(s);
            return -1;
        }
        ifindex = ifr.ifr_ifindex;
        can_err_mask_t errMask = CAN_ERR_MASK;
        ::setsockopt(s, SOL_CAN_RAW, CAN_RAW_ERR_FILTER, &errMask, sizeof errMask);
        sockaddr_can addr;
        std::memset(&addr, 0, sizeof addr);
        addr.can_family = AF_CAN;
        addr.can_ifindex = ifindex;
        if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0) {
            error = "cannot bind to '" + ifname + "': " + std::strerror(errno);
            ::close(s);
            return -1;
        }
        return s;
    }

    int openLink(std::string& error) override {
        int nl = ::socket(AF_NETLINK, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, NETLINK_ROUTE);
        if (nl < 0) {
            error = std::string("cannot create a netlink socket: ") + std::strerror(errno);
            return -1;
        }
        sockaddr_nl addr;
        std::memset(&addr, 0, sizeof addr);
        addr.nl_family = AF_NETLINK;
        addr.nl_groups = RTMGRP_LINK;
        if (::bind(nl, reinterpret_cast<sockaddr*>(&addr), sizeof addr) < 0) {
            error = std::string("cannot bind a netlink socket: ") + std::strerror(errno);
            ::close(nl);
            return -1;
        }
        return nl;
    }

    ssize_t read(int fd, void* buf, size_t size) override { return ::read(fd, buf, size); }
    ssize_t write(int fd, const void* buf, size_t size) override { return ::write(fd, buf, size); }

    int takeError(int fd) override {
        int err = 0;
        socklen_t len = sizeof err;
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) < 0) return errno;
        return err;
    }

    void close(int fd) override { ::close(fd); }
};

std::mutex g_systemLock;  // guards g_system
std::shared_ptr<SocketCanSystem> g_system;

}  // namespace

std::shared_ptr<SocketCanSystem> SocketCanSystem::current() {
    std::lock_guard<std::mutex> g(g_systemLock);
    if (!g_system) g_system = std::make_shared<KernelSocketCan>();
    return g_system;
}

void SocketCanSystem::install(std::shared_ptr<SocketCanSystem> system) {
    std::lock_guard<std::mutex> g(g_systemLock);
    g_system = std::move(system);
}

}  // namespace veltrona
