#include "SocketCanStatus.h"

#include <linux/can.h>
#include <linux/can/error.h>
#include <linux/can/netlink.h>

#include <string>
#include <vector>

#include "Log.h"

#ifndef CAN_ERR_CNT
#define CAN_ERR_CNT 0x00000200U
#endif

namespace veltrona {

namespace {

// The error classes that come with every faulty frame on a bad bus: reported at most once a second.
constexpr uint32_t kFrequentClasses =
    CAN_ERR_LOSTARB | CAN_ERR_PROT | CAN_ERR_TRX | CAN_ERR_ACK | CAN_ERR_BUSERROR;

// " (12 times since the last report)" for a line that stands for repeats.
std::string repeats(const RepeatedReport& r) {
    return r.told() > 1 ? " (" + std::to_string(r.told()) + " times since the last report)" : "";
}

std::string joined(const std::vector<std::string>& names) {
    std::string s;
    for (const auto& n : names) {
        if (!s.empty()) s += ", ";
        s += n;
    }
    return s;
}

std::string busErrorNames(uint32_t classes) {
    std::vector<std::string> names;
    if (classes & CAN_ERR_PROT) names.push_back("protocol violation");
    if (classes & CAN_ERR_LOSTARB) names.push_back("lost arbitration");
    if (classes & CAN_ERR_ACK) names.push_back("no ACK");
    if (classes & CAN_ERR_BUSERROR) names.push_back("bus error");
    if (classes & CAN_ERR_TRX) names.push_back("transceiver");
    return joined(names);
}

// "error-passive (tx)": the controller problems of data[1].
std::string controllerNames(uint8_t crtl) {
    std::vector<std::string> names;
    auto side = [&](const char* state, uint8_t rx, uint8_t tx) {
        if (!(crtl & (rx | tx))) return;
        std::string n = state;
        n += (crtl & rx) && (crtl & tx) ? " (rx, tx)" : (crtl & rx) ? " (rx)" : " (tx)";
        names.push_back(n);
    };
    side("error-passive", CAN_ERR_CRTL_RX_PASSIVE, CAN_ERR_CRTL_TX_PASSIVE);
    side("error-warning", CAN_ERR_CRTL_RX_WARNING, CAN_ERR_CRTL_TX_WARNING);
    if (crtl & CAN_ERR_CRTL_ACTIVE) names.push_back("error-active");
    if (crtl & CAN_ERR_CRTL_RX_OVERFLOW) names.push_back("rx-overflow (received frames lost)");
    if (crtl & CAN_ERR_CRTL_TX_OVERFLOW) names.push_back("tx-overflow");
    if (names.empty()) names.push_back("controller problem");
    return joined(names);
}

}  // namespace

SocketCanStatus::SocketCanStatus(std::string name, std::string ifname)
    : m_name(std::move(name)), m_ifname(std::move(ifname)) {}

void SocketCanStatus::onLink(const LinkState& link) {
    // Told before it takes effect, so that a sender who finds the bus usable again finds the line too.
    const bool wasUp = m_up, hadCarrier = m_carrier;
    if (wasUp && !link.up()) VLOG(4) << m_name << ": link down; frames are refused until it is up again";
    if (link.up() && hadCarrier && !link.carrier())
        VLOG(4) << m_name << ": carrier lost; frames are refused until it is back";
    if (link.busOff() && m_canState != CAN_STATE_BUS_OFF)
        VLOG(4) << m_name << ": bus-off (link state); frames are refused until the controller restarts";
    if (link.up() && !wasUp)
        VLOG(3) << m_name << ": link up"
                << (link.bitrate != 0 ? " at " + std::to_string(link.bitrate / 1000u) + " kbit/s" : "");
    m_up = link.up();
    m_carrier = link.carrier();
    if (link.canState >= 0) m_canState = link.canState;
    noteRecovery();
}

void SocketCanStatus::onDown() {
    if (m_up.exchange(false)) VLOG(4) << m_name << ": link down; frames are refused until it is up again";
    noteRecovery();
}

void SocketCanStatus::onGone(const std::string& why) {
    if (!m_gone.exchange(true)) VLOG(4) << m_name << ": the adapter went away (" << why << ")";
    noteRecovery();
}

void SocketCanStatus::onErrorFrame(uint32_t canId, const uint8_t* data) {
    const uint32_t classes = canId & CAN_ERR_MASK;
    std::string counters;
    if (classes & CAN_ERR_CNT)
        counters = ", error counters tx " + std::to_string(data[6]) + " rx " + std::to_string(data[7]);
    // State changes: always told, by name.
    if (classes & CAN_ERR_BUSOFF) {
        VLOG(4) << m_name << ": bus-off" << counters
                << ": the controller left the bus after too many errors (wrong bit rate, missing "
                   "termination?); frames are refused until it restarts (restart-ms, or ip link set "
                << m_ifname << " down; ip link set " << m_ifname << " up)";
        m_canState = CAN_STATE_BUS_OFF;
        m_controllerProblems = -1;  // whatever the controller reports next is news
    }
    if (classes & CAN_ERR_RESTARTED) {
        VLOG(3) << m_name << ": restarted: the controller is back on the bus" << counters;
        m_canState = CAN_STATE_ERROR_ACTIVE;
        m_controllerProblems = -1;
    }
    const auto now = std::chrono::steady_clock::now();
    if (classes & CAN_ERR_CRTL) {
        // A controller that reports its error level again is back on the bus (adapters that recover from
        // bus-off by themselves), unless the same frame says bus-off. A change is told at once, the same
        // problems again at most once a second.
        const uint8_t crtl = data[1];
        if (crtl != m_controllerProblems) {
            m_controllerProblems = crtl;
            m_controllerReport.start();
        }
        if (m_controllerReport.note(now))
            VLOG(3) << m_name << ": controller " << controllerNames(crtl) << counters
                    << repeats(m_controllerReport);
        if (!(classes & CAN_ERR_BUSOFF)) {
            if (crtl & (CAN_ERR_CRTL_RX_PASSIVE | CAN_ERR_CRTL_TX_PASSIVE))
                m_canState = CAN_STATE_ERROR_PASSIVE;
            else if (crtl & (CAN_ERR_CRTL_RX_WARNING | CAN_ERR_CRTL_TX_WARNING))
                m_canState = CAN_STATE_ERROR_WARNING;
            else if (crtl & CAN_ERR_CRTL_ACTIVE)
                m_canState = CAN_STATE_ERROR_ACTIVE;
        }
    }
    if ((classes & CAN_ERR_TX_TIMEOUT) && m_txTimeoutReport.note(now))
        VLOG(3) << m_name << ": tx timeout: the adapter did not get a frame out in time" << counters
                << repeats(m_txTimeoutReport);
    // The frequent ones: the first at once, then one line a second with what came in between.
    if (classes & kFrequentClasses) {
        m_busErrorClasses |= classes & kFrequentClasses;
        if (m_busErrorReport.note(now)) {
            VLOG(3) << m_name << ": bus errors (" << busErrorNames(m_busErrorClasses)
                    << "): " << m_busErrorReport.told() << " since the last report" << counters;
            m_busErrorClasses = 0;
        }
    }
    noteRecovery();
}

const char* SocketCanStatus::refusal() const {
    if (m_gone) return "the adapter went away";
    if (!m_up) return "the link is down";
    if (m_canState == CAN_STATE_BUS_OFF) return "the controller is bus-off";
    if (!m_carrier) return "the interface has no carrier";
    return nullptr;
}

bool SocketCanStatus::refused() {
    return m_refused.fetch_add(1) == 0;
}

void SocketCanStatus::noteRecovery() {
    const bool usable = refusal() == nullptr;
    if (usable && !m_wasUsable) {
        const uint64_t lost = m_refused.exchange(0);
        VLOG(3) << m_name << ": the bus takes frames again (" << lost << " refused meanwhile)";
    }
    m_wasUsable = usable;
}

}  // namespace veltrona
