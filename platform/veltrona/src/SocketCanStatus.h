#pragma once
// Whether a SocketCAN interface can carry frames, from what the kernel tells: the link (up, carrier, the
// controller's state) through netlink, the controller's error frames, the socket's errors.
//
// What the error frames tell is logged by name ("bus-off", "error-passive (tx)", "error-warning (rx, tx)",
// "error-active", "restarted", "rx-overflow", "tx timeout", "bus errors (...)"), and the bus taking frames
// again after it refused them. Each of these is told at once when it is news: the first time since the
// adapter was opened, or after a second without it. Otherwise (a state that flaps, repeats, the overflows,
// the frequent bus errors) it is counted, and one line tells the counts a second after the first of them,
// or just before the next news, so that the log holds them in order. However the frames come, the log gets
// at most a few lines a second, and every event is in it, told or counted.
//
// The receive thread (and the opening, before it starts) tells it what happened and calls tick() when
// summaryDue() comes; senders on any thread ask whether a frame may go out.

#include <array>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "SocketCanLink.h"

namespace veltrona {

class SocketCanStatus {
public:
    using Clock = std::chrono::steady_clock;

    // `name` starts the log lines ("socketcan:can0"), `ifname` names the interface in the hints. `now`
    // tells the time (any thread).
    SocketCanStatus(std::string name, std::string ifname,
                    std::function<Clock::time_point()> now = Clock::now);
    SocketCanStatus(const SocketCanStatus&) = delete;
    SocketCanStatus& operator=(const SocketCanStatus&) = delete;

    // Receive thread, or the opening before the receive thread starts.
    void onLink(const LinkState& link);
    // The socket reported the interface down (ENETDOWN): the link message that says so may come later.
    void onDown();
    // The interface went away (unplugged): no way back but closing and opening again.
    void onGone(const std::string& why);
    // An error frame: `canId` with CAN_ERR_FLAG, its 8 data bytes.
    void onErrorFrame(uint32_t canId, const uint8_t* data);
    // Writes the line of the counts once it is due. Receive thread.
    void tick();
    // Writes the line of the counts now (the adapter closes). Receive thread, or after it ended.
    void flush() { summarise(); }
    // When tick() has a line to write; Clock::time_point::max() while nothing is counted. Receive thread.
    Clock::time_point summaryDue() const { return m_summaryDue; }

    // Any thread. Null when frames may be sent, else why not ("the controller is bus-off").
    const char* refusal() const;
    bool gone() const { return m_gone; }
    // A frame was refused: true when it is to be told, for the first one since the bus became unusable
    // unless a refusal was told less than a second ago.
    bool refused();

private:
    // What is told at once when it is news and counted otherwise.
    enum Kind : size_t {
        kBusOff,
        kRestarted,
        kState,  // the controller's state: 3 x 3 of them (rx level x tx level: active, warning, passive)
        kRxOverflow = kState + 9,
        kTxOverflow,
        kUnspecified,  // a controller problem frame that names none
        kTxTimeout,
        kBusErrors,
        kUsable,  // the bus takes frames again
        kKinds
    };
    struct Tally {
        bool seen = false;
        Clock::time_point last{};  // when it last happened
        uint64_t counted = 0;      // times it happened since it was last told
    };

    // Takes one `kind` at `now`: true when it is news, to be told at once (what was counted is told
    // first); false when it was counted.
    bool news(Kind kind, Clock::time_point now);
    // Writes the line of what was counted, if anything was.
    void summarise();
    std::string kindName(size_t kind) const;
    // The controller's state as the line of counts names it, with the error counters that came with it.
    void setCurrent(std::string state, std::string counters);
    // Logs the way back once the bus is usable again. Receive thread.
    void noteRecovery(Clock::time_point now);

    const std::string m_name;
    const std::string m_ifname;
    const std::function<Clock::time_point()> m_now;
    std::atomic<bool> m_up{true};
    std::atomic<bool> m_carrier{true};
    std::atomic<int> m_canState{-1};  // CAN_STATE_*, -1 when unknown
    std::atomic<bool> m_gone{false};
    std::atomic<uint64_t> m_refused{0};     // frames refused since the bus became unusable
    std::atomic<Clock::rep> m_refusalTold;  // when a refusal was last told (ticks since the epoch)

    // Receive thread only:
    bool m_wasUsable = true;
    std::array<Tally, kKinds> m_tally{};
    Clock::time_point m_summaryDue = Clock::time_point::max();
    uint32_t m_busErrorClasses = 0;  // of the bus errors counted
    uint64_t m_refusedCounted = 0;   // frames refused before the recoveries counted
    std::string m_current;           // the controller's state as last told by name ("" unknown)
    std::string m_counters;          // ", error counters tx 96 rx 0" that came with it, if any
};

}  // namespace veltrona
