#pragma once
// Backend on a Linux SocketCAN interface (raw socket). Writes are non-blocking with a bounded retry while
// the interface queue is full; error frames are logged and kept out of the data path.

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include "Transport.h"

namespace veltrona {

class SocketCanTransport : public Transport {
public:
    explicit SocketCanTransport(std::string interfaceName);
    ~SocketCanTransport() override;

    bool open(Receiver rx, uint32_t bitRateKbps, uint32_t timeoutMs, std::string& error) override;
    void close() override;
    int send(const canbus::Frame& frame) override;
    uint32_t busBitRateKbps() const override { return m_busBitRateKbps; }
    std::string describe() const override { return "socketcan:" + m_ifname; }

private:
    void run();

    std::string m_ifname;
    Receiver m_rx;
    int m_socket = -1;
    int m_stopFd = -1;  // eventfd that wakes the receive thread for close()
    std::thread m_thread;
    std::atomic<bool> m_failed{false};  // the interface went away or down
    std::mutex m_writeLock;             // guards writes to m_socket
    uint32_t m_busBitRateKbps = 0;      // the interface's, taken at open
};

}  // namespace veltrona
