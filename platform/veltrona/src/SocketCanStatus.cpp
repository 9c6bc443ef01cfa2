#include "SocketCanStatus.h"

#include <linux/can.h>
#include <linux/can/error.h>
#include <linux/can/netlink.h>

#include <algorithm>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "Log.h"

#ifndef CAN_ERR_CNT
#define CAN_ERR_CNT 0x00000200U
#endif

namespace veltrona {

namespace {

// How long something must be absent to be news again, and how long counts wait for their line.
constexpr auto kQuiet = std::chrono::seconds(1);

constexpr auto kNoSummary = SocketCanStatus::Clock::time_point::max();
constexpr auto kNeverTold = std::numeric_limits<SocketCanStatus::Clock::rep>::min();

// The error classes that come with every faulty frame on a bad bus.
constexpr uint32_t kFrequentClasses =
    CAN_ERR_LOSTARB | CAN_ERR_PROT | CAN_ERR_TRX | CAN_ERR_ACK | CAN_ERR_BUSERROR;

std::string joined(const std::vector<std::string>& names, const char* separator) {
    std::string s;
    for (const auto& n : names) {
        if (!s.empty()) s += separator;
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
    return joined(names, ", ");
}

// The controller's state in data[1] of a controller problem frame: 3 * rx level + tx level (0 active,
// 1 warning, 2 passive; passive over warning when both are set), or -1 when the frame names no state.
constexpr int kStates = 9;
int sideLevel(uint8_t crtl, uint8_t warning, uint8_t passive) {
    return (crtl & passive) ? 2 : (crtl & warning) ? 1 : 0;
}
int stateOf(uint8_t crtl) {
    const int rx = sideLevel(crtl, CAN_ERR_CRTL_RX_WARNING, CAN_ERR_CRTL_RX_PASSIVE);
    const int tx = sideLevel(crtl, CAN_ERR_CRTL_TX_WARNING, CAN_ERR_CRTL_TX_PASSIVE);
    if (rx == 0 && tx == 0 && !(crtl & CAN_ERR_CRTL_ACTIVE)) return -1;
    return rx * 3 + tx;
}
int canStateOf(int state) {
    const int level = std::max(state / 3, state % 3);
    return level == 2   ? CAN_STATE_ERROR_PASSIVE
           : level == 1 ? CAN_STATE_ERROR_WARNING
                        : CAN_STATE_ERROR_ACTIVE;
}
// "error-passive (tx), error-warning (rx)", "error-warning (rx, tx)", "error-active".
std::string stateName(int state) {
    const int rx = state / 3, tx = state % 3;
    std::vector<std::string> names;
    for (const auto& level : {std::make_pair(2, "error-passive"), std::make_pair(1, "error-warning")}) {
        if (rx != level.first && tx != level.first) continue;
        names.push_back(std::string(level.second) + (rx == level.first && tx == level.first ? " (rx, tx)"
                                                     : rx == level.first                    ? " (rx)"
                                                                                            : " (tx)"));
    }
    return names.empty() ? "error-active" : joined(names, ", ");
}

const char* linkStateName(int canState) {
    switch (canState) {
        case CAN_STATE_ERROR_ACTIVE:
            return "error-active";
        case CAN_STATE_ERROR_WARNING:
            return "error-warning";
        case CAN_STATE_ERROR_PASSIVE:
            return "error-passive";
        case CAN_STATE_BUS_OFF:
            return "bus-off";
        case CAN_STATE_STOPPED:
            return "stopped";
        case CAN_STATE_SLEEPING:
            return "sleeping";
        default:
            return "";
    }
}

}  // namespace

SocketCanStatus::SocketCanStatus(std::string name, std::string ifname, std::function<Clock::time_point()> now)
    : m_name(std::move(name)),
      m_ifname(std::move(ifname)),
      m_now(std::move(now)),
      m_refusalTold(kNeverTold) {}

void SocketCanStatus::onLink(const LinkState& link) {
    const auto now = m_now();
    // Told before it takes effect, so that a sender who finds the bus usable again finds the line too.
    const bool wasUp = m_up, hadCarrier = m_carrier;
    const bool busOff = link.busOff() || m_canState == CAN_STATE_BUS_OFF;
    if (wasUp && !link.up()) VLOG(4) << m_name << ": link down; frames are refused until it is up again";
    // A controller that leaves the bus drops its carrier too: the bus-off (told or counted) says it.
    if (link.up() && hadCarrier && !link.carrier() && !busOff)
        VLOG(4) << m_name << ": carrier lost; frames are refused until it is back";
    if (link.busOff() && m_canState != CAN_STATE_BUS_OFF && news(kBusOff, now))
        VLOG(4) << m_name << ": bus-off (link state); frames are refused until the controller restarts";
    if (link.up() && !wasUp)
        VLOG(3) << m_name << ": link up"
                << (link.bitrate != 0 ? " at " + std::to_string(link.bitrate / 1000u) + " kbit/s" : "");
    m_up = link.up();
    m_carrier = link.carrier();
    if (link.canState >= 0) {
        if (link.canState != m_canState) setCurrent(linkStateName(link.canState), "");
        m_canState = link.canState;
    }
    noteRecovery(now);
}

void SocketCanStatus::onDown() {
    if (m_up.exchange(false)) VLOG(4) << m_name << ": link down; frames are refused until it is up again";
    noteRecovery(m_now());
}

void SocketCanStatus::onGone(const std::string& why) {
    if (!m_gone.exchange(true)) VLOG(4) << m_name << ": the adapter went away (" << why << ")";
    noteRecovery(m_now());
}

void SocketCanStatus::onErrorFrame(uint32_t canId, const uint8_t* data) {
    const auto now = m_now();
    if (now >= m_summaryDue) summarise();
    const uint32_t classes = canId & CAN_ERR_MASK;
    std::string counters;
    if (classes & CAN_ERR_CNT)
        counters = ", error counters tx " + std::to_string(data[6]) + " rx " + std::to_string(data[7]);
    if (classes & CAN_ERR_BUSOFF) {
        if (news(kBusOff, now))
            VLOG(4) << m_name << ": bus-off" << counters
                    << ": the controller left the bus after too many errors (wrong bit rate, missing "
                       "termination?); frames are refused until it restarts (restart-ms, or ip link set "
                    << m_ifname << " down; ip link set " << m_ifname << " up)";
        m_canState = CAN_STATE_BUS_OFF;
        setCurrent("bus-off", counters);
    }
    if (classes & CAN_ERR_RESTARTED) {
        if (news(kRestarted, now))
            VLOG(3) << m_name << ": restarted: the controller is back on the bus" << counters;
        m_canState = CAN_STATE_ERROR_ACTIVE;
        setCurrent("error-active", counters);
    }
    if (classes & CAN_ERR_CRTL) {
        // A controller that reports its error level again is back on the bus (adapters that recover from
        // bus-off by themselves), unless the same frame says bus-off. The overflows are events, not states.
        const uint8_t crtl = data[1];
        const uint8_t overflows = CAN_ERR_CRTL_RX_OVERFLOW | CAN_ERR_CRTL_TX_OVERFLOW;
        std::vector<std::string> told;
        const int state = stateOf(crtl);
        if (state >= 0) {
            if (news(static_cast<Kind>(kState + state), now)) told.push_back(stateName(state));
            if (!(classes & CAN_ERR_BUSOFF)) {
                m_canState = canStateOf(state);
                setCurrent(stateName(state), counters);
            }
        }
        if ((crtl & CAN_ERR_CRTL_RX_OVERFLOW) && news(kRxOverflow, now))
            told.push_back(kindName(kRxOverflow));
        if ((crtl & CAN_ERR_CRTL_TX_OVERFLOW) && news(kTxOverflow, now))
            told.push_back(kindName(kTxOverflow));
        if (state < 0 && !(crtl & overflows) && news(kUnspecified, now))
            told.push_back(kindName(kUnspecified));
        if (!told.empty()) VLOG(3) << m_name << ": controller " << joined(told, "; ") << counters;
    }
    if ((classes & CAN_ERR_TX_TIMEOUT) && news(kTxTimeout, now))
        VLOG(3) << m_name << ": tx timeout: the adapter did not get a frame out in time" << counters;
    if (classes & kFrequentClasses) {
        if (news(kBusErrors, now))
            VLOG(3) << m_name << ": bus errors (" << busErrorNames(classes & kFrequentClasses) << ")"
                    << counters;
        else
            m_busErrorClasses |= classes & kFrequentClasses;
    }
    noteRecovery(now);
}

void SocketCanStatus::tick() {
    if (m_summaryDue != kNoSummary && m_now() >= m_summaryDue) summarise();
}

bool SocketCanStatus::news(Kind kind, Clock::time_point now) {
    Tally& t = m_tally[kind];
    const bool fresh = !t.seen || now - t.last >= kQuiet;
    t.seen = true;
    t.last = now;
    if (fresh) {
        summarise();  // what came before it, in order
        return true;
    }
    ++t.counted;
    if (m_summaryDue == kNoSummary) m_summaryDue = now + kQuiet;
    return false;
}

void SocketCanStatus::summarise() {
    m_summaryDue = kNoSummary;
    std::vector<std::string> items;
    bool busOff = false;
    for (size_t k = 0; k < kKinds; ++k) {
        Tally& t = m_tally[k];
        if (t.counted == 0) continue;
        std::string item =
            kindName(k) + " " + std::to_string(t.counted) + (t.counted == 1 ? " time" : " times");
        if (k == kUsable && m_refusedCounted > 0)
            item += " (" + std::to_string(m_refusedCounted) + (m_refusedCounted == 1 ? " frame" : " frames") +
                    " refused meanwhile)";
        items.push_back(item);
        busOff = busOff || k == kBusOff;
        t.counted = 0;
    }
    if (items.empty()) return;
    m_busErrorClasses = 0;
    m_refusedCounted = 0;
    VLOG(busOff ? 4 : 3) << m_name << ": since the last report: " << joined(items, "; ")
                         << (m_current.empty() ? "" : "; controller now " + m_current + m_counters);
}

void SocketCanStatus::setCurrent(std::string state, std::string counters) {
    m_current = std::move(state);
    m_counters = std::move(counters);
}

std::string SocketCanStatus::kindName(size_t kind) const {
    if (kind >= kState && kind < kState + kStates) return stateName(static_cast<int>(kind - kState));
    switch (kind) {
        case kBusOff:
            return "bus-off";
        case kRestarted:
            return "restarted";
        case kRxOverflow:
            return "rx-overflow (received frames lost)";
        case kTxOverflow:
            return "tx-overflow";
        case kUnspecified:
            return "unspecified problem";
        case kTxTimeout:
            return "tx timeout";
        case kBusErrors:
            return "bus errors (" + busErrorNames(m_busErrorClasses) + ")";
        case kUsable:
            return "the bus took frames again";
        default:
            return "";
    }
}

const char* SocketCanStatus::refusal() const {
    if (m_gone) return "the adapter went away";
    if (!m_up) return "the link is down";
    if (m_canState == CAN_STATE_BUS_OFF) return "the controller is bus-off";
    if (!m_carrier) return "the interface has no carrier";
    return nullptr;
}

bool SocketCanStatus::refused() {
    if (m_refused.fetch_add(1) != 0) return false;
    // The first refusal since the bus became unusable; a bus that flaps is told about once a second (the
    // frames refused are counted into the line of its way back).
    const Clock::rep now = m_now().time_since_epoch().count();
    Clock::rep last = m_refusalTold;
    if (last != kNeverTold && now - last < std::chrono::duration_cast<Clock::duration>(kQuiet).count())
        return false;
    return m_refusalTold.compare_exchange_strong(last, now);
}

void SocketCanStatus::noteRecovery(Clock::time_point now) {
    const bool usable = refusal() == nullptr;
    if (usable && !m_wasUsable) {
        const uint64_t lost = m_refused.exchange(0);
        if (news(kUsable, now))
            VLOG(3) << m_name << ": the bus takes frames again (" << lost << " refused meanwhile)";
        else
            m_refusedCounted += lost;
    }
    m_wasUsable = usable;
}

}  // namespace veltrona
