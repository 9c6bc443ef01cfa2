#pragma once
// Serves a simulated bus behind a serial-line CAN adapter: a pseudo-terminal that speaks the Lawicel
// (slcan) protocol, so a program in another process reaches the simulated drives as it would reach a
// USB-serial CAN adapter. Frames from the bus are written to the tty while the channel is open; frame
// lines from the tty go out on the bus.

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "canbus/SimBus.h"
#include "canbus/Slcan.h"

namespace simdrive {

class SlcanBridge {
public:
    explicit SlcanBridge(std::shared_ptr<canbus::SimBus> bus);
    ~SlcanBridge();
    SlcanBridge(const SlcanBridge&) = delete;
    SlcanBridge& operator=(const SlcanBridge&) = delete;

    // Creates the pseudo-terminal and starts serving it; false with a message on failure.
    bool open(std::string& error);
    // The tty a client opens (for example /dev/pts/3); empty before open().
    std::string ttyName() const { return m_tty; }
    void close();

private:
    void readLoop();
    void onBusFrame(const canbus::Frame& f);
    void writeOut(const std::string& bytes);  // m_lock held

    std::shared_ptr<canbus::SimBus> m_bus;
    canbus::SimBus::PortId m_port = 0;
    int m_fd = -1;
    std::string m_tty;
    std::atomic<bool> m_running{false};
    std::thread m_reader;
    std::mutex m_lock;  // guards m_adapter and writes to m_fd
    canbus::slcan::SlcanAdapter m_adapter;
    canbus::slcan::Parser m_parser;  // reader thread only
};

}  // namespace simdrive
