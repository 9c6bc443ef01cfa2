#pragma once
// One classic CAN frame as it travels on any of our buses.

#include <cstdint>
#include <cstring>
#include <string>

namespace canbus {

struct Frame {
    uint32_t id = 0;        // 11-bit or 29-bit identifier
    bool rtr = false;       // remote transmission request
    bool extended = false;  // 29-bit identifier
    uint8_t dlc = 0;        // 0..8
    uint8_t data[8] = {0, 0, 0, 0, 0, 0, 0, 0};

    static Frame make(uint32_t id, const void* bytes, uint8_t len, bool extended = false) {
        Frame f;
        f.id = id;
        f.extended = extended;
        f.dlc = len > 8 ? 8 : len;
        if (bytes && f.dlc) std::memcpy(f.data, bytes, f.dlc);
        return f;
    }
    static Frame remote(uint32_t id, uint8_t dlc = 0) {
        Frame f;
        f.id = id;
        f.rtr = true;
        f.dlc = dlc > 8 ? 8 : dlc;
        return f;
    }
    bool operator==(const Frame& o) const {
        return id == o.id && rtr == o.rtr && extended == o.extended && dlc == o.dlc &&
               (rtr || std::memcmp(data, o.data, dlc) == 0);
    }
    bool operator!=(const Frame& o) const { return !(*this == o); }
};

// "181#01020304", "701#R", "1ABCDEF0#..." (candump style), for logs and test messages.
std::string toString(const Frame& f);

}  // namespace canbus
