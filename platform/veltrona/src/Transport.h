#pragma once
// The link between the master and one CAN bus. A backend delivers every received data frame to the
// receiver on its own receive thread; error frames and adapter chatter never reach it.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "canbus/Frame.h"

namespace veltrona {

class Transport {
public:
    using Receiver = std::function<void(const canbus::Frame&)>;

    virtual ~Transport() = default;

    // Connects to the bus and starts delivering frames to `rx`. On failure returns false with a reason
    // for the log in `error`.
    virtual bool open(Receiver rx, uint32_t bitRateKbps, uint32_t timeoutMs, std::string& error) = 0;
    // Stops delivery; after it returns the receiver is not running and is not called again.
    virtual void close() = 0;
    // What send answers when the adapter's transmit queue has no room for now: nothing was sent; the
    // caller waits with waitForRoom and tries again.
    static constexpr int kQueueFull = 1;

    // Sends one frame without waiting for room: VELTRONA_OK, kQueueFull, or VELTRONA_ERR_BUS (the reason
    // is logged by the backend).
    virtual int send(const canbus::Frame& frame) = 0;
    // Returns when the transmit queue may have room again, at the latest after `wait`. Only backends whose
    // send answers kQueueFull need it.
    virtual void waitForRoom(std::chrono::milliseconds wait) { (void)wait; }
    // After a successful open: the bit rate the bus runs at as the adapter reports it, kbit/s; 0 when it
    // reports none.
    virtual uint32_t busBitRateKbps() const { return 0; }
    // "sim:1,2", "socketcan:can0"... for log lines.
    virtual std::string describe() const = 0;
};

}  // namespace veltrona
