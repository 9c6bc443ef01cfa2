#pragma once
// Backend on a Linux SocketCAN interface (raw socket). Writes never wait: a full transmit queue is told to
// the caller, who waits for room. Error frames are logged and kept out of the data path; a bus-off
// controller, a link without carrier or a link that is down refuses frames, and the backend carries on once
// the link is up again (the kernel keeps the socket bound while the interface goes down and up).

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "Transport.h"

namespace veltrona {

class SocketCanStatus;
class SocketCanSystem;
struct LinkState;

class SocketCanTransport : public Transport {
public:
    // On the system calls installed at construction (SocketCanSystem::current).
    explicit SocketCanTransport(std::string interfaceName);
    ~SocketCanTransport() override;

    bool open(Receiver rx, uint32_t bitRateKbps, uint32_t timeoutMs, std::string& error) override;
    void close() override;
    int send(const canbus::Frame& frame) override;
    void waitForRoom(std::chrono::milliseconds wait) override;
    uint32_t busBitRateKbps() const override { return m_busBitRateKbps; }
    std::string describe() const override { return "socketcan:" + m_ifname; }

private:
    void run();
    // Delivers the frames the CAN socket holds; false when the adapter went away.
    bool readFrames();
    // Applies what the link socket holds; false when the interface was removed.
    bool readLink();
    // The socket reported the link down (ENETDOWN).
    void linkWentDown();
    // Asks for the interface's link state; the answer comes on the link socket.
    void requestLink();
    // The link state at open, waited for; false when the kernel did not answer.
    bool queryLink(LinkState& link);
    void closeSockets();

    const std::string m_ifname;
    const std::shared_ptr<SocketCanSystem> m_sys;
    std::unique_ptr<SocketCanStatus> m_status;  // made by open, before the receive thread starts
    Receiver m_rx;
    int m_socket = -1;
    int m_linkFd = -1;  // route netlink: link notifications and answers (receive thread after open)
    int m_stopFd = -1;  // eventfd that wakes the receive thread for close()
    int m_ifindex = 0;
    uint32_t m_linkSeq = 0;  // number of the last link request (open, then the receive thread)
    std::thread m_thread;
    std::mutex m_writeLock;         // guards writes to m_socket
    uint32_t m_busBitRateKbps = 0;  // the interface's, taken at open
};

}  // namespace veltrona
