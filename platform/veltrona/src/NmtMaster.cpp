#include "NmtMaster.h"

#include <chrono>
#include <utility>

#include "veltrona/veltrona.h"

namespace veltrona {

NmtMaster::NmtMaster(Sender send) : m_send(std::move(send)) {
    for (auto& s : m_states) s.store(VELTRONA_NODE_UNKNOWN);
}

int NmtMaster::command(uint8_t node, uint8_t command) {
    // A reset makes the recorded state unknown until the boot-up arrives; cleared before sending so that a
    // quick boot-up is not lost.
    if (command == VELTRONA_NMT_RESET_NODE || command == VELTRONA_NMT_RESET_COMMUNICATION) {
        if (node == 0)
            for (auto& s : m_states) s.store(VELTRONA_NODE_UNKNOWN);
        else
            m_states[node].store(VELTRONA_NODE_UNKNOWN);
    }
    const uint8_t d[2] = {command, node};
    return m_send(canbus::Frame::make(0x000, d, 2));
}

int NmtMaster::requestState(uint8_t node) {
    const uint8_t first = node == 0 ? 1 : node, last = node == 0 ? 127 : node;
    for (uint16_t n = first; n <= last; ++n) {
        m_states[n].store(VELTRONA_NODE_UNKNOWN);
        const int rc = m_send(canbus::Frame::remote(0x700u + n, 1));
        if (rc != VELTRONA_OK) return rc;
    }
    return VELTRONA_OK;
}

int NmtMaster::guard(uint8_t node, uint32_t timeoutMs, uint8_t& state) {
    const int rc = requestState(node);
    if (rc != VELTRONA_OK) return rc;
    // A boot-up (0) that crosses the request says the node is starting; its answer to the RTR follows and
    // tells the state it is in, so the wait goes on for that. A boot-up alone still counts as an answer.
    std::unique_lock<std::mutex> g(m_waitLock);
    m_changed.wait_for(g, std::chrono::milliseconds(timeoutMs), [&] {
        const uint8_t s = m_states[node].load();
        return (s != VELTRONA_NODE_UNKNOWN && s != VELTRONA_NODE_INITIALISING) || m_closing;
    });
    if (m_closing) return VELTRONA_ERR_NOT_INITIALISED;
    const uint8_t s = m_states[node].load();
    if (s == VELTRONA_NODE_UNKNOWN) return VELTRONA_ERR_TIMEOUT;
    state = s;
    return VELTRONA_OK;
}

void NmtMaster::onStateFrame(uint8_t node, uint8_t firstByte) {
    // Guarding answer (toggle bit 7), heartbeat or boot-up.
    m_states[node].store(firstByte & 0x7F);
    std::lock_guard<std::mutex> g(m_waitLock);
    m_changed.notify_all();
}

void NmtMaster::close() {
    m_closing = true;
    std::lock_guard<std::mutex> g(m_waitLock);
    m_changed.notify_all();
}

}  // namespace veltrona
