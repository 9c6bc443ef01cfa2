#pragma once
// The system calls of the SocketCAN backend, behind one interface: the kernel's by default, a model of the
// kernel in tests (machines without PF_CAN still run the backend's logic: bus-off, a link going down and
// up, a full transmit queue). Calls answer like the system calls they stand for: -1 with errno set on
// failure. File descriptors are real ones, so that the backend can poll them.

#include <sys/types.h>

#include <memory>
#include <string>

#include "veltrona/veltrona.h"

namespace veltrona {

class SocketCanSystem {
public:
    virtual ~SocketCanSystem() = default;

    // A non-blocking raw CAN socket bound to interface `ifname` that also receives every error frame; its
    // interface index in `ifindex`. -1 with the reason in `error` on failure.
    virtual int openCan(const std::string& ifname, int& ifindex, std::string& error) = 0;
    // A non-blocking route netlink socket that receives the link notifications (RTMGRP_LINK) and the
    // answers to the requests written to it; -1 with the reason in `error` on failure.
    virtual int openLink(std::string& error) = 0;
    virtual ssize_t read(int fd, void* buf, size_t size) = 0;
    virtual ssize_t write(int fd, const void* buf, size_t size) = 0;
    // The socket's pending error (SO_ERROR), cleared by the call; 0 when none.
    virtual int takeError(int fd) = 0;
    virtual void close(int fd) = 0;

    // The calls the SocketCAN buses opened from now on use.
    static std::shared_ptr<SocketCanSystem> current();
    // Replaces them (tests); null restores the kernel's.
    VELTRONA_API static void install(std::shared_ptr<SocketCanSystem> system);
};

}  // namespace veltrona
