#pragma once
// The NMT master of one open device: NMT commands, node guarding requests, and the state each node last
// reported (guarding answer, heartbeat or boot-up), with waits for an answer.

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

#include "canbus/Frame.h"

namespace veltrona {

class NmtMaster {
public:
    using Sender = std::function<int(const canbus::Frame&)>;

    explicit NmtMaster(Sender send);

    // NMT command to node (0: all nodes).
    int command(uint8_t node, uint8_t command);
    // Clears the recorded state of node (0: all) and queues a guarding RTR (for 0: one per node).
    int requestState(uint8_t node);
    uint8_t recordedState(uint8_t node) const { return m_states[node].load(); }
    // requestState and a wait for the answer.
    int guard(uint8_t node, uint32_t timeoutMs, uint8_t& state);

    // A frame on 0x700 + node (receive thread): the state it reports.
    void onStateFrame(uint8_t node, uint8_t firstByte);
    // Ends the waits; they answer VELTRONA_ERR_NOT_INITIALISED.
    void close();

private:
    Sender m_send;
    std::atomic<bool> m_closing{false};
    std::array<std::atomic<uint8_t>, 128> m_states;  // recorded NMT state per node (15: none)
    std::mutex m_waitLock;                           // pairs with m_changed for guard() waits
    std::condition_variable m_changed;
};

}  // namespace veltrona
