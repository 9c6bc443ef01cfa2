#pragma once
// What the kernel tells about a CAN interface through route netlink: the RTM_GETLINK request the SocketCAN
// backend writes, and the reading of the RTM_NEWLINK messages that answer it or announce a change (up or
// down, carrier, the controller's state, the bit rate).

#include <cstddef>
#include <cstdint>
#include <vector>

namespace veltrona {

// One interface as a link message describes it.
struct LinkState {
    uint32_t flags = 0;    // IFF_* of the interface
    uint32_t bitrate = 0;  // bit/s; 0 when not reported (vcan)
    int canState = -1;     // CAN_STATE_* of the controller; -1 when not reported (vcan)

    bool up() const;
    // The driver reports a carrier (IFF_RUNNING and IFF_LOWER_UP): off while stopped or bus-off.
    bool carrier() const;
    bool busOff() const;
};

// The RTM_GETLINK request for interface `ifindex`, numbered `seq`.
std::vector<uint8_t> linkRequest(int ifindex, uint32_t seq);

// What one read of the netlink socket held for interface `ifindex`.
struct LinkNews {
    bool changed = false;   // a link message of the interface: `state` holds what it says
    bool answered = false;  // the answer (or the refusal) to request `seq` was among them
    bool removed = false;   // the interface was removed (RTM_DELLINK)
};
LinkNews readLinkMessages(const void* buf, size_t size, int ifindex, uint32_t seq, LinkState& state);

}  // namespace veltrona
