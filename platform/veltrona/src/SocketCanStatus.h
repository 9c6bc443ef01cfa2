#pragma once
// Whether a SocketCAN interface can carry frames, from what the kernel tells: the link (up, carrier, the
// controller's state) through netlink, the controller's error frames, the socket's errors. Every change of
// the controller's state is logged by name ("bus-off", "error-passive", "error-warning", "restarted"...);
// the frequent bus errors (protocol violations, lost arbitration, missing ACK) at most once a second, and so
// are repeats of the same controller problems and transmit time-outs.
//
// The receive thread (and the opening, before it starts) tells it what happened; senders on any thread ask
// whether a frame may go out.

#include <atomic>
#include <cstdint>
#include <string>

#include "RepeatedReport.h"
#include "SocketCanLink.h"

namespace veltrona {

class SocketCanStatus {
public:
    // `name` starts the log lines ("socketcan:can0"), `ifname` names the interface in the hints.
    SocketCanStatus(std::string name, std::string ifname);

    // Receive thread, or the opening before the receive thread starts.
    void onLink(const LinkState& link);
    // The socket reported the interface down (ENETDOWN): the link message that says so may come later.
    void onDown();
    // The interface went away (unplugged): no way back but closing and opening again.
    void onGone(const std::string& why);
    // An error frame: `canId` with CAN_ERR_FLAG, its 8 data bytes.
    void onErrorFrame(uint32_t canId, const uint8_t* data);

    // Any thread. Null when frames may be sent, else why not ("the controller is bus-off").
    const char* refusal() const;
    bool gone() const { return m_gone; }
    // A frame was refused: true for the first one since the bus became unusable, so that it is told once.
    bool refused();

private:
    // Logs the way back once the bus is usable again. Receive thread.
    void noteRecovery();

    const std::string m_name;
    const std::string m_ifname;
    std::atomic<bool> m_up{true};
    std::atomic<bool> m_carrier{true};
    std::atomic<int> m_canState{-1};  // CAN_STATE_*, -1 when unknown
    std::atomic<bool> m_gone{false};
    std::atomic<uint64_t> m_refused{0};  // frames refused since the bus became unusable

    // Receive thread only:
    bool m_wasUsable = true;
    RepeatedReport m_busErrorReport;
    uint32_t m_busErrorClasses = 0;  // of the bus errors not yet reported
    RepeatedReport m_controllerReport;
    int m_controllerProblems = -1;  // data[1] of the last controller error frame; -1: none since bus-off
    RepeatedReport m_txTimeoutReport;
};

}  // namespace veltrona
