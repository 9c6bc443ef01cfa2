#pragma once
// Backend on a serial-line (Lawicel ASCII) adapter behind a tty or a COM port; also works over a
// pseudo-terminal.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "SerialPort.h"
#include "Transport.h"
#include "canbus/Slcan.h"

namespace veltrona {

class SlcanTransport : public Transport {
public:
    explicit SlcanTransport(std::string tty);
    ~SlcanTransport() override;

    bool open(Receiver rx, uint32_t bitRateKbps, uint32_t timeoutMs, std::string& error) override;
    void close() override;
    int send(const canbus::Frame& frame) override;
    std::string describe() const override { return "slcan:" + m_tty; }

private:
    void run();
    bool writeAll(const std::string& bytes, int timeoutMs);
    // The adapter's answer to a command: CR or a text line, BEL, nothing within the wait, or the command
    // could not be written (the tty takes no data or went away).
    enum class Reply { Ok, Bell, Silent, Failed };
    // Sends a command line and waits up to timeoutMs for its answer.
    Reply command(const std::string& line, uint32_t timeoutMs, std::string* text = nullptr);

    std::string m_tty;
    Receiver m_rx;
    SerialPort m_port;  // opened and closed while no receive thread runs
    std::thread m_thread;
    std::atomic<bool> m_failed{false};  // the tty went away
    std::mutex m_writeLock;             // guards writes to m_port

    std::mutex m_replyLock;  // guards m_collecting, m_replies
    std::condition_variable m_replyCv;
    bool m_collecting = false;
    std::deque<canbus::slcan::Event> m_replies;
};

}  // namespace veltrona
