#pragma once
// The link between the master and one CAN bus. A backend delivers every received data frame to the
// receiver on its own receive thread; error frames and adapter chatter never reach it.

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
    // Sends one frame; VELTRONA_OK or VELTRONA_ERR_BUS (the reason is logged by the backend).
    virtual int send(const canbus::Frame& frame) = 0;
    // After a successful open: the bit rate the bus runs at as the adapter reports it, kbit/s; 0 when it
    // reports none.
    virtual uint32_t busBitRateKbps() const { return 0; }
    // "sim:1,2", "socketcan:can0"... for log lines.
    virtual std::string describe() const = 0;
};

}  // namespace veltrona
